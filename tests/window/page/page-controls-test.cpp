/*
 * Drives PageControls directly with the JSON messages a page would send, then reads the outcome
 * from the clip list, the status line and the pending names. Captures arrive as begin, chunk and
 * end messages, while linked downloads arrive as one url message and finish on the thread pools.
 * Results of pool work and timers show up once the message loop is pumped, so those tests wait
 * with pumpUntil, whereas the effects of a sent message are checked straight after it. The sender
 * constants stand for the frame and channel a message comes from, and what is accepted depends on
 * them.
 */
#include "window/page/page-controls.h"

#include "app/folders.h"
#include "app/life-steps.h"
#include "app/test-folders.h"
#include "clips/clip-list.h"
#include "clips/clip-table-text.h"
#include "platform/process-runner.h"
#include "rig/loopback-http-server.h"
#include "rig/memory-settings.h"
#include "rig/message-loop.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"

#include "window/page/page-controls-test-support.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <vector>

namespace
{
using namespace pagetest;

// Page controls without a page host, on a clip list and pools of their own: the page
// messages, captures and linked downloads with no window.
class PageControlsTest : public ::testing::Test, public PageMessageSender
{
protected:
    void SetUp() override
    {
        // The folder bases are switched to the temporary folder before getLibraryFolder() is asked
        // for, so that the directory is made there and not in the user's own library.
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
        (root / "session").createDirectory();
        PageControls::Links links;
        // These callbacks hold the fixture's this pointer, so the controls must not outlive the
        // fixture; TearDown resets them while it is still whole.
        links.sessionFolder = [this] { return root / "session"; };
        links.showPendingCaptures = [this] (const std::vector<juce::String>& names) { pendingNames = names; };
        pages = std::make_unique<PageControls> (clips, diskPool, networkPool, settings, status, steps, false,
                                                std::move (links));
    }

    // Both pools are emptied while the controls still exist, with up to 20 s each for a running
    // job to end, so that no job is left working for controls already destroyed. The folder bases
    // outlive a single test and are put back last, or later tests in the process would look in a
    // deleted folder.
    void TearDown() override
    {
        networkPool.removeAllJobs (true, 20000);
        diskPool.removeAllJobs (true, 20000);
        pages.reset();
        setFolderBases (platform::systemFolderBases());
    }

    // The inherited send helpers reach the controls through this, so it is valid from SetUp until
    // TearDown resets the pointer.
    PageControls& controls() override { return *pages; }

    // Timers (the stale-capture sweep) fire only with the GUI side initialised.
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    ClipList clips;
    // The disk pool has one thread, so its jobs run one after another; up to three network jobs
    // can overlap.
    juce::ThreadPool diskPool{1}, networkPool{3};
    MemorySettings settings;
    StatusRecord status;
    LifeSteps steps;
    std::vector<juce::String> pendingNames;
    // Declared last because it is built from the members above: should it still exist when the
    // fixture is destroyed, it goes before them.
    std::unique_ptr<PageControls> pages;
};
} // namespace

TEST_F (PageControlsTest, CaptureBecomesASelectedClipAndARepeatIsRefused)
{
    EXPECT_EQ (controls().getPageView(), nullptr); // no page host outside the program's own window
    EXPECT_NE (controls().getHomePanel(), nullptr);

    const auto bytes = sineBytes (1.0, 440.0);
    // The false holds back the closing message, so the row can be seen while still capturing. The
    // test then sends the end itself, with the count of chunks sent: 8 for 48000 samples, where
    // the half-second sounds below take 4 for 24000.
    sendCapture ("cq1", "Play: Bell", bytes, false);
    ASSERT_EQ (clips.editRecords().size(), 1u);
    EXPECT_EQ (clips.editRecords()[0].state, ClipState::capturing);
    EXPECT_EQ (status.last, "Capturing Bell");
    send (R"({"op":"end","id":"cq1","count":8})");

    ASSERT_EQ (clips.editRecords().size(), 1u);
    // This reference points into the list's own records. The second capture adds and removes a
    // row, which may move them, so the checks after it ask the list again.
    const auto& clip = clips.editRecords()[0];
    EXPECT_EQ (clip.state, ClipState::ready);
    EXPECT_EQ (clip.name, "Bell");
    EXPECT_EQ (clip.audio->getNumSamples(), 48000);
    EXPECT_EQ (clips.getCurrentRow(), 0);
    EXPECT_EQ (status.last, "Sampling: Bell (short, 1.00 s)");

    // The same sound under another id: its row goes again and the first is named.
    sendCapture ("cq2", "Bell again", bytes);
    EXPECT_EQ (clips.editRecords().size(), 1u);
    EXPECT_EQ (status.last, "That sound is already in the list as \"Bell\". Play the next one.");
    // A new row goes in at the top and takes the selection, so the refused repeat must also give
    // the selection back to the first clip.
    EXPECT_EQ (clips.getCurrentRow(), 0);
}

TEST_F (PageControlsTest, PageMessagesReachOnlyWhatTheirFrameMayChange)
{
    std::vector<page::EditCommand> commands;
    controls().onEditCommand = [&] (page::EditCommand c) { commands.push_back (c); };

    // Only a key pressed in the top frame, through the edit keys' channel, is an edit command.
    send (R"({"op":"undo"})", foreignFrame);
    send (R"({"op":"rename"})", foreignFrame);
    send (R"({"op":"undo"})", foreignTop);
    send (R"({"op":"undo"})", localTop);
    EXPECT_TRUE (commands.empty());
    // The same message that was ignored from the three senders before is accepted here, so the
    // sender alone makes the difference.
    send (R"({"op":"undo"})", keysTop);
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0], page::EditCommand::undo);

    // A sub-frame may still report a capture.
    sendCapture ("cframe", "Frame sound", sineBytes (0.5, 300.0));
    EXPECT_EQ (clips.editRecords().size(), 1u);

    // Downloads of file: or loopback addresses from a foreign page start nothing.
    for (auto source :
         {"file:///etc/passwd", "http://127.0.0.1:8080/a.wav", "http://localhost/a.mp3", "http://10.0.0.2/a.wav"})
        send (R"({"op":"url","id":"u1","name":"x","sourceUrl":")" + juce::String (source) +
              R"(","pageUrl":"https://sounds.example/"})");
    EXPECT_EQ (clips.editRecords().size(), 1u);
    EXPECT_EQ (clips.find ("u1"), nullptr);

    // Info text is one bounded line.
    send (R"({"op":"info","message":"first line\nsecond line"})");
    // The raw string keeps the backslash and n as they are, so the line break appears when the
    // JSON is parsed, and the text is cut there.
    EXPECT_EQ (status.last, "first line");
}

TEST_F (PageControlsTest, ACaptureNeverFillsARowItDidNotBegin)
{
    ClipRecord take;
    take.id = "in-0f3c";
    take.name = "Microphone";
    take.state = ClipState::capturing;
    ClipRecord kept;
    kept.id = "ckept";
    kept.name = "Kept";
    kept.state = ClipState::ready;
    // The rows are put into the list directly, so the controls hold no capture for their ids. The
    // first is even in the capturing state, like a page capture's row: neither a matching id nor
    // that state may be enough to let a page write into it.
    clips.editRecords() = {take, kept};

    sendCapture ("in-0f3c", "Take over", sineBytes (0.5, 300.0));
    sendCapture ("ckept", "Replace", sineBytes (0.5, 500.0));
    ASSERT_EQ (clips.editRecords().size(), 2u);
    // The records began without audio, so any audio here would have come from the page's messages.
    EXPECT_EQ (clips.find ("in-0f3c")->audio, nullptr);
    EXPECT_EQ (clips.find ("in-0f3c")->name, "Microphone");
    EXPECT_EQ (clips.find ("ckept")->audio, nullptr);
    EXPECT_EQ (clips.find ("ckept")->name, "Kept");
}

TEST_F (PageControlsTest, StopGrabbingDropsPageCapturesButNotTakes)
{
    ClipRecord take;
    take.id = "in-77";
    take.state = ClipState::capturing;
    // This take is in the same capturing state as the page capture below, so cancelGrabs cannot
    // choose what to drop by state alone.
    clips.editRecords().push_back (take);

    sendCapture ("cgrab", "Half", sineBytes (0.5, 300.0), false);
    send (R"({"op":"loading","id":"l1","name":"Play: Song"})");
    EXPECT_EQ (pendingNames, std::vector<juce::String>{"Song"});
    // The two rows are the take and the unfinished capture; the loading message gives a pending
    // name, without its "Play: " prefix, but no row.
    ASSERT_EQ (clips.editRecords().size(), 2u);

    controls().cancelGrabs();
    ASSERT_EQ (clips.editRecords().size(), 1u);
    EXPECT_EQ (clips.editRecords()[0].id, "in-77");
    // The names are emptied through the showPendingCaptures callback, which must be called again
    // with an empty list when grabbing stops.
    EXPECT_TRUE (pendingNames.empty());
    EXPECT_EQ (status.last, "Stopped grabbing.");

    // The late end of the dropped capture adds nothing.
    send (R"({"op":"end","id":"cgrab","count":4})");
    EXPECT_EQ (clips.editRecords().size(), 1u);
}

// A page served from this machine may have the program download from this machine.
TEST_F (PageControlsTest, LinkedDownloadFillsTheRowItBeganWithTheFilesSamples)
{
    if (!rig::hasProgram ("sox"))
        GTEST_SKIP() << "sox is not installed";
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    const auto wav = server.getRootFolder().getChildFile ("tone.wav");
    // The two channels carry different tones, so swapped or merged channels would fail the
    // comparison below. At 44100 Hz, 1.5 s gives 66150 samples a channel.
    ASSERT_EQ (runTool ({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "1.5",
                         "sine", "330", "sine", "495", "gain", "-3"})
                   .exitCode,
               0);

    ClipRecord older;
    older.id = "cold";
    older.name = "Older";
    older.state = ClipState::ready;
    // An older row shows that the new one is placed above it and that the finished download fills
    // the row with its own id.
    clips.editRecords().push_back (older);

    const auto pageUrl = server.getBaseUrl() + "/player.html";
    // The page and the sound share the server's loopback address and the message comes from
    // localTop, which is what allows this source. The page itself is never fetched, so player.html
    // need not exist.
    send (urlRequest ("u1765700000001", "Play: Low tone", server.getBaseUrl() + "/tone.wav", pageUrl), localTop);
    ASSERT_EQ (clips.editRecords().size(), 2u);
    EXPECT_EQ (clips.editRecords()[0].id, "u1765700000001");
    EXPECT_EQ (clips.editRecords()[0].state, ClipState::downloading);
    EXPECT_EQ (clips.editRecords()[0].name, "Low tone");
    EXPECT_EQ (clips.getCurrentRow(), 0);
    EXPECT_EQ (status.last, "Downloading Low tone");

    // The row is looked up again on each turn, since the list may move its records while messages
    // run. The status text is printed on a timeout because it may tell why the download hung.
    ASSERT_TRUE (pumpUntil ([&] { return clips.find ("u1765700000001")->state != ClipState::downloading; }, 15000))
        << status.last;
    ASSERT_EQ (clips.editRecords().size(), 2u);
    const auto& clip = clips.editRecords()[0];
    EXPECT_EQ (clip.id, "u1765700000001");
    EXPECT_EQ (clip.state, ClipState::ready);
    EXPECT_EQ (clip.pageUrl, pageUrl);
    EXPECT_EQ (clip.pageTitle, "Local player");
    EXPECT_EQ (clip.description, "Low tone | Local player | " + pageUrl);
    // The clip keeps the file's own rate and depth; a conversion to 48000 Hz would also break the
    // sample comparison below.
    EXPECT_EQ (clip.sampleRate, 44100.0);
    EXPECT_EQ (clip.bitDepth, 16);
    EXPECT_EQ (clips.getCurrentRow(), 0);
    EXPECT_EQ (status.last, "Sampling: Low tone (short, 1.50 s)");

    // The decoded sound is what sox reads from the file, sample for sample.
    const auto raw = root.get().getChildFile ("tone.f32");
    ASSERT_EQ (runTool ({"sox", wav.getFullPathName(), "-t", "f32", raw.getFullPathName()}).exitCode, 0);
    const auto reference = readRawFloats (raw);
    ASSERT_NE (clip.audio, nullptr);
    ASSERT_EQ (clip.audio->getNumChannels(), 2);
    // The raw file interleaves the channels, so sample i of channel c is at i * 2 + c, and 66150
    // samples a channel make 132300 floats.
    ASSERT_EQ ((size_t)clip.audio->getNumSamples() * 2, reference.size());
    float worst = 0.0f;
    for (int i = 0; i < clip.audio->getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            worst = juce::jmax (worst, std::abs (clip.audio->getSample (c, i) - reference[(size_t)i * 2 + (size_t)c]));
    // One step of 16-bit audio is 1/32768, about 3.1e-5, so an error of a single step in one
    // sample is already thirty times over this limit.
    EXPECT_LT (worst, 1.0e-6f);

    // Asked for as a browser would, from the page.
    const auto requests = server.getRequests();
    // The sound is fetched with a single request, with no probe ahead of it.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/tone.wav");
    EXPECT_EQ (requestHeader (requests[0], "User-Agent"), "Tundrel");
    EXPECT_EQ (requestHeader (requests[0], "Referer"), pageUrl);
}

TEST_F (PageControlsTest, AFailedLinkedDownloadLeavesItsRowInAFailureState)
{
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    rig::LoopbackHttpServer::Route missing;
    missing.path = "/missing.wav";
    missing.status = 404;
    missing.body.append ("not here", 8);
    server.setRoute (missing);
    rig::LoopbackHttpServer::Route html;
    html.path = "/page.wav";
    html.headers.set ("Content-Type", "text/html");
    const juce::String markup =
        "<!doctype html><html><body>" + juce::String::repeatedString ("No sound here. ", 40) + "</body></html>";
    html.body.append (markup.toRawUTF8(), markup.getNumBytesAsUTF8());
    server.setRoute (html);
    rig::LoopbackHttpServer::Route empty;
    empty.path = "/empty.wav";
    server.setRoute (empty);

    // Each case pairs the text in the row with the one in the status line, as they can differ: the
    // HTML page is named by its row's name in the status, but not in the state.
    const struct
    {
        const char* path;
        const char* state;
        const char* status;
    } cases[] = {
        {"/missing.wav", "Could not download the audio", "Could not download the audio"},
        {"/page.wav", "could not read audio", "Could not add Sound 2 (could not read audio)"},
        {"/empty.wav", "empty download", "Download was empty"},
    };
    int n = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // The number is appended as text, so the first id is u176570000011, which the repeated
        // request after the loop uses again.
        const auto id = "u17657000001" + juce::String (++n);
        send (urlRequest (id, "Sound " + juce::String (n), server.getBaseUrl() + c.path, server.getBaseUrl() + "/"),
              localTop);
        ASSERT_NE (clips.find (id), nullptr);
        // Each download settles before the next is asked for, so the status line read below
        // belongs to this case.
        ASSERT_TRUE (pumpUntil ([&] { return clips.find (id)->state != ClipState::downloading; }, 15000));
        const auto* clip = clips.find (id);
        EXPECT_EQ (clipStateText (*clip), c.state);
        EXPECT_EQ (clip->audio, nullptr);
        EXPECT_EQ (status.last, juce::String (c.status));
    }
    EXPECT_EQ (clips.editRecords().size(), 3u);

    // A failed row is not downloaded into again by a repeated request of its id.
    send (urlRequest ("u176570000011", "Again", server.getBaseUrl() + "/page.wav", server.getBaseUrl() + "/"),
          localTop);
    EXPECT_EQ (clips.editRecords().size(), 3u);
    // The repeat names /page.wav, whose failure reads differently, so the old text shows that the
    // row was left alone. No wait is needed: an accepted request puts its row in the downloading
    // state at once.
    EXPECT_EQ (clipStateText (*clips.find ("u176570000011")), "Could not download the audio");
}

TEST_F (PageControlsTest, ALinkedDownloadWhoseRowWasStoppedAddsNothing)
{
    if (!rig::hasProgram ("sox"))
        GTEST_SKIP() << "sox is not installed";
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    const auto wav = root.get().getChildFile ("slow.wav");
    ASSERT_EQ (runTool ({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", wav.getFullPathName(), "synth", "0.5",
                         "sine", "700"})
                   .exitCode,
               0);
    rig::LoopbackHttpServer::Route slow;
    slow.path = "/slow.wav";
    // The held answer keeps both downloads unfinished when cancelGrabs removes their row.
    slow.delayMs = 400;
    slow.headers.set ("Content-Type", "audio/wav");
    wav.loadFileAsData (slow.body);
    server.setRoute (slow);

    const auto request =
        urlRequest ("u176570000099", "Slow", server.getBaseUrl() + "/slow.wav", server.getBaseUrl() + "/");
    send (request, localTop);
    send (request, localTop); // the same id again: one row, a second download
    ASSERT_EQ (clips.editRecords().size(), 1u);

    // Without a source or from a page elsewhere: no row.
    send (R"({"op":"url","id":"u2","name":"x","pageUrl":"https://sounds.example/"})", localTop);
    send (urlRequest ("u3", "x", server.getBaseUrl() + "/slow.wav", "https://sounds.example/"));
    // The first request lacks a sourceUrl; the second asks for this server's file on behalf of a
    // page on another host.
    EXPECT_EQ (clips.editRecords().size(), 1u);

    controls().cancelGrabs();
    EXPECT_TRUE (clips.editRecords().empty());
    // Both requests must have reached the server, or the empty list below would prove nothing
    // about late results.
    ASSERT_TRUE (pumpUntil ([&] { return server.getRequests().size() == 2; }, 10000));
    // The condition never holds, so this runs the loop for the full 1200 ms, three times the
    // server's delay, giving late results the chance to add a row or overwrite the status.
    pumpUntil ([] { return false; }, 1200);
    EXPECT_TRUE (clips.editRecords().empty());
    EXPECT_EQ (status.last, "Stopped grabbing.");
}

TEST_F (PageControlsTest, TheSweepFinishesStalledCapturesAndDropsThoseWhoseRowWasRemoved)
{
    const auto bytes = sineBytes (0.5, 330.0); // 4 chunks
    sendCapture ("play-stall", "Stalled", bytes, false);
    send (R"({"op":"begin","id":"play-gap","format":"f32","name":"Gapped","sampleRate":48000,"channels":1})");
    send (R"({"op":"chunk","id":"play-gap","seq":1,"b64":"AAAAAA=="})");
    sendCapture ("play-gone", "Removed", bytes, false);
    ASSERT_EQ (clips.editRecords().size(), 3u);
    // The row goes without the controls being told, so their capture for this id stays open until
    // the sweep meets it.
    clips.removeClipsIf ([] (const ClipRecord& clip) { return clip.id == "play-gone"; }, ClipList::Change::state);
    ASSERT_EQ (clips.editRecords().size(), 2u);

    // 15 s after their last message the sweep of the running window finishes them.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            return clips.find ("play-stall")->state != ClipState::capturing &&
                   clips.find ("play-gap")->state != ClipState::capturing;
        },
        20000));
    // The 20 s wait leaves 5 s beyond the sweep's limit. This capture had all 4 chunks and lacked
    // just its end message, so it becomes a whole clip of 0.5 s * 48000 = 24000 samples.
    EXPECT_EQ (clips.find ("play-stall")->state, ClipState::ready);
    EXPECT_EQ (clips.find ("play-stall")->audio->getNumSamples(), 24000);
    // This one began at chunk 1 with chunk 0 never sent, so the sweep ends it as incomplete
    // instead of keeping what came.
    EXPECT_EQ (clipStateText (*clips.find ("play-gap")), "incomplete capture");
    EXPECT_EQ (clipCellText (*clips.find ("play-gap"), 0, 1), "Gapped (incomplete capture)");
    // Finishing the capture whose row was removed must not bring that row back.
    EXPECT_EQ (clips.editRecords().size(), 2u);
    EXPECT_EQ (clips.find ("play-gone"), nullptr);
    EXPECT_EQ (pendingNames.size(), 0u);
}
