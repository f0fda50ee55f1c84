#include "fetch-test-support.h"
#include "fetch/fetch-controls.h"
#include "fetch/work-folder.h"
#include "platform/page-host-protocol.h"
#include "platform/process-info.h"
#include "window/page/page-controls.h"
#include "window/page/page-notice.h"

#include "app/folders.h"
#include "app/life-steps.h"
#include "app/test-folders.h"
#include "clips/clip-list.h"
#include "clips/clip-table-text.h"
#include "rig/captured-log.h"
#include "rig/loopback-http-server.h"
#include "rig/memory-settings.h"
#include "rig/message-loop.h"
#include "rig/refusing-port.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
template <typename Condition> bool pumpUntil (Condition condition, int timeoutMs = 60000)
{
    return rig::runMessagesUntil (condition, timeoutMs);
}

// The fetches on a clip list of their own, with page controls without a page host that
// decode what they fetch, and the take mode a flag: no window.
class FetchControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useTestFolders (folders.get());
        getLibraryFolder().createDirectory();
        PageControls::Links pageLinks;
        pageLinks.sessionFolder = [this] { return folders / "session"; };
        (folders / "session").createDirectory();
        pages = std::make_unique<PageControls> (clips, diskPool, networkPool, settings, status, steps, false,
                                                std::move (pageLinks));
        FetchControls::Links links;
        links.saveFolder = [this] { return folders / "export"; };
        links.directTakeChosen = [this] { return direct; };
        links.videoChosen = [] { return false; };
        links.takeFromPageBudget = [this]
        { return pages->takeFromPageBudget (page::PageMessageBudget::Kind::capture); };
        links.stopPageLoad = [this] (const juce::String& link) { pages->stopPageLoad (link); };
        links.finishFetchedSound = [this] (page::CaptureInfo info, juce::MemoryBlock bytes)
        { pages->finishFetchedSound (std::move (info), std::move (bytes)); };
        fetchControls = std::make_unique<FetchControls> (clips, networkPool, status, steps, false, std::move (links));
    }

    void TearDown() override
    {
        networkPool.removeAllJobs (true, 60000);
        diskPool.removeAllJobs (true, 60000);
        fetchControls.reset();
        pages.reset();
        setFolderBases (platform::systemFolderBases());
    }

    FetchControls& controls() { return *fetchControls; }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder folders;
    ClipList clips;
    juce::ThreadPool diskPool{1}, networkPool{3};
    MemorySettings settings;
    StatusRecord status;
    LifeSteps steps;
    bool direct = false;
    std::unique_ptr<PageControls> pages;
    std::unique_ptr<FetchControls> fetchControls;
};
} // namespace

TEST_F (FetchControlsTest, ADirectTakeFetchesTheLinkIntoAClipOrAFailedRow)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    rig::TempFolder root;
    const auto wav = fetchtest::sineWav (2.0);
    (root / "tone.wav").replaceWithData (wav.getData(), wav.getSize());
    rig::LoopbackHttpServer server (root.get());
    ASSERT_TRUE (server.start()) << server.getErrorText();
    const auto link = server.getBaseUrl() + "/tone.wav";

    auto& fetches = controls().getLinkFetches();
    // In the Web take mode the page's "direct" message starts nothing.
    direct = false;
    controls().directTakeRequested (server.getBaseUrl() + "/", link, "From the page", true);
    EXPECT_EQ (clips.size(), 0);
    EXPECT_EQ (fetches.pendingCount(), 0);

    // Direct: its own address is no media link, the sound's is.
    direct = true;
    controls().directTakeRequested (server.getBaseUrl() + "/", link, "From the page", true);
    ASSERT_EQ (clips.size(), 1);
    const auto rowId = clips.idAt (0);
    EXPECT_TRUE (rowId.startsWith ("fetch-")) << rowId;
    EXPECT_EQ (clips.at (0)->state, ClipState::downloading);
    EXPECT_EQ (clips.at (0)->pageUrl, link);
    EXPECT_EQ (status.last, "Fetching audio from that link.");
    EXPECT_EQ (fetches.pendingCount(), 1);
    // The same link again while it runs starts nothing.
    controls().startLinkFetch (link, {});
    EXPECT_EQ (clips.size(), 1);

    ASSERT_TRUE (pumpUntil (
        [&] { return clips.find (rowId) != nullptr && clips.find (rowId)->state != ClipState::downloading; }))
        << status.last;
    const auto& clip = *clips.find (rowId);
    EXPECT_EQ (clip.state, ClipState::ready) << clipStateText (clip);
    EXPECT_EQ (clip.name, "tone"); // the fetcher's title
    ASSERT_NE (clip.audio, nullptr);
    EXPECT_NEAR (clip.audio->getNumSamples() / clip.sampleRate, 2.0, 0.05);
    EXPECT_EQ (fetches.pendingCount(), 0);
    EXPECT_EQ (fetches.activeLink(), "");

    // A link the server does not have leaves its row as failed, with the reason.
    controls().startLinkFetch (server.getBaseUrl() + "/missing.wav", {});
    ASSERT_EQ (clips.size(), 2);
    const auto failedId = clips.idAt (0);
    ASSERT_TRUE (pumpUntil ([&] { return clips.find (failedId)->state != ClipState::downloading; }));
    EXPECT_EQ (clipStateText (*clips.find (failedId)), "fetch failed");
    EXPECT_TRUE (status.last.startsWith ("Could not fetch audio from that link")) << status.last;
}

TEST_F (FetchControlsTest, APublicPageCannotFetchFromThisMachineThroughTheFetcher)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    rig::TempFolder root;
    const auto wav = fetchtest::sineWav (0.5);
    (root / "tone.wav").replaceWithData (wav.getData(), wav.getSize());
    rig::LoopbackHttpServer server (root.get());
    ASSERT_TRUE (server.start()) << server.getErrorText();

    direct = true;
    controls().directTakeRequested ("https://example.org/", server.getBaseUrl() + "/tone.wav", {}, false);
    ASSERT_EQ (clips.size(), 1);
    const auto rowId = clips.idAt (0);
    ASSERT_TRUE (pumpUntil ([&] { return clips.find (rowId)->state != ClipState::downloading; }, 120000));
    EXPECT_EQ (clipStateText (*clips.find (rowId)), "fetch failed");
    EXPECT_EQ (clips.find (rowId)->audio, nullptr);
    EXPECT_EQ (status.last, "That link leads to this computer or a private network.");
    EXPECT_TRUE (server.getRequests().empty());
}

// A fetch that fails says in one sentence what went wrong, and adds nothing of its own to the log
// (the window's status line logs the sentence); its row stays as a failed row (until the user
// removes it) without a second one for the same link.
TEST_F (FetchControlsTest, AFailedFetchSaysWhatFailedInOneSentence)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    rig::TempFolder site;
    rig::LoopbackHttpServer server (site.get());
    ASSERT_TRUE (server.start()) << server.getErrorText();
    // A port nothing listens on: one the server had, once it is closed.
    juce::String refusedLink;
    {
        rig::LoopbackHttpServer closed (site.get());
        ASSERT_TRUE (closed.start());
        refusedLink = closed.getBaseUrl() + "/gone.wav";
    }
    CapturedLog log;

    struct Case
    {
        juce::String link, sentence;
    };
    const Case cases[] = {
        {server.getBaseUrl() + "/missing.wav",
         "Could not fetch audio from that link: the server has no file at that address (HTTP 404)."},
        {refusedLink, "Could not fetch audio from that link: the server refused the connection."},
        {"http://no-such-host.invalid/x.wav", "Could not fetch audio from that link: no server has that name."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link.toStdString());
        log.clear();
        controls().startLinkFetch (c.link, {});
        const auto rowId = clips.idAt (0);
        ASSERT_TRUE (pumpUntil ([&] { return clips.find (rowId)->state != ClipState::downloading; }));
        EXPECT_EQ (status.last, c.sentence);
        EXPECT_TRUE (status.failed.contains (c.sentence));
        EXPECT_EQ (clipStateText (*clips.find (rowId)), "fetch failed");
        // The row is named after what the link pointed to, not "fetch (fetch failed)".
        EXPECT_EQ (clips.find (rowId)->name, c.link.fromLastOccurrenceOf ("/", false, false));
        int mentions = 0;
        for (const auto& line : log.lines())
            mentions += line.contains ("that link") || line.contains ("ERROR:") ? 1 : 0;
        // The window's status line logs the sentence; the fetch itself adds nothing to the log.
        EXPECT_EQ (mentions, 0) << log.text();
    }
    EXPECT_EQ (clips.size(), 3);

    // Fetching a failed link again takes the place of its failed row.
    controls().startLinkFetch (cases[0].link, {});
    EXPECT_EQ (clips.size(), 3);
    EXPECT_EQ (clips.at (0)->state, ClipState::downloading);
    ASSERT_TRUE (pumpUntil ([&] { return clips.at (0)->state != ClipState::downloading; }));
}

// A media link the user clicks on a page is fetched in the Direct take mode (the page stays),
// and only navigates in the Web mode.
TEST_F (FetchControlsTest, ALinkClickedOnThePageIsFetchedInTheDirectTakeMode)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    rig::TempFolder root;
    const auto wav = fetchtest::sineWav (1.0);
    (root / "tone.wav").replaceWithData (wav.getData(), wav.getSize());
    rig::LoopbackHttpServer server (root.get());
    ASSERT_TRUE (server.start()) << server.getErrorText();
    const auto link = server.getBaseUrl() + "/tone.wav";
    const bool onLocalPage = true; // clicked on a page the user opened on this machine

    direct = false;
    controls().linkClicked (link, onLocalPage);
    EXPECT_EQ (clips.size(), 0);

    direct = true;
    controls().linkClicked (server.getBaseUrl() + "/about.html", onLocalPage); // no media link
    EXPECT_EQ (clips.size(), 0);
    controls().linkClicked (link, onLocalPage);
    ASSERT_EQ (clips.size(), 1);
    const auto rowId = clips.idAt (0);
    ASSERT_TRUE (pumpUntil ([&] { return clips.find (rowId)->state != ClipState::downloading; }));
    EXPECT_EQ (clips.find (rowId)->state, ClipState::ready) << status.last;
}

// A link to a server that is not there: the page's own load of it can fail before the stop for
// the fetch arrives. The page stays (no notice takes its place), and the failed fetch says why.
TEST_F (FetchControlsTest, ALinkWhoseLoadFailedFirstLeavesThePageAndTheFetchSaysWhy)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    rig::RefusingPort dead;
    ASSERT_GT (dead.getPort(), 0);
    const auto link = "http://127.0.0.1:" + juce::String (dead.getPort()) + "/gone.wav";
    direct = true;
    controls().linkClicked (link, true); // on a page the user opened on this machine
    pages->onPageLoadFailed (link, platform::pagehost::refusedAddressError);
    EXPECT_FALSE (pages->getPageNotice()->isVisible());
    ASSERT_EQ (clips.size(), 1);
    const auto rowId = clips.idAt (0);
    ASSERT_TRUE (pumpUntil ([&] { return clips.find (rowId)->state != ClipState::downloading; }));
    EXPECT_EQ (clipStateText (*clips.find (rowId)), "fetch failed");
    EXPECT_TRUE (status.last.startsWith ("Could not fetch audio from that link")) << status.last;
    EXPECT_FALSE (pages->getPageNotice()->isVisible());

    // Another address that fails to load is still said, in the page area and the status line.
    const auto other = "http://127.0.0.1:" + juce::String (dead.getPort()) + "/page.html";
    pages->onPageLoadFailed (other, platform::pagehost::refusedAddressError);
    EXPECT_TRUE (pages->getPageNotice()->isVisible());
    EXPECT_TRUE (status.last.startsWith ("Could not open 127.0.0.1:")) << status.last;
}

// A work folder whose run ended (killed during a fetch) goes with what is in it when the next
// run starts; the folders of a run still going stay.
TEST (FetchControlsStart, TheWorkFoldersOfEndedRunsGo)
{
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder folders, runtime, temp;
    rig::ScopedEnvironmentVariable base{"XDG_RUNTIME_DIR", runtime.get().getFullPathName().toRawUTF8()};
    useTestFolders (folders.get());
    const auto kept = fetch::makeWorkFolder(), made = fetch::makeWorkFolder();
    // A run started without a runtime folder made its work folder in the temporary folder.
    juce::File endedInTemp;
    {
        rig::ScopedEnvironmentVariable noRuntime{"XDG_RUNTIME_DIR", ""};
        rig::ScopedEnvironmentVariable tempBase{"TMPDIR", temp.get().getFullPathName().toRawUTF8()};
        const auto inTemp = fetch::makeWorkFolder();
        ASSERT_TRUE (inTemp.isAChildOf (temp.get()));
        endedInTemp = inTemp.getSiblingFile (inTemp.getFileName().replace (
            "-" + juce::String ((juce::int64)platform::processStartTime (platform::currentProcessId())) + "-", "-1-"));
        ASSERT_TRUE (inTemp.moveFileTo (endedInTemp));
    }
    rig::ScopedEnvironmentVariable tempBase{"TMPDIR", temp.get().getFullPathName().toRawUTF8()};
    ASSERT_TRUE (made.isAChildOf (runtime.get()));
    made.getChildFile ("part.webm").replaceWithText ("half");
    const int pid = platform::currentProcessId();
    const auto prefix = made.getFileName().upToFirstOccurrenceOf (juce::String (pid) + "-", false, false);
    const auto ended = made.getSiblingFile (prefix + juce::String (pid) + "-" +
                                            juce::String ((juce::int64)platform::processStartTime (pid) + 1) + "-" +
                                            made.getFileName().fromLastOccurrenceOf ("-", false, false));
    ASSERT_TRUE (made.moveFileTo (ended));

    ClipList clips;
    juce::ThreadPool networkPool{1};
    StatusRecord status;
    LifeSteps steps;
    {
        FetchControls start (clips, networkPool, status, steps, false, {});
        EXPECT_TRUE (pumpUntil ([&] { return networkPool.getNumJobs() == 0; }, 10000));
    }
    EXPECT_FALSE (ended.exists());
    EXPECT_FALSE (endedInTemp.exists());
    EXPECT_TRUE (kept.isDirectory());
    fetch::removeWorkFolder (kept);
    setFolderBases (platform::systemFolderBases());
}
