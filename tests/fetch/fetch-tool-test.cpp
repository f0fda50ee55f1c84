#include "fetch/fetch-output.h"
#include "fetch/fetch-tool.h"
#include "fetch/work-folder.h"

#include "fetch-test-support.h"
#include "rig/loopback-http-server.h"
#include "rig/sound-tools.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Points the tool lookup at a folder of its own for one test.
struct ScopedToolSources
{
    explicit ScopedToolSources (const fetch::FetchToolSources& sources) : before (fetch::getFetchToolSources())
    {
        fetch::setFetchToolSources (sources);
    }
    ~ScopedToolSources() { fetch::setFetchToolSources (before); }
    fetch::FetchToolSources before;
};

juce::StringArray sentences;
const fetch::StatusCallback collectStatus = [] (const juce::String& s) { sentences.add (s); };
} // namespace

TEST (FetchOutput, ReadsSizesAndProgressLines)
{
    const struct
    {
        const char* text;
        double bytes;
    } sizes[] = {
        {"3.00MiB", 3145728.0}, {"512", 512.0}, {"1.5k", 1536.0}, {"2GB", 2147483648.0}, {"1TiB", 1099511627776.0},
        {"1t", -1.0},           {"0MiB", -1.0}, {"MiB", -1.0},    {".5MiB", -1.0},       {"3.00 MiB", 3145728.0},
        {"7Xb", -1.0},
    };
    for (auto& c : sizes)
        EXPECT_EQ (fetch::parseByteSize (c.text), c.bytes) << c.text;

    const struct
    {
        const char* line;
        double percent;
        double total;
    } lines[] = {
        {"[download] 100% of 3.00MiB", 100.0, 3145728.0},
        {"[download]  42.5% of ~  3.00MiB at 1.2MiB/s ETA 00:02", 42.5, 3145728.0},
        {"[download]  42.5% of ~3.00MiB", 42.5, 3145728.0},
        {"[download] Destination: a.wav", -1.0, -1.0},
        {"[download] 140% of 1MiB", -1.0, -1.0},
        {"[download]%", -1.0, -1.0},
        {"[info] 50% of 1MiB", -1.0, -1.0},
        {"[download] 12.0% in 00:01", 12.0, -1.0},
    };
    for (auto& c : lines)
    {
        double total = 0;
        EXPECT_EQ (fetch::parseProgressLine (c.line, total), c.percent) << c.line;
        EXPECT_EQ (total, c.total) << c.line;
    }

    EXPECT_EQ (fetch::audioLengthArgument (0), "ExtractAudio:-t 1800.00");
    EXPECT_EQ (fetch::audioLengthArgument (2400), "ExtractAudio:-t 1800.00");
    EXPECT_EQ (fetch::audioLengthArgument (45.5), "ExtractAudio:-t 45.50");
}

TEST (FetchOutput, ProgressSpansStreamsWeightedBySizeAndReportsLaterStepsOnce)
{
    juce::Array<double> reported;
    fetch::FetchProgressTracker tracker ([&] (double v) { reported.add (v); });
    for (auto* line : {"[download] Destination: v.mp4", "[download]  50.0% of 3.00MiB", "[download]  50.04% of 3.00MiB",
                       "[download] 100% of 3.00MiB", "[download] Destination: a.m4a", "[download]  50.0% of 1.00MiB",
                       "[download] 100% of 1.00MiB", "[Merger] Merging formats", "[Merger] still merging"})
        tracker.addLine (line);
    EXPECT_EQ (reported, juce::Array<double> ({0.5, 1.0, 0.875, 1.0, -1.0}));

    // Without a Destination line a drop from far up starts the next stream.
    reported.clear();
    fetch::FetchProgressTracker quiet ([&] (double v) { reported.add (v); });
    for (auto* line : {"[download]  80% of 1.00MiB", "[download]  10% of 1.00MiB"})
        quiet.addLine (line);
    EXPECT_EQ (reported, juce::Array<double> ({0.8, 0.45}));
}

TEST (FetchOutput, PrintedFieldsAndPathLines)
{
    const auto fields =
        fetch::readFetchOutput ("title:First\n[info] x\ntitle:Second\ndesc:null\ndesc:\"later\"\n"
                                "after_move: /tmp/a b.wav \nrelative.wav\n[download] /tmp/c.wav\n/tmp/d.wav\n");
    EXPECT_EQ (fields.title, "First");
    EXPECT_EQ (fields.description, "later");
    EXPECT_EQ (fields.pathLines, juce::StringArray ({"/tmp/a b.wav", "/tmp/d.wav"}));
    EXPECT_EQ (fetch::readFetchOutput ("desc:null\n").description, "");
    EXPECT_EQ (fetch::readFetchOutput ("desc:NA\ndesc:\"NA\"\n").description, "");
    EXPECT_EQ (fetch::readFetchOutput ("desc:\"  A\\nB \"\n").description, "A\nB");
    EXPECT_EQ (fetch::lastOutputLine ("ERROR: one\n[x] y\n  \n"), "ERROR: one");

    const auto args =
        fetch::fetchToolArguments (juce::File ("/usr/bin"), true, "webm", 0, juce::File ("/w"), "https://a/b");
    EXPECT_EQ (args[args.indexOf ("-f") + 1], "bv*[ext=webm]+ba[ext=webm]/b[ext=webm]/bv*+ba/b");
    EXPECT_EQ (args[args.size() - 1], "https://a/b");
    EXPECT_FALSE (fetch::fetchToolArguments ({}, true, "mkv", 0, {}, "https://a").contains ("-f"));
}

TEST (FetchTool, WorkFoldersArePrivateAndOnlyTheirOwnFilesCount)
{
    const auto a = fetch::makeWorkFolder(), b = fetch::makeWorkFolder();
    ASSERT_TRUE (a.isDirectory() && b.isDirectory());
    EXPECT_NE (a, b);
    struct stat info
    {
    };
    ASSERT_EQ (::stat (a.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    rig::TempFolder outside;
    const auto secret = outside / "secret.wav";
    secret.replaceWithData (fetchtest::sineWav (0.1).getData(), 9000);
    const auto inside = a.getChildFile ("x.wav");
    inside.replaceWithText ("data");
    EXPECT_TRUE (fetch::isOwnFileInside (inside, a));
    EXPECT_FALSE (fetch::isOwnFileInside (secret, a));
    EXPECT_FALSE (fetch::isOwnFileInside (a.getChildFile ("../" + b.getFileName()), a));
    ASSERT_TRUE (secret.createSymbolicLink (a.getChildFile ("link.wav"), true));
    EXPECT_FALSE (fetch::isOwnFileInside (a.getChildFile ("link.wav"), a));

    fetch::removeWorkFolder (a);
    fetch::removeWorkFolder (b);
    EXPECT_FALSE (a.exists());
    EXPECT_TRUE (secret.existsAsFile());

    rig::TempFolder dest;
    (dest / "Song.mp4").create();
    EXPECT_EQ (fetch::uniqueVideoTarget (dest.get(), "Song", ".mp4").getFileName(), "Song 2.mp4");
    EXPECT_EQ (fetch::uniqueVideoTarget (dest.get(), "\"#@,;:<>*^|?\\/", ".mp4").getFileName(), "video.mp4");
}

TEST (FetchTool, APathTheFetcherNamesOutsideItsWorkFolderIsNeverTaken)
{
    rig::TempFolder tools, outside, dest;
    const auto secret = outside / "secret.wav";
    const auto wav = fetchtest::sineWav (0.2);
    secret.replaceWithData (wav.getData(), wav.getSize());
    // Stands in for the fetcher: names a file of someone else's, and links to it from its own folder.
    const auto fetcher = tools / "yt-dlp";
    fetcher.replaceWithText ("#!/usr/bin/env python3\n"
                             "import os, sys\n"
                             "folder = os.path.dirname(sys.argv[sys.argv.index('-o') + 1])\n"
                             "os.symlink('" +
                                 secret.getFullPathName() +
                                 "', os.path.join(folder, 'link.wav'))\n"
                                 "print('title:Stolen')\nprint('after_move:" +
                                 secret.getFullPathName() +
                                 "')\n"
                                 "print('after_move:' + os.path.join(folder, 'link.wav'))\n",
                             false, false, "\n");
    fetcher.setExecutePermission (true);
    fetchtest::writeScript (tools / "ffmpeg", "exit 0\n");
    fetch::FetchToolSources sources;
    sources.useSystemTools = false;
    sources.toolsFolder = tools.get();
    ScopedToolSources scoped (sources);

    sentences.clear();
    const auto result = fetch::runFetchTool ("https://media.example/a", fetch::FetchReach::anywhere, 10, false, {},
                                             dest.get(), collectStatus, {});
    EXPECT_TRUE (result.data.isEmpty());
    EXPECT_TRUE (result.error.startsWith ("Could not fetch audio from that link")) << result.error;
    EXPECT_EQ (sentences, juce::StringArray ({"Fetching audio from that link."}));
    EXPECT_TRUE (secret.existsAsFile());
}

TEST (FetchTool, DebiansFetcherFetchesAWavFromTheLoopbackServer)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    rig::TempFolder root, dest;
    const auto wav = fetchtest::sineWav (2.0);
    (root / "tone.wav").replaceWithData (wav.getData(), wav.getSize());
    rig::LoopbackHttpServer server (root.get());
    ASSERT_TRUE (server.start()) << server.getErrorText();

    juce::Array<double> progress;
    sentences.clear();
    const auto result = fetch::runFetchTool (server.getBaseUrl() + "/tone.wav", fetch::FetchReach::anywhere, 60, false,
                                             {}, dest.get(), collectStatus, [&] (double v) { progress.add (v); });
    ASSERT_EQ (result.error, "");
    EXPECT_EQ (result.title, "tone");
    EXPECT_EQ (result.description, "");
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (result.data, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_NEAR ((double)reader->lengthInSamples / reader->sampleRate, 2.0, 0.05);
    EXPECT_TRUE (progress.contains (1.0));
    EXPECT_EQ (dest.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// A fetched MP3 comes in as ffmpeg decodes it, in floats: no 16-bit step between the decoder
// and the clip (which would leave it 96 dB off the decode).
TEST (FetchTool, AFetchedMp3IsStoredAsFfmpegsFloatDecode)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasTools ({"ffmpeg", "ffprobe", "lame"}))
        GTEST_SKIP() << "yt-dlp, ffmpeg and lame are needed";
    rig::TempFolder root, dest;
    const auto wav = fetchtest::sineWav (2.0, 44100.0);
    (root / "tone.wav").replaceWithData (wav.getData(), wav.getSize());
    ASSERT_TRUE (rig::runsOk ({"lame", "--quiet", "-b", "128", (root / "tone.wav").getFullPathName(),
                               (root / "tone.mp3").getFullPathName()}));
    rig::LoopbackHttpServer server (root.get());
    ASSERT_TRUE (server.start()) << server.getErrorText();

    const auto result = fetch::runFetchTool (server.getBaseUrl() + "/tone.mp3", fetch::FetchReach::anywhere, 60, false,
                                             {}, dest.get(), collectStatus, {});
    ASSERT_EQ (result.error, "");
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (result.data, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    const auto reference = rig::decodeWithFfmpeg (root / "tone.mp3");
    ASSERT_EQ ((int)reader->numChannels, reference.audio.getNumChannels());
    ASSERT_EQ ((int)reader->lengthInSamples, reference.audio.getNumSamples());
    juce::AudioBuffer<float> fetched ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&fetched, 0, fetched.getNumSamples(), 0, true, true);
    float most = 0.0f;
    for (int c = 0; c < fetched.getNumChannels(); ++c)
        for (int i = 0; i < fetched.getNumSamples(); ++i)
            most = juce::jmax (most, std::abs (fetched.getSample (c, i) - reference.audio.getSample (c, i)));
    EXPECT_EQ (most, 0.0f);
}

// No configuration of the user's, of another program's or of the program's own folder reaches
// the fetcher: one that would make it print its version and stop leaves the fetch as it was.
TEST (FetchTool, TheFetcherReadsNoConfigurationFile)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    rig::TempFolder root, dest, home;
    const auto wav = fetchtest::sineWav (1.0);
    (root / "tone.wav").replaceWithData (wav.getData(), wav.getSize());
    rig::LoopbackHttpServer server (root.get());
    ASSERT_TRUE (server.start()) << server.getErrorText();

    const juce::String poisoned = "--version\n";
    for (const auto* path : {".config/yt-dlp/config", ".config/yt-dlp.conf", "yt-dlp.conf", ".yt-dlp/config",
                             "xdg/yt-dlp/config", "yt-dlp.conf.txt"})
    {
        const auto file = home.get().getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (poisoned);
    }
    rig::ScopedEnvironmentVariable homeVariable ("HOME", home.get().getFullPathName());
    rig::ScopedEnvironmentVariable configVariable ("XDG_CONFIG_HOME", (home / "xdg").getFullPathName());
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    home.get().setAsCurrentWorkingDirectory();

    const auto result = fetch::runFetchTool (server.getBaseUrl() + "/tone.wav", fetch::FetchReach::anywhere, 60, false,
                                             {}, dest.get(), collectStatus, {});
    workingFolder.setAsCurrentWorkingDirectory();
    EXPECT_EQ (result.error, "");
    EXPECT_GT (result.data.getSize(), 100000u);
}

// The fetcher's error lines, as yt-dlp prints them (directly and through the fetch proxy),
// become the end of one sentence; what it does not know stays out of the sentence.
TEST (FetchToolOutput, FailureReasonsFromTheFetchersErrorLines)
{
    const auto generic = [] (const juce::String& why)
    {
        return "[generic] Extracting URL: http://h/x.wav\nERROR: [generic] None: Unable to download webpage: " + why +
               "; please report this issue on  https://github.com/yt-dlp/yt-dlp/issues\n";
    };
    struct Case
    {
        juce::String output, reason;
    };
    const Case cases[] = {
        {generic ("HTTP Error 404: File not found (caused by <HTTPError 404: 'File not found'>)"),
         "the server has no file at that address (HTTP 404)"},
        {generic ("<urlopen error [Errno 111] Connection refused> (caused by URLError(ConnectionRefusedError(111, "
                  "'Connection refused')))"),
         "the server refused the connection"},
        {generic ("<urlopen error [Errno -2] Name or service not known>"), "no server has that name"},
        {generic ("HTTP Error 502: No Such Host (caused by <HTTPError 502: 'No Such Host'>)"),
         "no server has that name"},
        {generic ("HTTP Error 502: Connection Refused"), "the server refused the connection"},
        {generic ("HTTP Error 504: Gateway Timeout"), "the server did not answer in time"},
        {generic ("HTTP Error 403: Forbidden"), "the server does not let it be fetched (HTTP 403)"},
        {generic ("HTTP Error 500: Internal Server Error"), "the server answered with an error (HTTP 500)"},
        {"ERROR: Unsupported URL: https://example.com/\n", "the fetcher found no sound or video there"},
        {generic ("something new"), ""},
        {"[download] 100%\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (fetch::fetchFailureReason (c.output), c.reason) << c.output;
    EXPECT_EQ (fetch::fetchErrorLine (generic ("something new")), "Unable to download webpage: something new");
}
