#include "platform/lame-mp3-writer.h"

#include "rig/ffprobe-entry.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The samples per channel ffmpeg decodes from the file (as 32-bit floats, one channel).
juce::int64 decodedSamples (const juce::File& file, const juce::File& raw)
{
    juce::ChildProcess process;
    if (!process.start (juce::StringArray{"ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-f", "f32le",
                                          "-ac", "1", raw.getFullPathName()}))
        return -1;
    process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    return process.getExitCode() == 0 ? raw.getSize() / 4 : -1;
}
} // namespace

// The Info frame at the start carries the encoder delay and padding: ffprobe starts the
// stream after the delay, and a decoder gives back exactly the clip's samples, not the
// whole frames around them. (ffprobe 5.1's duration field still counts whole frames, also
// for files that the lame tool writes.)
TEST (LameMp3Writer, InfoFrameGivesTheExactLength)
{
    if (!rig::hasProgram ("ffprobe") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
    rig::TempFolder folder;
    for (auto [rate, channels, seconds] : {std::tuple{44100.0, 2, 1.5}, {48000.0, 1, 1.5}, {22050.0, 2, 0.25}})
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (channels) + " channels");
        const int frames = (int)std::lround (rate * seconds);
        juce::AudioBuffer<float> audio (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio.setSample (c, i,
                                 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
        const auto file = folder / ("clip-" + juce::String ((int)rate) + ".mp3");
        juce::String error;
        {
            juce::FileOutputStream stream (file);
            ASSERT_TRUE (stream.openedOk());
            ASSERT_TRUE (platform::encodeMp3 (stream, audio, rate, error)) << error;
        }

        EXPECT_NEAR (probeEntry (file, "format=start_time").getDoubleValue(), 1105.0 / rate, 0.5 / rate)
            << probeEntry (file, "format=start_time");
        EXPECT_EQ (decodedSamples (file, folder / "decoded.raw"), frames);
        EXPECT_EQ (probeEntry (file, "stream=sample_rate").getIntValue(), (int)rate);
        EXPECT_EQ (probeEntry (file, "stream=channels").getIntValue(), channels);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto* start = static_cast<const char*> (bytes.getData());
        const char* info = "Info";
        EXPECT_NE (std::search (start, start + 200, info, info + 4), start + 200);
    }
}
