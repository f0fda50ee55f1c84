#include "analysis/mp3-gapless.h"
#include "platform/mpg123-decoder.h"

#include "analysis-fixtures.h"
#include "app/audio-formats.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
struct Decoded
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
};

// ffmpeg's own decode of the file to interleaved float, its gapless trim applied.
bool ffmpegDecode (const juce::File& mp3, const juce::File& raw, int channels, juce::AudioBuffer<float>& out)
{
    if (!fixtures::run (
            {"ffmpeg", "-v", "quiet", "-y", "-i", mp3.getFullPathName(), "-f", "f32le", raw.getFullPathName()}))
        return false;
    juce::MemoryBlock bytes;
    raw.loadFileAsData (bytes);
    const int frames = (int)(bytes.getSize() / sizeof (float) / (size_t)channels);
    out.setSize (channels, frames);
    const auto* in = static_cast<const float*> (bytes.getData());
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            out.setSample (c, i, in[i * channels + c]);
    return true;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int count)
{
    float largest = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < count; ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}

// How JUCE's MP3 reader, the decoder the capture path used before, stands beside ours and ffmpeg's
// (an independent decoder) over the first `count` frames. Now and then JUCE's reader decodes one
// granule (576 samples of a channel) of noisy material wrongly, by up to 0.05, where ours and
// ffmpeg's agree to 1e-6: that is the reference's fault, so it is counted, not failed.
struct BesideJuce
{
    int samples = 0;   // compared
    int juceAlone = 0; // JUCE apart from ours and from ffmpeg's
    int oursAlone = 0; // ours apart from JUCE while JUCE agrees with ffmpeg: our fault
};

BesideJuce besideJuce (const juce::AudioBuffer<float>& ours, const juce::AudioBuffer<float>& juceDecoded,
                       const juce::AudioBuffer<float>& ffmpeg, int count)
{
    BesideJuce result;
    for (int c = 0; c < ours.getNumChannels(); ++c)
        for (int i = 0; i < count; ++i, ++result.samples)
        {
            const float j = juceDecoded.getSample (c, i);
            if (std::abs (ours.getSample (c, i) - j) <= 1e-3f)
                continue;
            if (std::abs (ffmpeg.getSample (c, i) - j) > 1e-3f)
                ++result.juceAlone;
            else
                ++result.oursAlone;
        }
    return result;
}
} // namespace

TEST (Mp3Decode, MatchesFfmpegAndJuceSampleForSample)
{
    for (const char* tool : {"sox", "lame", "ffmpeg"})
        if (!rig::hasProgram (tool))
            GTEST_SKIP() << tool << " is not installed";
    rig::TempFolder folder;

    struct Case
    {
        int rate, channels;
        const char* kbps;
    };
    for (const auto& k : {Case{44100, 2, "192"}, Case{22050, 1, "64"}, Case{48000, 2, "320"}})
    {
        SCOPED_TRACE (juce::String (k.rate) + " Hz, " + juce::String (k.channels) + " channels");
        const auto wav = folder / "in.wav", mp3 = folder / "in.mp3";
        ASSERT_TRUE (
            fixtures::run ({"sox", "-n", "-r", juce::String (k.rate), "-c", juce::String (k.channels), "-b", "16",
                            wav.getFullPathName(), "synth", "3", "sine", "220-880", "pinknoise", "gain", "-9"}));
        ASSERT_TRUE (fixtures::run ({"lame", "--quiet", "-b", k.kbps, wav.getFullPathName(), mp3.getFullPathName()}));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (mp3.loadFileAsData (bytes));

        Decoded ours;
        juce::String failure;
        ASSERT_TRUE (platform::decodeMp3 (bytes.getData(), bytes.getSize(), 8, 1 << 24, ours.audio, ours.rate, failure))
            << failure;
        EXPECT_EQ (ours.rate, (double)k.rate);
        ASSERT_EQ (ours.audio.getNumChannels(), k.channels);
        // The gapless trim gives back exactly the encoded length.
        EXPECT_EQ (ours.audio.getNumSamples(), 3 * k.rate);

        juce::AudioBuffer<float> tool;
        ASSERT_TRUE (ffmpegDecode (mp3, folder / "tool.f32", k.channels, tool));
        ASSERT_EQ (tool.getNumSamples(), ours.audio.getNumSamples());
        EXPECT_LT (largestDifference (ours.audio, tool, tool.getNumSamples()), 1e-4f);

        // The file reader the program registers gives the same samples from a stream, to the
        // float's last bit or so.
        {
            juce::AudioFormatManager formats;
            registerAudioFormats (formats);
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (mp3));
            ASSERT_NE (reader, nullptr);
            const auto read = readAudioShared (*reader);
            ASSERT_NE (read, nullptr);
            ASSERT_EQ (read->getNumSamples(), ours.audio.getNumSamples());
            EXPECT_LT (largestDifference (*read, ours.audio, read->getNumSamples()), 1.0e-6f);
        }

        // The JUCE reader with the LAME tag's trim, which the capture path used before.
        // JUCE's reader, which keeps the encoder's gap for the trim (the program reads MP3 files
        // through libmpg123, gapless already).
        juce::MP3AudioFormat juceMp3;
        std::unique_ptr<juce::AudioFormatReader> reader (
            juceMp3.createReaderFor (new juce::FileInputStream (mp3), true));
        ASSERT_NE (reader, nullptr);
        const auto juceDecoded = trimMp3Gapless (readAudioShared (*reader, readMp3SamplesPerFrame (mp3)),
                                                 bytes.getData(), juce::jmin ((size_t)65536, bytes.getSize()));
        ASSERT_NE (juceDecoded, nullptr);
        ASSERT_EQ (juceDecoded->getNumSamples(), ours.audio.getNumSamples());
        const auto beside = besideJuce (ours.audio, *juceDecoded, tool, ours.audio.getNumSamples());
        EXPECT_EQ (beside.oursAlone, 0);
        EXPECT_LT (beside.juceAlone, beside.samples / 50) << "more than a granule or two";
    }
}

TEST (Mp3Decode, WithoutALameTagNothingIsTrimmedAsBefore)
{
    for (const char* tool : {"sox", "lame", "ffmpeg"})
        if (!rig::hasProgram (tool))
            GTEST_SKIP() << tool << " is not installed";
    rig::TempFolder folder;
    const auto wav = folder / "in.wav", mp3 = folder / "in.mp3";
    ASSERT_TRUE (fixtures::run ({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "2",
                                 "sine", "220-880", "pinknoise", "gain", "-9"}));
    // -t: no Info frame, so neither decoder knows the encoder's delay.
    ASSERT_TRUE (fixtures::run ({"lame", "--quiet", "-t", wav.getFullPathName(), mp3.getFullPathName()}));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mp3.loadFileAsData (bytes));

    juce::AudioBuffer<float> ours;
    double rate = 0.0;
    juce::String failure;
    ASSERT_TRUE (platform::decodeMp3 (bytes.getData(), bytes.getSize(), 8, 1 << 24, ours, rate, failure));
    // JUCE's reader, which keeps the encoder's gap for the trim (the program reads MP3 files
    // through libmpg123, gapless already).
    juce::MP3AudioFormat juceMp3;
    std::unique_ptr<juce::AudioFormatReader> reader (juceMp3.createReaderFor (new juce::FileInputStream (mp3), true));
    ASSERT_NE (reader, nullptr);
    const auto juceDecoded = trimMp3Gapless (readAudioShared (*reader, readMp3SamplesPerFrame (mp3)), bytes.getData(),
                                             juce::jmin ((size_t)65536, bytes.getSize()));
    ASSERT_NE (juceDecoded, nullptr);
    juce::AudioBuffer<float> tool;
    ASSERT_TRUE (ffmpegDecode (mp3, folder / "tool.f32", 2, tool));
    EXPECT_GE (ours.getNumSamples(), 2 * 44100);
    EXPECT_EQ (ours.getNumSamples(), tool.getNumSamples()) << "ffmpeg trims nothing either";
    const int common = std::min ({ours.getNumSamples(), juceDecoded->getNumSamples(), tool.getNumSamples()});
    EXPECT_LE (std::abs (ours.getNumSamples() - juceDecoded->getNumSamples()), 1152);
    // The same start and alignment as both; the decoders part only in the last two frames,
    // which without a tag hold the encoder's padding.
    EXPECT_LT (largestDifference (ours, tool, common - 2 * 1152), 1e-4f);
    const auto beside = besideJuce (ours, *juceDecoded, tool, common - 2 * 1152);
    EXPECT_EQ (beside.oursAlone, 0);
    EXPECT_LT (beside.juceAlone, beside.samples / 50) << "more than a granule or two";
}

TEST (Mp3Decode, CutStreamKeepsItsStartAndNoiseIsRefused)
{
    for (const char* tool : {"sox", "lame"})
        if (!rig::hasProgram (tool))
            GTEST_SKIP() << tool << " is not installed";
    rig::TempFolder folder;
    const auto wav = folder / "in.wav", mp3 = folder / "in.mp3";
    ASSERT_TRUE (fixtures::run (
        {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "4", "sine", "440"}));
    ASSERT_TRUE (fixtures::run ({"lame", "--quiet", "-b", "128", wav.getFullPathName(), mp3.getFullPathName()}));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mp3.loadFileAsData (bytes));

    juce::AudioBuffer<float> whole, half;
    double rate = 0.0;
    juce::String failure;
    ASSERT_TRUE (platform::decodeMp3 (bytes.getData(), bytes.getSize(), 8, 1 << 24, whole, rate, failure));
    ASSERT_TRUE (platform::decodeMp3 (bytes.getData(), bytes.getSize() / 2, 8, 1 << 24, half, rate, failure));
    EXPECT_GT (half.getNumSamples(), 44100 * 3 / 2);
    EXPECT_LT (half.getNumSamples(), 44100 * 5 / 2);
    EXPECT_EQ (largestDifference (half, whole, half.getNumSamples() - 1152), 0.0f);
    // As ffmpeg decodes the cut file: the encoder's delay cut at the start, and the last frame,
    // whose end the cut took, given as far as the bytes before the cut hold it.
    if (rig::hasProgram ("ffmpeg"))
    {
        const auto cut = folder / "cut.mp3";
        cut.replaceWithData (bytes.getData(), bytes.getSize() / 2);
        juce::AudioBuffer<float> theirs;
        ASSERT_TRUE (ffmpegDecode (cut, folder / "cut.f32", 2, theirs));
        ASSERT_EQ (half.getNumSamples(), theirs.getNumSamples());
        EXPECT_LE (largestDifference (half, theirs, half.getNumSamples()), 2.0e-4f);
    }

    // More channels than asked for are left out; a length above the cap is refused.
    juce::AudioBuffer<float> mono;
    ASSERT_TRUE (platform::decodeMp3 (bytes.getData(), bytes.getSize(), 1, 1 << 24, mono, rate, failure));
    EXPECT_EQ (mono.getNumChannels(), 1);
    EXPECT_EQ (largestDifference (mono, whole, mono.getNumSamples()), 0.0f);
    juce::AudioBuffer<float> capped;
    EXPECT_FALSE (platform::decodeMp3 (bytes.getData(), bytes.getSize(), 8, 44100, capped, rate, failure));
    EXPECT_FALSE (failure.isEmpty());
    // A byte budget below what the stream's frame count says is refused before any buffer is made.
    juce::AudioBuffer<float> budgeted;
    EXPECT_FALSE (platform::decodeMp3 (bytes.getData(), bytes.getSize(), 8, 1 << 24, budgeted, rate, failure,
                                       (juce::int64)whole.getNumSamples() * whole.getNumChannels() * 4 / 2));
    EXPECT_EQ (budgeted.getNumSamples(), 0);
    ASSERT_TRUE (platform::decodeMp3 (bytes.getData(), bytes.getSize(), 8, 1 << 24, budgeted, rate, failure,
                                      (juce::int64)whole.getNumSamples() * whole.getNumChannels() * 8));
    EXPECT_EQ (budgeted.getNumSamples(), whole.getNumSamples());

    // Bytes that hold no MPEG frame.
    juce::MemoryBlock text;
    for (int i = 0; i < 4000; ++i)
        text.append ("no sound in here ", 17);
    juce::AudioBuffer<float> none;
    for (size_t size : {(size_t)0, (size_t)3, text.getSize()})
        EXPECT_FALSE (platform::decodeMp3 (text.getData(), size, 8, 1 << 24, none, rate, failure)) << size;
}
