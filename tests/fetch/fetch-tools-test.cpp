#include "fetch/fetch-tools.h"

#include "app/settings-store.h"
#include "app/test-folders.h"
#include "fetch-test-support.h"
#include "fetch/fetch-guard.h"
#include "fetch/fetch-settings.h"
#include "fetch/fetch-tool.h"
#include "platform/curl-fetch.h"
#include "rig/captured-log.h"
#include "rig/loopback-http-server.h"

#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/stat.h>
#include <thread>

namespace
{
juce::MemoryBlock bytes (int size, int seed)
{
    juce::MemoryBlock block ((size_t)size);
    juce::Random random (seed);
    for (int i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = (char)random.nextInt (256);
    return block;
}

juce::String sha256 (const juce::MemoryBlock& data)
{
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256 (hash, static_cast<const unsigned char*> (data.getData()), data.getSize());
    return juce::String::toHexString (hash, (int)sizeof (hash), 0);
}

juce::MemoryBlock zipOf (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, data] : entries)
        builder.addEntry (new juce::MemoryInputStream (data, true), 0, name, juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

// A loopback server standing in for the tools' download hosts, and a tools folder of its own.
struct ToolHost
{
    ToolHost() : network (juce::Array<int>{(server.start(), server.getPort())})
    {
        sources.useSystemTools = false;
        sources.toolsFolder = tools.get();
        sources.ytDlpUrl = server.getBaseUrl() + "/releases/yt-dlp";
        sources.ffmpegArchiveUrl = server.getBaseUrl() + "/releases/ffmpeg-build.zip";
        before = fetch::getFetchToolSources();
        fetch::setFetchToolSources (sources);
    }
    ~ToolHost() { fetch::setFetchToolSources (before); }

    void serve (const juce::String& path, const juce::MemoryBlock& body, int status = 200, int delayMs = 0)
    {
        rig::LoopbackHttpServer::Route route;
        route.path = path;
        route.body = body;
        route.status = status;
        route.delayMs = delayMs;
        server.setRoute (route);
    }

    // The build pins the fetcher's and the archive's digests.
    void pin (const juce::MemoryBlock& fetcher, const juce::MemoryBlock& archive = {})
    {
        sources.ytDlpDigest = "sha256:" + sha256 (fetcher);
        sources.ffmpegArchiveDigest = "sha256:" + sha256 (archive);
        fetch::setFetchToolSources (sources);
    }

    int requestsFor (const juce::String& path) const
    {
        int n = 0;
        for (const auto& r : server.getRequests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    juce::String ensure()
    {
        sentences.clear();
        return fetch::ensureFetchTools ([this] (const juce::String& s) { sentences.add (s); });
    }

    rig::LoopbackHttpServer server;
    platform::ScopedFetchTestNetwork network;
    rig::TempFolder tools;
    fetch::FetchToolSources sources, before;
    juce::StringArray sentences;
};
} // namespace

TEST (FetchTools, TheFetcherIsDownloadedOnceCheckedAndMadeExecutable)
{
    ToolHost host;
    fetchtest::writeScript (host.tools / "ffmpeg", "exit 0\n");
    const auto tool = bytes (300000, 1);
    host.serve ("/releases/yt-dlp", tool, 200, 300);
    host.pin (tool);

    // Two first uses at once: one download, the other waits for it.
    juce::String first, second;
    std::thread other ([&] { second = fetch::ensureFetchTools ({}); });
    first = host.ensure();
    other.join();
    EXPECT_EQ (first, "");
    EXPECT_EQ (second, "");
    EXPECT_EQ (host.requestsFor ("/releases/yt-dlp"), 1);

    const auto installed = host.tools / "yt-dlp";
    juce::MemoryBlock stored;
    ASSERT_TRUE (installed.loadFileAsData (stored));
    EXPECT_EQ (stored, tool);
    struct stat info
    {
    };
    ASSERT_EQ (::stat (installed.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0755u);
    EXPECT_EQ (fetch::ytDlpPath(), installed);

    // Both present: nothing is asked and nothing said.
    EXPECT_EQ (host.ensure(), "");
    EXPECT_TRUE (host.sentences.isEmpty());
    EXPECT_EQ (host.requestsFor ("/releases/yt-dlp"), 1);
}

TEST (FetchTools, AFailedDownloadLeavesNoToolBehind)
{
    ToolHost host;
    fetchtest::writeScript (host.tools / "ffmpeg", "exit 0\n");
    const auto tool = bytes (300000, 2);
    host.pin (tool);

    const struct
    {
        int status;
        int size;
        bool rightDigest;
        const char* error;
    } cases[] = {
        {404, 300000, true, "Could not download yt-dlp"},
        {200, 50000, true, "Could not save yt-dlp"},
        {200, 300000, false, "The download of yt-dlp did not match the digest this build carries, so it was not kept"},
    };
    for (auto& c : cases)
    {
        auto body = bytes (c.size, 2);
        if (!c.rightDigest)
            static_cast<char*> (body.getData())[1000] ^= 1;
        host.serve ("/releases/yt-dlp", body, c.status);
        EXPECT_EQ (host.ensure(), c.error);
        EXPECT_EQ (host.sentences, juce::StringArray ({"Downloading the fetch tool, first time only."}));
        EXPECT_FALSE ((host.tools / "yt-dlp").exists()) << c.error;
        EXPECT_EQ (host.tools.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }

    // A digest list's address, even one that lists the file rightly, or any digest that is not a
    // pinned SHA-256, is no digest: nothing is asked for and nothing is stored.
    host.serve ("/releases/yt-dlp", tool);
    const auto list = sha256 (tool) + "  yt-dlp\n";
    host.serve ("/releases/SHA2-256SUMS", juce::MemoryBlock (list.toRawUTF8(), list.getNumBytesAsUTF8()));
    const int asked = host.requestsFor ("/releases/yt-dlp");
    for (const auto& digest :
         {host.server.getBaseUrl() + "/releases/SHA2-256SUMS", sha256 (tool), "sha256:" + sha256 (tool).substring (1),
          juce::String ("sha1:") + sha256 (tool), juce::String()})
    {
        host.sources.ytDlpDigest = digest;
        fetch::setFetchToolSources (host.sources);
        EXPECT_NE (host.ensure(), "") << digest;
        EXPECT_FALSE ((host.tools / "yt-dlp").exists()) << digest;
    }
    EXPECT_EQ (host.requestsFor ("/releases/SHA2-256SUMS"), 0);
    EXPECT_EQ (host.requestsFor ("/releases/yt-dlp"), asked) << "a download was asked for without a pinned digest";
}

TEST (FetchTools, TheConverterArchiveIsUnpackedInsideTheToolsFolderOnly)
{
    ToolHost host;
    fetchtest::writeScript (host.tools / "yt-dlp", "exit 0\n");
    const auto converter = bytes (200000, 3), decoy = bytes (200000, 4);
    const auto archive = zipOf ({{"README.txt", bytes (100, 5)},
                                 {"../../ffmpeg", decoy},
                                 {"/tmp/ffmpeg", decoy},
                                 {"ffmpeg-7.0/bin/ffmpeg", converter}});
    host.serve ("/releases/ffmpeg-build.zip", archive);
    host.pin ({}, archive);

    EXPECT_EQ (host.ensure(), "");
    EXPECT_EQ (host.sentences, juce::StringArray ({"Downloading audio tools, first time only."}));
    juce::MemoryBlock stored;
    ASSERT_TRUE ((host.tools / "ffmpeg").loadFileAsData (stored));
    EXPECT_EQ (stored, converter);
    EXPECT_EQ (host.tools.get().getNumberOfChildFiles (juce::File::findDirectories), 0);
    EXPECT_FALSE ((host.tools / "ffmpeg.zip").exists());
    EXPECT_FALSE (host.tools.get().getParentDirectory().getParentDirectory().getChildFile ("ffmpeg").exists());

    // An archive without a converter of its own.
    (host.tools / "ffmpeg").deleteFile();
    const auto empty = zipOf ({{"../ffmpeg", decoy}, {"bin/ffmpeg.exe", converter}});
    host.serve ("/releases/ffmpeg-build.zip", empty);
    host.pin ({}, empty);
    EXPECT_EQ (host.ensure(), "Could not unpack the audio tool");
    EXPECT_FALSE ((host.tools / "ffmpeg").exists());

    // No address to download one from (the default here): the system's packages are named, and
    // nothing says a download begins.
    host.sources.ffmpegArchiveUrl = {};
    fetch::setFetchToolSources (host.sources);
    EXPECT_EQ (host.ensure(), "ffmpeg is not installed: install it with your package manager.");
    EXPECT_TRUE (host.sentences.isEmpty());
    EXPECT_TRUE (fetch::defaultFetchToolSources().ffmpegArchiveUrl.isEmpty());
}

TEST (FetchTools, OnlyTheDigestTheBuildCarriesAdmitsADownloadedTool)
{
    ToolHost host;
    rig::TempFolder root;
    useTestFolders (root.get());
    fetchtest::writeScript (host.tools / "ffmpeg", "exit 0\n");
    CapturedLog log;

    // The build's sources, as a build pins them: the fetcher fixture's own digest and no converter.
    auto built = host.sources;
    built.ytDlpDigest = FETCHER_FIXTURE_DIGEST;
    built.ffmpegArchiveUrl = built.ffmpegArchiveDigest = {};
    juce::MemoryBlock pinned;
    ASSERT_TRUE (juce::File (FETCHER_FIXTURE).loadFileAsData (pinned));

    // Another program, whose run would leave a mark, named with its own digest in the settings.
    const auto mark = root / "ran";
    const auto other = "#!/usr/bin/env python3\nopen('" + mark.getFullPathName() + "', 'w').write('ran')\n" +
                       juce::String::repeatedString ("#\n", 60000);
    const juce::MemoryBlock otherBytes (other.toRawUTF8(), other.getNumBytesAsUTF8());
    host.serve ("/other/yt-dlp", otherBytes);
    host.serve ("/mirror/yt-dlp", pinned);
    host.serve ("/releases/ffmpeg-build.zip", zipOf ({{"ffmpeg", bytes (200000, 6)}}));
    sessionSetVar ("fetchToolUrl", host.server.getBaseUrl() + "/other/yt-dlp");
    sessionSetVar ("fetchToolDigest", "sha256:" + sha256 (otherBytes));
    sessionSetVar ("converterArchiveUrl", host.server.getBaseUrl() + "/releases/ffmpeg-build.zip");
    sessionSetVar ("converterArchiveDigest", host.server.getBaseUrl() + "/releases/SHA2-256SUMS");
    const auto list = sha256 (otherBytes) + "  yt-dlp\n";
    host.serve ("/releases/SHA2-256SUMS", juce::MemoryBlock (list.toRawUTF8(), list.getNumBytesAsUTF8()));

    auto sources = fetch::fetchToolSourcesFromSettings (built);
    EXPECT_EQ (sources.ytDlpDigest, built.ytDlpDigest);
    EXPECT_EQ (sources.ytDlpUrl, host.server.getBaseUrl() + "/other/yt-dlp");
    EXPECT_EQ (sources.ffmpegArchiveUrl, "");
    EXPECT_EQ (sources.ffmpegArchiveDigest, "");
    const auto logged = log.lines();
    EXPECT_EQ (logged.size(), 1) << log.text();
    EXPECT_TRUE (logged[0].contains ("Not read from the settings: converterArchiveUrl, fetchToolDigest, "
                                     "converterArchiveDigest."))
        << logged[0];

    // The other program is fetched from the address the settings name, refused and never run.
    fetch::setFetchToolSources (sources);
    const auto refused = fetch::runFetchTool (host.server.getBaseUrl() + "/a.wav", fetch::FetchReach::anywhere, 10.0,
                                              false, {}, root / "out", [] (const juce::String&) {}, {});
    EXPECT_EQ (refused.error, "The download of yt-dlp did not match the digest this build carries, so it was not kept");
    EXPECT_EQ (host.requestsFor ("/other/yt-dlp"), 1);
    EXPECT_EQ (host.requestsFor ("/releases/SHA2-256SUMS"), 0);
    EXPECT_FALSE ((host.tools / "yt-dlp").exists());
    EXPECT_FALSE (mark.exists());

    // The pinned fetcher comes from another address all the same, is kept and runs.
    sessionSetVar ("fetchToolUrl", host.server.getBaseUrl() + "/mirror/yt-dlp");
    fetch::setFetchToolSources (fetch::fetchToolSourcesFromSettings (built));
    EXPECT_EQ (host.ensure(), "");
    EXPECT_EQ (fetch::ytDlpPath(), host.tools / "yt-dlp");
    EXPECT_EQ (fetchtest::runTool ({fetch::ytDlpPath().getFullPathName()}).trim(), "the pinned fetcher");
    EXPECT_EQ (fetch::fetcherInterpreter (fetch::ytDlpPath()), "python3");

    EXPECT_FALSE (mark.exists());
    setFolderBases (platform::systemFolderBases());
}
