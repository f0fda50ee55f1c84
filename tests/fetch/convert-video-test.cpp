/*
 * Converts small generated videos with fetch::convertVideo and inspects the resulting files rather
 * than trusting the returned path alone. makeVideo builds the sources with ffmpeg, streamCodecs
 * asks ffprobe what a result contains, and topLevelBoxes reads the MP4 layout directly.
 */
#include "fetch/child-process.h"
#include "fetch/fetch-tool.h"

#include "fetch-test-support.h"

#include <gtest/gtest.h>

namespace
{
bool makeVideo (const juce::File& file, const juce::StringArray& codecs, bool withSound)
{
    juce::StringArray args{"ffmpeg", "-hide_banner", "-nostdin", "-y",
                           "-f",     "lavfi",        "-i",       "testsrc=size=320x240:rate=25:duration=2"};
    if (withSound)
        args.addArray ({"-f", "lavfi", "-i", "sine=frequency=440:duration=2"});
    // ffmpeg applies options to the next file named, so the codecs must follow the inputs and come
    // right before the output path.
    args.addArray (codecs);
    args.add (file.getFullPathName());
    fetchtest::runTool (args);
    // A missing file has size 0, so a failed ffmpeg run also returns false here.
    return file.getSize() > 64;
}

juce::String streamCodecs (const juce::File& file)
{
    return fetchtest::runTool ({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                file.getFullPathName()})
        .trim()
        .replace ("\n", ",");
}

// The top-level boxes of an MP4 file, in order.
juce::StringArray topLevelBoxes (const juce::File& file)
{
    juce::StringArray names;
    juce::FileInputStream in (file);
    while (!in.isExhausted())
    {
        const auto start = in.getPosition();
        // The cast to unsigned comes first so that a size of 2 GB or more is not sign-extended
        // into a huge 64-bit value.
        juce::uint64 size = (juce::uint32)in.readIntBigEndian();
        char type[5] = {};
        if (in.read (type, 4) != 4)
            break;
        // A size of 1 means that the real size follows the type as 64 bits.
        if (size == 1)
            size = (juce::uint64)in.readInt64BigEndian();
        names.add (type);
        // Size 0 means the box runs to the end of the file; seeking by it would return to the same
        // start forever.
        if (size < 8)
            break;
        // The size counts from the start of the box, header included: a 32-byte box at 0 puts the
        // next one at 32.
        in.setPosition (start + (juce::int64)size);
    }
    return names;
}
} // namespace

TEST (ConvertVideo, AStreamCopyThatFailsIsReencodedWithTheIndexFirst)
{
    if (!rig::hasProgram ("ffmpeg") || !rig::hasProgram ("ffprobe"))
        GTEST_SKIP() << "ffmpeg is needed";
    rig::TempFolder work;
    const auto mkv = work / "in.mkv";
    ASSERT_TRUE (makeVideo (mkv, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"}, true));

    juce::String output;
    const auto converted = juce::File (fetch::convertVideo (mkv, "mp4", work.get(), output));
    ASSERT_EQ (converted, work / "converted.mp4") << output;
    // The source sound was pcm_s16le, so aac shows that it was re-encoded.
    EXPECT_EQ (streamCodecs (converted), "h264,aac");
    const auto boxes = topLevelBoxes (converted);
    ASSERT_TRUE (boxes.contains ("moov") && boxes.contains ("mdat")) << boxes.joinIntoString (" ");
    EXPECT_LT (boxes.indexOf ("moov"), boxes.indexOf ("mdat"));

    // A picture without sound converts as well (here by the stream copy).
    const auto silent = work / "silent.mkv";
    ASSERT_TRUE (makeVideo (silent, {"-c:v", "libx264", "-preset", "ultrafast"}, false));
    // The work folder still holds the first result, whose codecs are h264,aac; expecting h264
    // alone tells the new file from that one.
    const auto alone = juce::File (fetch::convertVideo (silent, "mp4", work.get(), output));
    ASSERT_TRUE (alone.existsAsFile());
    EXPECT_EQ (streamCodecs (alone), "h264");
}

TEST (ConvertVideo, UnreadableInputGivesNothingAndLeavesNoOutput)
{
    if (!rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    rig::TempFolder work;
    const auto junk = work / "junk.mkv";
    junk.replaceWithText ("not a video");
    juce::String output;
    EXPECT_EQ (fetch::convertVideo (junk, "webm", work.get(), output), "");
    EXPECT_FALSE ((work / "converted.webm").exists());
    EXPECT_TRUE (output.isNotEmpty());
}
