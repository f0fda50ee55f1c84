#include "app/settings-store.h"
#include "fetch-test-support.h"
#include "main/main-component-controls.h"
#include "main/main-window-test.h"
#include "ui/status-line.h"
#include "window/mcp/mcp-controls.h"

#include "fetch/child-process.h"
#include "fetch/update-check-state.h"
#include "fetch/video-probe.h"
#include "platform/curl-fetch.h"
#include "platform/process-runner.h"
#include "rig/captured-log.h"
#include "rig/loopback-http-server.h"
#include "rig/public-network.h"
#include "rig/update-signing-key.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
template <typename Condition> bool pumpUntil (Condition condition, int timeoutMs = 60000)
{
    for (int waited = 0; waited < timeoutMs; waited += 10)
    {
        if (condition())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return condition();
}

// A test video made by ffmpeg: 320x240 pictures, with a 440 Hz tone unless silent.
juce::File makeVideo (const juce::File& file, double seconds, bool withSound)
{
    juce::StringArray args{"ffmpeg",   "-hide_banner",
                           "-nostdin", "-loglevel",
                           "error",    "-y",
                           "-f",       "lavfi",
                           "-i",       "testsrc=size=320x240:rate=10:duration=" + juce::String (seconds)};
    if (withSound)
        args.addArray ({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + juce::String (seconds),
                        "-ac", "2", "-c:a", "aac"});
    args.addArray ({"-c:v", "mpeg4", "-shortest", file.getFullPathName()});
    juce::ChildProcess child;
    if (!child.start (args, 0) || !child.waitForProcessToFinish (60000) || child.getExitCode() != 0)
        return {};
    return file;
}

// ffprobe's reading of a WAV-free fact: the sound stream's duration in the video.
double probedSoundSeconds (const juce::File& video)
{
    juce::ChildProcess child;
    if (!child.start ({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration", "-of",
                       "default=noprint_wrappers=1:nokey=1", video.getFullPathName()}))
        return -1.0;
    return child.readAllProcessOutput().trim().getDoubleValue();
}

// The clip's "Description" file tag; empty when it has none.
juce::String descriptionTag (const ClipRecord& clip)
{
    for (const auto& tag : clip.fileTags)
        if (tag.label == "Description")
            return tag.value;
    return {};
}

juce::MemoryBlock textBlock (const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

void serve (rig::LoopbackHttpServer& server, const juce::String& path, const juce::MemoryBlock& body, int status = 200)
{
    rig::LoopbackHttpServer::Route route;
    route.path = path;
    route.body = body;
    route.status = status;
    server.setRoute (route);
}

using TestKey = rig::UpdateSigningKey;

// An update ZIP of version with both executables, padded past the smallest size a build can have.
juce::MemoryBlock updateZip (const juce::String& version = "99.1.2")
{
    juce::MemoryBlock padding (1100000);
    juce::Random random (3);
    for (size_t i = 0; i < padding.getSize(); ++i)
        static_cast<char*> (padding.getData())[i] = (char)random.nextInt (256);
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (textBlock ("#!/bin/sh\necho new > ran\n"), true), 9, "Tundrel", {});
    builder.addEntry (new juce::MemoryInputStream (textBlock ("#!/bin/sh\necho host\n"), true), 9, "tundrel-page-host",
                      {});
    builder.addEntry (new juce::MemoryInputStream (textBlock (version), true), 9, fetch::updateVersionEntry, {});
    builder.addEntry (new juce::MemoryInputStream (padding, true), 0, "notes.bin", {});
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}
} // namespace

// Links taken in the Direct mode, the page's own opening left out, and the roads that bring them:
// a page's "direct" message and an AI client's open_page.
class FetchControlsWindowTest : public MainWindowTest
{
protected:
    void takeLinksDirectly()
    {
        auto& row = main->getClipControls().getExportRow();
        row.takeKind.setSelectedId (1, juce::dontSendNotification);
        row.takeMode.setSelectedId (2, juce::dontSendNotification);
        main->getBrowserControls().engine.open = [] (const juce::String&) {};
    }

    // The id of the fetch row that the link made, or empty.
    juce::String fetchedRow (const juce::String& link)
    {
        for (const auto& clip : main->getClipList().getRecords())
            if (clip.id.startsWith ("fetch-") && clip.pageUrl == link)
                return clip.id;
        return {};
    }

    // fromLocalPage: the page is one the user opened on this machine, as the page host judges it.
    void sendDirect (const juce::String& pageUrl, bool fromLocalPage, const juce::String& link)
    {
        auto* message = new juce::DynamicObject();
        message->setProperty ("op", "direct");
        message->setProperty ("pageUrl", pageUrl);
        message->setProperty ("sourceUrl", link);
        main->getPageControls().handlePageMessage (juce::var (message), {true, fromLocalPage, false});
    }

    // What open_page answered; isError tells whether it was a failure.
    juce::String askToOpen (const juce::String& link, bool& isError)
    {
        isError = false;
        for (auto& tool : main->getMcpControls().registerMcpTools())
            if (tool.name == "open_page")
            {
                auto* arguments = new juce::DynamicObject();
                arguments->setProperty ("url", link);
                return tool.run (juce::var (arguments), isError);
            }
        return {};
    }
};

TEST_F (FetchControlsWindowTest, DroppedVideosBecomeClipsOfTheirSoundAtTheEnd)
{
    rig::TempFolder videos, others;
    const auto video = makeVideo (videos / "Holiday_At_Sea.MP4", 2.0, true);
    const auto silent = makeVideo (others / "silent.mkv", 1.0, false);
    ASSERT_TRUE (video.existsAsFile() && silent.existsAsFile()) << "ffmpeg could not make the test videos";

    auto& clips = main->getClipList();
    ClipRecord first;
    first.id = "import-first";
    first.name = "first";
    clips.add (first);
    clips.changed (false);

    // A dropped folder reaches the video inside it.
    main->filesDropped ({videos.get().getFullPathName()}, 10, 10);
    EXPECT_EQ (main->getStatusText(), "Reading the sound of Holiday_At_Sea.MP4.");
    const auto id = fetch::videoClipId (video.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return clips.indexOf (id) >= 0; })) << main->getStatusText();

    // A video without sound is refused with its name.
    main->filesDropped ({silent.getFullPathName()}, 10, 10);
    ASSERT_TRUE (
        pumpUntil ([&] { return main->getStatusText() == "Could not read that file. silent.mkv: it holds no sound"; }))
        << main->getStatusText();
    EXPECT_EQ (clips.size(), 2);
    EXPECT_EQ (clips.indexOf (id), 1); // after the clips already there

    const auto& clip = *clips.find (id);
    EXPECT_EQ (clip.name, "Holiday At Sea");
    EXPECT_EQ (clip.quality, "From video 320x240");
    EXPECT_EQ (clip.channels, 2);
    EXPECT_TRUE (clip.bitFloat);
    EXPECT_EQ (clip.bitDepth, 32);
    EXPECT_EQ (clip.kind, "short");
    ASSERT_NE (clip.audio, nullptr);
    EXPECT_NEAR (clip.lengthSeconds, probedSoundSeconds (video), 0.05);
    EXPECT_GT (clip.audio->getMagnitude (0, clip.audio->getNumSamples()), 0.05f); // lavfi's sine peaks at 1/8
    EXPECT_TRUE (video.existsAsFile());

    // The success sentence, then a second import of the same file only shows its row.
    main->getFetchControls().importVideoSound ({video.getFullPathName()});
    EXPECT_EQ (main->getStatusText(), "That video's sound is already in the list.");
    EXPECT_EQ (clips.getCurrentRow(), 1);
    EXPECT_EQ (clips.size(), 2);
}

TEST_F (FetchControlsWindowTest, VideoSoundSentencesNameTheFile)
{
    rig::TempFolder videos;
    const auto video = makeVideo (videos / "tone.webm.mov", 1.0, true);
    ASSERT_TRUE (video.existsAsFile());
    main->getFetchControls().importVideoSound ({video.getFullPathName()});
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText().startsWith ("Added"); })) << main->getStatusText();
    EXPECT_EQ (main->getStatusText(),
               "Added the sound of tone.webm.mov. The video file stays in " + videos.get().getFileName() + ".");

    // A file that is no video at all.
    const auto fake = videos / "broken.mp4";
    fake.replaceWithText ("not a video");
    main->getClipControls().importFiles ({fake.getFullPathName()});
    ASSERT_TRUE (pumpUntil (
        [&] {
            return main->getStatusText() == "Could not read that file. broken.mp4: it holds no sound that can be read";
        }))
        << main->getStatusText();
    EXPECT_EQ (main->getClipList().size(), 1);

    // With no converter on the machine the error's own sentence leads, its full stop given up
    // for the file's name.
    const auto before = fetch::getFetchToolSources();
    auto none = before;
    none.useSystemTools = false;
    none.ffmpegArchiveUrl = {};
    none.toolsFolder = videos / "tools";
    none.toolsFolder.createDirectory();
    none.toolsFolder.getChildFile ("yt-dlp").replaceWithText ("#!/bin/sh\n");
    fetch::setFetchToolSources (none);
    // The log has the sentence once: the failure the line shows.
    CapturedLog log;
    main->getFetchControls().importVideoSound ({(videos / "clip.mp4").getFullPathName()});
    const bool said = pumpUntil ([&] { return !main->getStatusText().startsWith ("Reading"); });
    fetch::setFetchToolSources (before);
    ASSERT_TRUE (said);
    EXPECT_EQ (main->getStatusText(), "ffmpeg is not installed: install it with your package manager: clip.mp4");
    EXPECT_EQ (main->getClipList().size(), 1);
    int logged = 0;
    for (const auto& line : log.lines())
        logged += line.contains ("ffmpeg is not installed") ? 1 : 0;
    EXPECT_EQ (logged, 1) << log.text();
}

TEST_F (FetchControlsWindowTest, TheUpdateNoticeDownloadsChecksAndInstallsASignedUpdate)
{
    TestKey key;
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    const auto host = "updates.test:" + juce::String (server.getPort());
    platform::ScopedFetchTestNetwork network (juce::Array<int>{server.getPort()}, {host + ":127.0.0.1"});
    serve (server, "/downloads/latest.json",
           textBlock (R"({"version":"99.1.2","linux":"/downloads/Tundrel-99.1.2-linux.zip"})"));
    const auto zip = updateZip();
    auto tampered = zip;
    static_cast<char*> (tampered.getData())[tampered.getSize() / 2] ^= 0x01;
    serve (server, "/downloads/Tundrel-99.1.2-linux.zip", tampered);
    serve (server, "/downloads/Tundrel-99.1.2-linux.zip.sig", key.sign (zip));

    fetch::UpdateSettings settings;
    settings.source.hosts = {host};
    settings.source.scheme = "http";
    settings.publicKey = key.publicText();
    rig::TempFolder install;
    const auto mainExe = install / "Tundrel", pageHost = install / "tundrel-page-host";
    mainExe.replaceWithText ("old main");
    pageHost.replaceWithText ("old host");
    // The program the installer waits for.
    platform::ProcessRunner program;
    platform::ProcessRunner::Options options;
    options.arguments = {"/bin/sh", "-c", "sleep 2"};
    ASSERT_TRUE (program.start (options));

    auto& fetchControls = main->getFetchControls();
    auto& windows = main->getWindowControls();
    fetchControls.setUpdateSettings (settings);
    fetchControls.setUpdateInstall ({mainExe, program.getProcessId()});
    bool installed = false;
    fetchControls.onUpdateInstalled = [&] { installed = true; };

    fetchControls.startUpdateCheck();
    ASSERT_TRUE (pumpUntil ([&] { return windows.isUpdateAvailable(); }, 15000));
    EXPECT_EQ (windows.getUpdateLabel().getText(), "Update 99.1.2.0 is ready");
    EXPECT_EQ (windows.getUpdateAddress(), "http://" + host + "/downloads/Tundrel-99.1.2-linux.zip");

    // A download whose signature does not fit changes nothing and offers the update again.
    windows.getUpdateButton().onClick();
    EXPECT_EQ (windows.getUpdateLabel().getText(), "Downloading 99.1.2.0...");
    EXPECT_FALSE (windows.getUpdateButton().isEnabled());
    windows.getUpdateButton().onClick(); // a second click while it runs starts nothing
    ASSERT_TRUE (pumpUntil ([&] { return !fetchControls.isUpdateDownloading(); }, 15000));
    EXPECT_EQ (main->getStatusText(), "Could not download the update.");
    EXPECT_EQ (windows.getUpdateLabel().getText(), "Update 99.1.2.0 is ready");
    EXPECT_TRUE (windows.getUpdateButton().isEnabled());
    EXPECT_FALSE (installed);
    EXPECT_EQ (mainExe.loadFileAsString(), "old main");
    EXPECT_EQ (pageHost.loadFileAsString(), "old host");
    int zipRequests = 0;
    for (const auto& request : server.getRequests())
        zipRequests += request.path == "/downloads/Tundrel-99.1.2-linux.zip" ? 1 : 0;
    EXPECT_EQ (zipRequests, 1);

    // The signed one installs both executables once the program has ended.
    serve (server, "/downloads/Tundrel-99.1.2-linux.zip", zip);
    windows.getUpdateButton().onClick();
    ASSERT_TRUE (pumpUntil ([&] { return installed; }, 15000)) << main->getStatusText();
    EXPECT_EQ (main->getStatusText(), "Installing 99.1.2.0. Tundrel will restart.");
    EXPECT_EQ (mainExe.loadFileAsString(), "old main"); // not while the program runs
    EXPECT_TRUE (program.waitForExit (5000));
    EXPECT_TRUE (pumpUntil ([&] { return mainExe.loadFileAsString().contains ("echo new"); }, 10000));
    EXPECT_TRUE (pumpUntil ([&] { return pageHost.loadFileAsString() == "#!/bin/sh\necho host\n"; }, 10000));
    EXPECT_TRUE (pumpUntil ([&] { return (install / "ran").existsAsFile(); }, 10000))
        << "the new program did not start";
}

// Whoever can write session.json may name update hosts there, and a key of their own: the window
// that starts from it still checks every update against the build's key, and a build signed
// with the trusted key that is not newer than this one is refused in a sentence.
TEST_F (FetchControlsWindowTest, ASettingsKeyIsIgnoredAndAnOlderSignedBuildIsRefused)
{
    TestKey stranger, trusted;
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    const auto host = "updates.test:" + juce::String (server.getPort());
    platform::ScopedFetchTestNetwork network (juce::Array<int>{server.getPort()}, {host + ":127.0.0.1"});
    serve (server, "/downloads/latest.json",
           textBlock (R"({"version":"99.1.2","linux":"/downloads/Tundrel-99.1.2-linux.zip"})"));

    sessionSetVar ("updateHosts", host);
    sessionSetVar ("updatePublicKey", stranger.publicText());
    main.reset();
    main = std::make_unique<MainComponent> (*engine);
    ASSERT_TRUE (waitForClipList (*main));
    auto& fetchControls = main->getFetchControls();
    auto& windows = main->getWindowControls();
    auto settings = fetchControls.getUpdateSettings();
    EXPECT_EQ (settings.source.hosts, juce::StringArray (host));
    EXPECT_EQ (settings.publicKey, fetch::releaseUpdateKey());
    settings.source.scheme = "http"; // the loopback server speaks plain HTTP
    fetchControls.setUpdateSettings (settings);

    rig::TempFolder install;
    const auto mainExe = install / "Tundrel";
    mainExe.replaceWithText ("old main");
    (install / "tundrel-page-host").replaceWithText ("old host");
    fetchControls.setUpdateInstall ({mainExe, 0});
    bool installed = false;
    fetchControls.onUpdateInstalled = [&] { installed = true; };
    fetchControls.startUpdateCheck();
    ASSERT_TRUE (pumpUntil ([&] { return windows.isUpdateAvailable(); }, 15000));

    // The archive the offer names, signed by key: the sentence a click on Update leaves.
    auto click = [&] (const TestKey& key, const juce::String& version)
    {
        const auto zip = updateZip (version);
        serve (server, "/downloads/Tundrel-99.1.2-linux.zip", zip);
        serve (server, "/downloads/Tundrel-99.1.2-linux.zip.sig", key.sign (zip));
        windows.getUpdateButton().onClick();
        EXPECT_TRUE (pumpUntil ([&] { return !fetchControls.isUpdateDownloading(); }, 15000));
        return main->getStatusText();
    };
    EXPECT_EQ (click (stranger, "99.1.2"), "Could not download the update.");

    // The trusted key stands for the release key here, given as only code can give it.
    settings.publicKey = trusted.publicText();
    fetchControls.setUpdateSettings (settings);
    EXPECT_EQ (click (trusted, "1.1.20"),
               "The update is version 1.1.20.0, not newer than this one (1.1.21.0), so it was not installed.");
    EXPECT_EQ (click (trusted, "1.1.21"),
               "The update is version 1.1.21.0, not newer than this one (1.1.21.0), so it was not installed.");
    EXPECT_FALSE (installed);
    EXPECT_EQ (mainExe.loadFileAsString(), "old main");
    EXPECT_EQ (install.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
    EXPECT_EQ (windows.getUpdateLabel().getText(), "Update 99.1.2.0 is ready");
}

TEST_F (FetchControlsWindowTest, APageOnThePublicWebCannotLeadTheFetcherToThisMachine)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    RIG_RUN_INSIDE_PUBLIC_NETWORK();

    // The page's site on a public address; on this machine, at the same port, the sound
    // it must not be able to take.
    rig::TinySite site (rig::publicNetwork::address);
    ASSERT_TRUE (site.isListening());
    rig::TinySite local ("127.0.0.1", site.getPort());
    ASSERT_TRUE (local.isListening());
    const auto wav = fetchtest::sineWav (1.0);
    const auto port = juce::String (site.getPort());
    for (auto* s : {&site, &local})
        s->answer ("/tone.wav", {200, {}, wav, {}});
    site.answer ("/bounce.wav", {302, "http://127.0.0.1:" + port + "/tone.wav", {}, {}});
    site.answer ("/ftp.wav", {302, "ftp://127.0.0.1:" + port + "/tone.wav", {}, {}});
    // The name answers with the public address until the site has been asked once.
    rig::publicNetwork::setHost ("flip.test", rig::publicNetwork::address);
    site.answer ("/flip.wav", {200, {}, wav, [] { rig::publicNetwork::setHost ("flip.test", "127.0.0.1"); }});

    auto& clips = main->getClipList();
    auto& row = main->getClipControls().getExportRow();
    row.takeKind.setSelectedId (1, juce::dontSendNotification);
    row.takeMode.setSelectedId (2, juce::dontSendNotification);
    const auto origin = "http://" + juce::String (rig::publicNetwork::address) + ":" + port;
    auto direct = [&] (const juce::String& sourceUrl, bool fromTop = true)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("op", "direct");
        o->setProperty ("pageUrl", origin + "/");
        o->setProperty ("sourceUrl", sourceUrl);
        const int before = clips.size();
        main->getPageControls().handlePageMessage (juce::var (o), {fromTop, false, false});
        if (clips.size() == before)
            return juce::String();
        const auto id = clips.idAt (0);
        EXPECT_TRUE (pumpUntil ([&] { return clips.find (id)->state != ClipState::downloading; }, 120000));
        return id;
    };

    // A sub-frame cannot start the fetcher; the top page can, and gets what the public site has.
    EXPECT_EQ (direct (site.url ("/tone.wav"), false), "");
    const auto taken = direct (site.url ("/tone.wav"));
    ASSERT_NE (taken, "");
    EXPECT_EQ (clips.find (taken)->state, ClipState::ready) << main->getStatusText();
    ASSERT_NE (clips.find (taken)->audio, nullptr);

    for (const auto& link : {site.url ("/bounce.wav"), "http://flip.test:" + port + "/flip.wav", site.url ("/ftp.wav")})
    {
        const auto id = direct (link);
        ASSERT_NE (id, "") << link;
        EXPECT_EQ (clipStateText (*clips.find (id)), "fetch failed") << link;
        EXPECT_EQ (clips.find (id)->audio, nullptr) << link;
        if (!link.endsWith ("/ftp.wav"))
            EXPECT_EQ (main->getStatusText(), "That link leads to this computer or a private network.") << link;
    }
    EXPECT_EQ (local.getConnectionCount(), 0);
    EXPECT_GE (site.getConnectionCount(), 4);
}

// A public server's playlist names segments on this machine and on a private network, in forms
// the fetcher's own downloader refuses and the converter would take: neither the fetcher nor any
// program it starts connects to them, whether a page or an AI client asked for the link.
TEST_F (FetchControlsWindowTest, APlaylistOnThePublicWebCannotLeadAnyChildToThisMachine)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    RIG_RUN_INSIDE_PUBLIC_NETWORK();

    rig::TinySite site (rig::publicNetwork::address);
    ASSERT_TRUE (site.isListening());
    rig::TinySite loopback ("127.0.0.1");
    ASSERT_TRUE (loopback.isListening());
    const auto victimPort = loopback.getPort();
    rig::TinySite machine (rig::publicNetwork::machineAddress, victimPort),
        lan (rig::publicNetwork::privateAddress, victimPort);
    ASSERT_TRUE (machine.isListening() && lan.isListening());

    const auto at = [victimPort] (const char* scheme, const char* host, const char* path)
    { return juce::String (scheme) + "://" + host + ":" + juce::String (victimPort) + path; };
    const auto playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=FOO,URI=\"" +
                          site.url ("/key") + "\"\n#EXTINF:2,\n" + at ("httpproxy", "127.0.0.1", "/a.ts") +
                          "\n#EXTINF:2,\n" + at ("httpproxy", rig::publicNetwork::privateAddress, "/b.ts") +
                          "\n#EXTINF:2,\n" + at ("http", rig::publicNetwork::privateAddress, "/c.ts") +
                          "\n#EXTINF:2,\n" + at ("tcp", "127.0.0.1", "/d.ts") + "\n#EXTINF:2,\n" +
                          at ("http", rig::publicNetwork::machineAddress, "/e.ts") + "\n#EXT-X-ENDLIST\n";
    // Served as a playlist, so the fetcher takes it for HLS whatever the link's name says.
    for (const auto* path : {"/page.mp3", "/asked.mp3"})
        site.answer (path, {200, {}, textBlock (playlist), {}, "application/vnd.apple.mpegurl"});

    auto& clips = main->getClipList();
    takeLinksDirectly();
    const auto fetched = [this] (const juce::String& link) { return fetchedRow (link); };
    const auto finished = [&] (const juce::String& link)
    {
        const auto id = fetched (link);
        return id.isNotEmpty() && clips.find (id)->state != ClipState::downloading;
    };

    // A page's Direct take.
    const auto origin = "http://" + juce::String (rig::publicNetwork::address) + ":" + juce::String (site.getPort());
    sendDirect (origin + "/", false, site.url ("/page.mp3"));
    ASSERT_NE (fetched (site.url ("/page.mp3")), "");

    // An AI client's open_page, through the tool it calls.
    bool isError = false;
    EXPECT_EQ (askToOpen (site.url ("/asked.mp3"), isError), "Opening " + site.url ("/asked.mp3") + ".");
    EXPECT_FALSE (isError);
    ASSERT_NE (fetched (site.url ("/asked.mp3")), "");

    for (const auto& link : {site.url ("/page.mp3"), site.url ("/asked.mp3")})
    {
        ASSERT_TRUE (pumpUntil ([&] { return finished (link); }, 120000)) << link;
        EXPECT_EQ (clipStateText (*clips.find (fetched (link))), "fetch failed") << link;
    }
    // Both reached the public server through the checking proxy, and nothing reached the rest.
    const auto asked = site.getRequestLines().joinIntoString ("\n");
    EXPECT_TRUE (asked.contains ("GET /page.mp3 ") && asked.contains ("GET /asked.mp3 ")) << asked;
    EXPECT_EQ (loopback.getConnectionCount(), 0);
    EXPECT_EQ (machine.getConnectionCount(), 0);
    EXPECT_EQ (lan.getConnectionCount(), 0);
}

// A link ending in .mp3 whose server sends a DASH manifest, an HLS playlist or a concat list naming
// a recording of the user's: whichever way the link comes (a public page's Direct take, an AI
// client's open_page, a Direct take of a page the user opened on this machine), its row fails and
// no clip holds the recording's sound.
TEST_F (FetchControlsWindowTest, AManifestBehindALinkBringsNoLocalRecordingIntoAClip)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    RIG_RUN_INSIDE_PUBLIC_NETWORK();
    fetchtest::PrivateRecordings recordings;
    ASSERT_TRUE (recordings.made);
    rig::TinySite site (rig::publicNetwork::address), local ("127.0.0.1");
    ASSERT_TRUE (site.isListening() && local.isListening());
    fetchtest::answerWithManifests (site, recordings, "/page");
    fetchtest::answerWithManifests (site, recordings, "/asked");
    fetchtest::answerWithManifests (local, recordings);

    auto& clips = main->getClipList();
    takeLinksDirectly();
    const auto fetched = [this] (const juce::String& link) { return fetchedRow (link); };
    const auto direct = [this, &local] (const rig::TinySite& from, const juce::String& link)
    { sendDirect (from.url ("/"), &from == &local, link); };
    const auto openPage = [this] (const juce::String& link)
    {
        bool isError = false;
        askToOpen (link, isError);
        EXPECT_FALSE (isError) << link;
    };

    juce::StringArray links;
    for (const auto& path : fetchtest::manifestPaths())
    {
        for (int road = 0; road < 3; ++road)
        {
            const auto link = road == 0   ? site.url ("/page" + path)
                              : road == 1 ? site.url ("/asked" + path)
                                          : local.url (path);
            if (road == 0)
                direct (site, link);
            else if (road == 1)
                openPage (link);
            else
                direct (local, link);
            ASSERT_NE (fetched (link), "") << road << " " << link;
            ASSERT_TRUE (
                pumpUntil ([&] { return clips.find (fetched (link))->state != ClipState::downloading; }, 120000))
                << link;
            const auto* clip = clips.find (fetched (link));
            EXPECT_EQ (clipStateText (*clip), "fetch failed") << road << " " << link;
            EXPECT_TRUE (clip->audio == nullptr) << "a clip of " << link;
            links.add (link);
        }
    }
    // Each link reached its server, and no clip anywhere in the list came of them.
    const auto asked = site.getRequestLines().joinIntoString ("\n") + local.getRequestLines().joinIntoString ("\n");
    for (const auto& link : links)
        EXPECT_TRUE (asked.contains (
            "GET " + link.fromFirstOccurrenceOf ("://", false, false).fromFirstOccurrenceOf ("/", true, false) + " "))
            << link << " in " << asked;
    for (const auto& clip : clips.getRecords())
        EXPECT_FALSE (links.contains (clip.pageUrl) && clip.audio != nullptr) << clip.pageUrl;
}

TEST_F (FetchControlsWindowTest, TheAddressFieldAndTheDownloadButtonFetchInTheDirectTakeMode)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    rig::TempFolder root;
    const auto wav = fetchtest::sineWav (1.0);
    (root / "tone.wav").replaceWithData (wav.getData(), wav.getSize());
    (root / "other.wav").replaceWithData (wav.getData(), wav.getSize());
    rig::LoopbackHttpServer server (root.get());
    ASSERT_TRUE (server.start()) << server.getErrorText();

    auto& clips = main->getClipList();
    auto& browser = main->getBrowserControls();
    auto& row = main->getClipControls().getExportRow();
    juce::StringArray opened, scripts;
    browser.engine.open = [&] (const juce::String& url) { opened.add (url); };
    juce::String scriptResult = "\"  A tone the page describes \"";
    browser.engine.runScript = [&] (const juce::String& code, std::function<void (bool, const juce::String&)> done)
    {
        scripts.add (code);
        done (true, scriptResult);
    };
    auto typeAndOpen = [&] (const juce::String& text)
    {
        browser.getAddressField().setText (text, juce::dontSendNotification);
        browser.goToAddress();
    };
    auto press = [&] { row.downloadButton->onClick(); };
    row.takeKind.setSelectedId (1, juce::dontSendNotification);

    // The Web take mode opens the link only; the button asks for Direct.
    row.takeMode.setSelectedId (1, juce::dontSendNotification);
    const auto link = server.getBaseUrl() + "/tone.wav";
    typeAndOpen (link);
    EXPECT_EQ (opened.size(), 1);
    EXPECT_EQ (clips.size(), 0);
    press();
    EXPECT_EQ (main->getStatusText(), "Switch to Direct to download this page.");
    EXPECT_EQ (clips.size(), 0);

    // Direct: the button refuses no page and a page that is no link to fetch.
    row.takeMode.setSelectedId (2, juce::dontSendNotification);
    browser.getAddressField().setText ("   ", juce::dontSendNotification);
    press();
    EXPECT_EQ (main->getStatusText(), "Open a page to download.");
    browser.getAddressField().setText ("about:blank", juce::dontSendNotification);
    press();
    EXPECT_EQ (main->getStatusText(), "Open a page to download.");
    typeAndOpen (server.getBaseUrl() + "/");
    EXPECT_EQ (clips.size(), 0); // a front page opens but is not fetched
    press();
    EXPECT_EQ (main->getStatusText(), "That page is not a link this can download.");
    EXPECT_TRUE (scripts.isEmpty());

    // Enter on a media link fetches it, with no description of the page, and leaves the page on
    // screen where it is (the browser would play the file too).
    const int openedBefore = opened.size();
    typeAndOpen (link);
    EXPECT_EQ (opened.size(), openedBefore);
    ASSERT_EQ (clips.size(), 1);
    const auto typedId = clips.idAt (0);
    EXPECT_TRUE (typedId.startsWith ("fetch-"));
    EXPECT_EQ (clips.at (0)->state, ClipState::downloading);
    EXPECT_EQ (main->getStatusText(), "Fetching audio from that link.");
    // The button on the same link while it runs starts nothing more.
    press();
    EXPECT_EQ (clips.size(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return clips.find (typedId)->state != ClipState::downloading; }))
        << main->getStatusText();
    EXPECT_EQ (clips.find (typedId)->state, ClipState::ready) << clipStateText (*clips.find (typedId));
    EXPECT_EQ (descriptionTag (*clips.find (typedId)), "");

    // The button fetches the page on screen with the description the page's script gives.
    const auto other = server.getBaseUrl() + "/other.wav";
    browser.getAddressField().setText (other, juce::dontSendNotification);
    scripts.clear();
    press();
    ASSERT_EQ (scripts.size(), 1);
    EXPECT_TRUE (scripts[0].contains ("__jxDescription"));
    ASSERT_EQ (clips.size(), 2);
    const auto pressedId = clips.idAt (0);
    EXPECT_EQ (clips.at (0)->pageUrl, other);
    ASSERT_TRUE (pumpUntil ([&] { return clips.find (pressedId)->state != ClipState::downloading; }))
        << main->getStatusText();
    const auto& pressed = *clips.find (pressedId);
    EXPECT_EQ (pressed.state, ClipState::ready) << clipStateText (pressed);
    EXPECT_EQ (pressed.name, "other");
    EXPECT_EQ (descriptionTag (pressed), "A tone the page describes");
    EXPECT_EQ (pressed.pageTitle, "Fetch");
    EXPECT_EQ (pressed.description, "other | Fetch | " + other);

    // A failed script or a result that is no text leaves the description empty.
    for (const auto& [ok, result] : std::vector<std::pair<bool, juce::String>>{{false, "ReferenceError"}, {true, "42"}})
    {
        clips.remove (pressedId);
        clips.changed (false);
        scriptResult = result;
        browser.engine.runScript =
            [&, ok = ok] (const juce::String&, std::function<void (bool, const juce::String&)> done)
        { done (ok, scriptResult); };
        press();
        ASSERT_EQ (clips.size(), 2);
        const auto id = clips.idAt (0);
        ASSERT_TRUE (pumpUntil ([&] { return clips.find (id)->state != ClipState::downloading; }));
        EXPECT_EQ (descriptionTag (*clips.find (id)), "") << result;
        clips.remove (id);
        clips.changed (false);
    }
}

TEST_F (FetchControlsWindowTest, TheDownloadButtonWithoutAPageFetchesWithNoDescription)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    auto& clips = main->getClipList();
    auto& browser = main->getBrowserControls();
    auto& row = main->getClipControls().getExportRow();
    row.takeMode.setSelectedId (2, juce::dontSendNotification);
    row.takeKind.setSelectedId (1, juce::dontSendNotification);
    ASSERT_EQ (main->getPageControls().getPageHost(), nullptr);
    // Port 9 on the loopback: nothing listens, so the fetch fails with a reason.
    browser.getAddressField().setText ("http://127.0.0.1:9/gone.mp3", juce::dontSendNotification);
    row.downloadButton->onClick();
    ASSERT_EQ (clips.size(), 1);
    EXPECT_EQ (clips.at (0)->state, ClipState::downloading);
    EXPECT_EQ (main->getStatusText(), "Fetching audio from that link.");
    const auto id = clips.idAt (0);
    ASSERT_TRUE (pumpUntil ([&] { return clips.find (id)->state != ClipState::downloading; }));
    EXPECT_EQ (clipStateText (*clips.find (id)), "fetch failed");
    EXPECT_TRUE (main->getStatusText().startsWith ("Could not")) << main->getStatusText();
}

// An address typed in Direct mode: a sound file is fetched and never opened (the browser would play
// it too), a page opens and says it is only shown; in Web mode both open.
TEST_F (FetchControlsWindowTest, ATypedAddressInDirectModeIsFetchedOrShown)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    auto& clips = main->getClipList();
    auto& browser = main->getBrowserControls();
    auto& row = main->getClipControls().getExportRow();
    juce::StringArray opened;
    browser.engine.open = [&opened] (const juce::String& url) { opened.add (url); };
    const auto type = [&] (const juce::String& address)
    {
        browser.getAddressField().setText (address, juce::dontSendNotification);
        browser.goToAddress();
    };
    const juce::String sound ("http://127.0.0.1:9/gone.mp3"), page ("http://127.0.0.1:9/page.html");

    row.takeMode.setSelectedId (2, juce::dontSendNotification);
    row.takeKind.setSelectedId (1, juce::dontSendNotification);
    type (sound);
    EXPECT_TRUE (opened.isEmpty()) << opened.joinIntoString (" ");
    ASSERT_EQ (clips.size(), 1);
    EXPECT_TRUE (clips.at (0)->id.startsWith ("fetch-"));
    EXPECT_EQ (main->getStatusText(), "Fetching audio from that link.");
    const auto id = clips.idAt (0);
    ASSERT_TRUE (pumpUntil ([&] { return clips.find (id)->state != ClipState::downloading; }));

    type (page);
    EXPECT_EQ (opened, juce::StringArray (page));
    EXPECT_EQ (clips.size(), 1);
    EXPECT_EQ (main->getStatusText(), "That page is not a link this can download, so it opens as a page. Switch to "
                                      "Web to sample what it plays.");

    row.takeMode.setSelectedId (1, juce::dontSendNotification);
    type (sound);
    EXPECT_EQ (opened.joinIntoString (" "), page + " " + sound);
    EXPECT_EQ (clips.size(), 1);
}

// Help ▸ Check for updates says what it does and what it found; a second click while it runs
// asks nothing more, and the check at start says nothing.
TEST_F (FetchControlsWindowTest, ACheckForUpdatesFromTheMenuSaysWhatItFound)
{
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    const auto host = "updates.test:" + juce::String (server.getPort());
    platform::ScopedFetchTestNetwork network (juce::Array<int>{server.getPort()}, {host + ":127.0.0.1"});
    serve (server, "/downloads/latest.json", textBlock (R"({"version":"1.1.21","linux":"/x"})"));
    fetch::UpdateSettings settings;
    settings.source.hosts = {host};
    settings.source.scheme = "http";
    auto& fetchControls = main->getFetchControls();
    fetchControls.setUpdateSettings (settings);
    const auto manifestRequests = [&server]
    {
        int count = 0;
        for (const auto& request : server.getRequests())
            count += request.path == "/downloads/latest.json" ? 1 : 0;
        return count;
    };

    main->setStatus ("Before");
    fetchControls.startUpdateCheck (false);
    ASSERT_TRUE (pumpUntil ([&] { return manifestRequests() == 1; }, 15000));
    pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (main->getStatusText(), "Before");

    // The Help menu's item, found by its text.
    auto& menus = main->getMenuControls();
    const auto names = menus.getMenuBarNames();
    const int help = names.indexOf ("Help");
    ASSERT_GE (help, 0);
    int itemId = 0;
    const auto helpMenu = menus.getMenuForIndex (help, "Help");
    for (juce::PopupMenu::MenuItemIterator items (helpMenu); items.next();)
        if (items.getItem().text == "Check for updates")
            itemId = items.getItem().itemID;
    ASSERT_NE (itemId, 0);
    menus.menuItemSelected (itemId, help);
    EXPECT_EQ (main->getStatusText(), "Checking for updates...");
    main->setStatus ("Clicked again");
    menus.menuItemSelected (itemId, help);
    EXPECT_EQ (main->getStatusText(), "Checking for updates...");
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "No newer build was found."; }, 15000))
        << main->getStatusText();
    EXPECT_EQ (manifestRequests(), 2);

    serve (server, "/downloads/latest.json",
           textBlock (R"({"version":"99.1.2","linux":"/downloads/Tundrel-99.1.2-linux.zip"})"));
    fetchControls.startUpdateCheck (true);
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Update 99.1.2.0 is ready"; }, 15000))
        << main->getStatusText();
    EXPECT_TRUE (main->getWindowControls().isUpdateAvailable());

    // No update host answers (nothing listens on the loopback port 9): the menu says so, not
    // that nothing newer was found; the offer shown before stays.
    settings.source.hosts = {"127.0.0.1:9"};
    fetchControls.setUpdateSettings (settings);
    fetchControls.startUpdateCheck (true);
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() != "Checking for updates..."; }, 15000));
    EXPECT_EQ (main->getStatusText(), fetch::UpdateCheckState::unreachableText);
    // Said as a failure: logged, and in the note while the status line is hidden.
    EXPECT_TRUE (main->getStatusNote().getSentences().contains (main->getStatusText()));
    EXPECT_TRUE (main->getWindowControls().isUpdateAvailable());
}
