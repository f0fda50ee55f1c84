// The page layer takes the page's messages itself: a capture goes from the page to the clip list,
// and the rest to the status line, the page's own level and the hooks, with no window.
#include "page/page-messages.h"

#include "app/folders.h"
#include "app/test-folders.h"
#include "clips/clip-list.h"
#include "rig/message-loop.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
juce::var parse (const juce::String& json)
{
    return juce::JSON::parse (json);
}

// The flags are, in order, the top frame, a local page and the edit keys' channel.
const page::PageSender foreignTop{true, false, false}, localTop{true, true, false}, keysTop{true, false, true};

// Joins a real clip list, captures and message handling, with only the hooks and the status line
// recorded. The order of the members matters: captures is built from the list, the pools and the
// status line, and messages from captures, so each must be declared after what it uses. The
// initialiser comes first and so outlives them all.
class PageMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
        (root / "session").createDirectory();
    }

    void TearDown() override
    {
        // Running jobs are told to stop and are waited for, up to 20 seconds per pool, before the
        // folders are switched back. Otherwise a late job could write to the system's folders.
        networkPool.removeAllJobs (true, 20000);
        diskPool.removeAllJobs (true, 20000);
        setFolderBases (platform::systemFolderBases());
    }

    // Called while the members are still being initialised, which works because the link only
    // reads root, declared earlier, and not before it is called.
    page::PageCaptures::Links captureLinks()
    {
        page::PageCaptures::Links links;
        links.sessionFolder = [this] { return root / "session"; };
        return links;
    }

    // All hooks write to the one list heard, so a test can check the order across different kinds
    // of events and not only their number.
    page::PageMessages::Hooks hooks()
    {
        page::PageMessages::Hooks h;
        h.sitePlayerChanged = [this] { heard.add ("level"); };
        h.directTake =
            [this] (const juce::String& pageUrl, const juce::String& sourceUrl, const juce::String&, bool fromLocalPage)
        { heard.add ("direct " + pageUrl + "|" + sourceUrl + (fromLocalPage ? " local" : " foreign")); };
        h.locationChanged = [this] { heard.add ("location"); };
        h.editCommand = [this] (page::EditCommand c) { heard.add ("edit " + juce::String ((int)c)); };
        return h;
    }

    // The default sender is a foreign page's top frame, so a test that needs a local page or the
    // edit keys has to say so.
    void send (const juce::String& json, const page::PageSender& sender = foreignTop)
    {
        messages.handlePageMessage (parse (json), sender);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    ClipList clips;
    juce::ThreadPool diskPool{1}, networkPool{1};
    StatusRecord status;
    juce::StringArray heard;
    page::PageCaptures captures{clips, diskPool, networkPool, status, captureLinks()};
    page::PageMessages messages{captures, status, hooks()};
};
} // namespace

TEST_F (PageMessagesTest, ACaptureGoesFromThePageToTheClipList)
{
    // Half a second at 48000 samples a second: 24000 frames of 4 bytes are 96000 bytes.
    const int frames = 24000;
    juce::MemoryBlock samples ((size_t)frames * 4);
    auto* f = static_cast<float*> (samples.getData());
    for (int i = 0; i < frames; ++i)
        f[i] = 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0);
    send (R"({"op":"begin","id":"c1","format":"f32","name":"Play: Bell","pageUrl":"https://sounds.example/bell",)"
          R"("sampleRate":48000,"channels":1,"frames":0})");
    int seq = 0;
    // Each chunk holds 24576 bytes, or 6144 floats, so the sound takes four chunks, the last one
    // of 22272 bytes. The offset counts bytes and f counts floats, hence the division by 4.
    // Afterwards seq is 4, the count that the end message has to give.
    for (size_t offset = 0; offset < samples.getSize(); offset += 24576, ++seq)
        send (R"({"op":"chunk","id":"c1","seq":)" + juce::String (seq) + R"(,"b64":")" +
              juce::Base64::toBase64 (f + offset / 4, juce::jmin ((size_t)24576, samples.getSize() - offset)) + "\"}");
    // The clip is in the list while it is still being captured, before the end message has
    // arrived.
    ASSERT_EQ (clips.size(), 1);
    EXPECT_EQ (clips.find ("c1")->state, ClipState::capturing);
    EXPECT_EQ (status.last, "Capturing Bell");
    send (R"({"op":"end","id":"c1","count":)" + juce::String (seq) + "}");
    // The end message does not finish the clip by itself: decoding goes on afterwards, so the
    // message loop has to run until none is left.
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return captures.getNumDecoding() == 0; }, 20000));

    const auto* clip = clips.find ("c1");
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->state, ClipState::ready);
    EXPECT_EQ (clip->name, "Bell");
    ASSERT_NE (clip->audio, nullptr);
    ASSERT_EQ (clip->audio->getNumSamples(), frames);
    // The last sample is among those compared, which catches a short final chunk that was lost or
    // misplaced.
    for (int i : {0, 1000, 12345, frames - 1})
        EXPECT_FLOAT_EQ (clip->audio->getSample (0, i), f[i]) << i;
}

TEST_F (PageMessagesTest, TheRestGoesToTheStatusLineThePagesLevelAndTheHooks)
{
    send (R"({"op":"info","message":"first line\nsecond line"})");
    EXPECT_EQ (status.last, "first line");

    // The page's own level: a stopped player's report never replaces a playing one's, and a
    // page load starts again at 1, not playing.
    send (R"({"op":"own","gain":0.25,"playing":true})");
    // The gain stays at 0.25, as this player is stopped and the other one plays. Over the two
    // reports and the page load the level hook is called twice, not three times.
    send (R"({"op":"own","gain":0.75,"playing":false})");
    EXPECT_FLOAT_EQ (messages.getSitePlayerGain(), 0.25f);
    EXPECT_TRUE (messages.isSitePlayerPlaying());
    messages.pageLoaded();
    EXPECT_FLOAT_EQ (messages.getSitePlayerGain(), 1.0f);
    EXPECT_FALSE (messages.isSitePlayerPlaying());

    send (R"({"op":"direct","sourceUrl":"http://127.0.0.1:9/v.mp4"})", localTop);
    send (R"({"op":"location","url":"https://sounds.example/next"})");
    // The same undo is sent twice, and only the one through the keys' channel shows up in the list
    // below.
    send (R"({"op":"undo"})");
    send (R"({"op":"undo"})", keysTop);
    // A page may have three screenshots at once, however many keys the user presses.
    for (int i = 0; i < 4; ++i)
        send (R"({"op":"screenshot"})", keysTop);
    // Four presses leave three screenshot entries. The repeated text ends in a separator, whose
    // two characters are cut off again.
    EXPECT_EQ (heard.joinIntoString (", "),
               "level, level, direct |http://127.0.0.1:9/v.mp4 local, location, edit " +
                   juce::String ((int)page::EditCommand::undo) + ", " +
                   juce::String::repeatedString ("edit " + juce::String ((int)page::EditCommand::screenshot) + ", ", 3)
                       .dropLastCharacters (2));
}
