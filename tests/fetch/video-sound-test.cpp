/*
 * Checks how the media converter's printed report becomes a probe, and how that probe governs
 * reading a video's sound. The first two tests work on fixed strings alone. The later ones run a
 * program: real ffmpeg on generated clips, or a script that prints a made-up report. Reading goes
 * in two steps, first a probe for length, size and sound rate, then a decode to float stereo, and
 * a file can be refused between them. Failures come back as text in the result's error.
 */
#include "fetch/video-probe.h"
#include "fetch/video-sound.h"

#include "fetch-test-support.h"
#include "fetch/fetch-tool.h"
#include "rig/public-network.h"

#include <gtest/gtest.h>

TEST (VideoProbe, ReadsTheConvertersReport)
{
    // Exactly three fields are needed, so "1:2" and "1:2:3:4" give -1. An empty hours field counts
    // as zero, and letters after a field's digits are dropped: "00:7x:01.5" is 7 * 60 + 1.5 =
    // 421.5. A field that starts with a letter fails the whole text.
    const struct
    {
        const char* text;
        double seconds;
    } codes[] = {
        {"00:00:02.00", 2.0}, {" 01:00:00.00 ", 3600.0}, {"01:00:00.50", 3600.5}, {":01:02", 62.0},      {"N/A", -1.0},
        {"1:2", -1.0},        {"1:2:3:4", -1.0},         {"x1:00:00", -1.0},      {"00:7x:01.5", 421.5},
    };
    for (auto& c : codes)
        EXPECT_DOUBLE_EQ (fetch::parseTimecode (c.text), c.seconds) << c.text;

    // The report holds traps for a loose reader: the codec tag 0x31637661 looks like a size, the
    // rotation comes on a line after the stream it turns, and a second picture stream of 640x360
    // must not replace the first. A quarter turn swaps 1920x1080 to 1080x1920.
    const auto probe = fetch::parseVideoProbe (
        "Input #0, mov,mp4, from 'a.mp4':\n"
        "  Duration: 00:00:02.00, start: 0.000000, bitrate: 252 kb/s\n"
        "  Stream #0:0: Video: h264 (avc1 / 0x31637661), yuv420p, 1920x1080 [SAR 1:1 DAR 16:9], 25 fps\n"
        "      displaymatrix: rotation of -90.00 degrees\n"
        "  Stream #0:1: Audio: aac (LC), 48000 Hz, stereo, fltp\n"
        "  Stream #0:2: Video: png, 640x360\n");
    EXPECT_DOUBLE_EQ (probe.duration, 2.0);
    EXPECT_EQ (fetch::videoQualityText (probe), "From video 1080x1920");
    EXPECT_TRUE (probe.hasAudio);
    EXPECT_EQ (probe.audioRate, 48000);

    // A length of N/A reads as -1, and the 0x0 ahead of the real size must be passed over.
    const auto silent =
        fetch::parseVideoProbe ("  Duration: N/A, bitrate: N/A\n  Stream #0:0: Video: vp9, 0x0 640x480\n");
    EXPECT_EQ (silent.duration, -1.0);
    EXPECT_FALSE (silent.hasAudio);
    EXPECT_EQ (silent.width, 640);
}

TEST (VideoProbe, NamesIdsAndKinds)
{
    // Only the last extension of the file name counts, in upper or lower case; one in a folder's
    // name does not.
    EXPECT_TRUE (fetch::isVideoFile ("/home/me/Holiday_At_Sea.MP4"));
    EXPECT_FALSE (fetch::isVideoFile ("/home/me/clips.mp4/notes"));
    EXPECT_FALSE (fetch::isVideoFile ("/home/me/movie.mp4.txt"));
    EXPECT_EQ (fetch::videoSoundClipName ("/home/me/Holiday_At_Sea.MP4"), "Holiday At Sea");
    // Nothing is left once the extension is taken off, so a fixed name stands in.
    EXPECT_EQ (fetch::videoSoundClipName ("/home/me/.mp4"), "video");
    // The id is a hash of the path in hex, multiplying by 101 for each character: 97 * 10201 + 98
    // * 101 + 99 = 999494, which is f4046.
    EXPECT_EQ (fetch::videoClipId ("abc"), "video-f4046");
    EXPECT_NE (fetch::videoClipId ("/a/B.mp4"), fetch::videoClipId ("/a/b.mp4"));
    // Wraps modulo 2^64 and is written as an unsigned number.
    EXPECT_EQ (fetch::videoClipId (juce::String::repeatedString ("\xc3\xbf", 40)).length(), 22);
    // Each bound belongs to the longer kind: exactly 5 seconds is medium and exactly 30 is long.
    const struct
    {
        double seconds;
        const char* kind;
    } kinds[] = {{4.99, "short"}, {5.0, "medium"}, {29.99, "medium"}, {30.0, "long"}};
    for (auto& k : kinds)
        EXPECT_EQ (fetch::clipKindForLength (k.seconds), k.kind) << k.seconds;
}

TEST (VideoSound, ARotatedVideosSoundIsReadAsFloatStereo)
{
    if (!rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    rig::TempFolder folder;
    const auto plain = folder / "plain.mp4", video = folder / "Turned_Round.mp4";
    fetchtest::runTool ({"ffmpeg", "-hide_banner", "-nostdin",  "-y",
                         "-f",     "lavfi",        "-i",        "testsrc=size=320x240:rate=25:duration=2",
                         "-f",     "lavfi",        "-i",        "sine=frequency=440:duration=2:sample_rate=44100",
                         "-c:v",   "libx264",      "-preset",   "ultrafast",
                         "-c:a",   "aac",          "-shortest", plain.getFullPathName()});
    // Streams are copied, not encoded again, so only the rotation tag differs and the 320x240
    // picture is reported as 240x320.
    fetchtest::runTool ({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-i", plain.getFullPathName(), "-c", "copy",
                         "-metadata:s:v:0", "rotate=-90", video.getFullPathName()});
    ASSERT_TRUE (video.existsAsFile());
    // Kept to show at the end that reading leaves the user's file unwritten.
    const auto before = video.getLastModificationTime();

    const auto result = fetch::readVideoSound (video.getFullPathName(), {});
    ASSERT_EQ (result.error, "");
    EXPECT_EQ (fetch::videoQualityText (result.probe), "From video 240x320");
    EXPECT_NEAR (result.probe.duration, 2.0, 0.05);
    // An assertion that ends the test, since the lines below dereference the audio.
    ASSERT_NE (result.audio, nullptr);
    EXPECT_EQ (result.audio->getNumChannels(), 2);
    EXPECT_EQ (result.sampleRate, 44100.0);
    // The tolerance leaves room for AAC's whole frames of 1024 samples, about 23 ms each at 44100
    // Hz.
    EXPECT_NEAR (result.audio->getNumSamples() / result.sampleRate, 2.0, 0.05);
    // Looks at a tenth of a second from the middle, so silence of the right length would not pass.
    EXPECT_GT (result.audio->getMagnitude (0, result.audio->getNumSamples() / 2, 4410), 0.05f);
    EXPECT_EQ (result.clipId, fetch::videoClipId (video.getFullPathName()));
    EXPECT_EQ (video.getLastModificationTime(), before);

    // A picture without sound, and a file that is no video at all.
    const auto mute = folder / "mute.mp4";
    fetchtest::runTool ({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-i", plain.getFullPathName(), "-an", "-c", "copy",
                         mute.getFullPathName()});
    EXPECT_EQ (fetch::readVideoSound (mute.getFullPathName(), {}).error,
               "Could not read that file. " + mute.getFileName() + ": it holds no sound");
    (folder / "junk.mp4").replaceWithText ("junk");
    EXPECT_EQ (fetch::readVideoSound ((folder / "junk.mp4").getFullPathName(), {}).error,
               "Could not read that file. junk.mp4: it holds no sound that can be read");
}

TEST (VideoSound, ASoundTooLongToHoldIsRefusedBeforeItIsDecoded)
{
    if (!rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    // Stands in for the converter: reports 59 minutes of 192 kHz sound, and notes any further run.
    rig::TempFolder tools;
    const auto runs = tools / "runs";
    // The report goes to stderr and the exit code is 1, as with ffmpeg when it is given no output
    // file.
    fetchtest::writeScript (tools / "ffmpeg",
                            "echo run >> '" + runs.getFullPathName() +
                                "'\n"
                                "echo '  Duration: 00:59:00.00, start: 0.000000' >&2\n"
                                "echo '  Stream #0:0: Video: h264, yuv420p, 1280x720' >&2\n"
                                "echo '  Stream #0:1: Audio: pcm_s24le, 192000 Hz, stereo' >&2\nexit 1\n");
    fetchtest::writeScript (tools / "yt-dlp", "exit 0\n");
    auto sources = fetch::getFetchToolSources();
    const auto before = sources;
    sources.useSystemTools = false;
    sources.toolsFolder = tools.get();
    fetch::setFetchToolSources (sources);

    // The length alone is under an hour; the rate makes it too long. 3540 s * 192000 is
    // 679,680,000 samples per channel, against 3600 * 48000 = 172,800,000.
    const auto result = fetch::readVideoSound ("/nowhere/long.mkv", {});
    // The tool sources are shared by the whole process, so they are put back before anything is
    // checked.
    fetch::setFetchToolSources (before);
    EXPECT_EQ (result.error,
               "Could not read that file. long.mkv: it is longer than the hour at 48 kHz a sound may hold");
    EXPECT_EQ (runs.loadFileAsString(), "run\n"); // the probe only
}

// The converter the program runs on a file of the user's or a fetch's reads local files only: a
// playlist inside, or a web address where a path should be, reaches no server.
TEST (VideoSound, TheConverterReadsOnlyLocalFiles)
{
    if (!rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    rig::TinySite server ("127.0.0.1");
    ASSERT_TRUE (server.isListening());
    const auto at = [&] (const char* scheme, const char* path)
    { return juce::String (scheme) + "://127.0.0.1:" + juce::String (server.getPort()) + path; };
    const auto playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + at ("http", "/a.ts") + "\n#EXTINF:2,\n" +
                          at ("httpproxy", "/b.ts") + "\n#EXT-X-ENDLIST\n";
    // The server would really serve the playlist, so a converter that did reach out would be
    // counted.
    server.answer ("/list.m3u8", {200,
                                  {},
                                  juce::MemoryBlock (playlist.toRawUTF8(), playlist.getNumBytesAsUTF8()),
                                  {},
                                  "application/vnd.apple.mpegurl"});
    rig::TempFolder folder;
    const auto file = folder / "holiday.mp4";
    // ffmpeg can tell a playlist by its content, so the .mp4 name alone is no protection.
    file.replaceWithText (playlist);

    for (const auto& input : {file.getFullPathName(), at ("http", "/list.m3u8")})
        EXPECT_LE (fetch::probeVideoFile (input).duration, 0.0) << input;
    juce::String output;
    EXPECT_EQ (fetch::convertVideo (file, "mkv", folder.get(), output), "");
    // Failed reads alone would not prove the rule, as a request could be made and then fail; the
    // connection count settles it.
    EXPECT_EQ (server.getConnectionCount(), 0) << server.getRequestLines().joinIntoString ("\n");
}
