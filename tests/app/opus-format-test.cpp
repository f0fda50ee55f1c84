/*
 * Checks platform::OpusAudioFormat against independent tools as well as against itself. Files
 * written here are read by opusinfo, ffprobe and ffmpeg, and files made by opusenc and ffmpeg are
 * read by the reader, with levels, lengths and samples compared. The helpers at the top run a
 * program, make test tones, and write or open a file, and the tests chain them through a temporary
 * folder. Tests that need outside programs skip themselves when one is absent. The last two need
 * none and cover refusals, bit rates and registration.
 */
#include "app/audio-formats.h"
#include "app/shared-audio.h"
#include "platform/opus-audio-format.h"

#include "rig/sound-tools.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Gives the program's standard output and sets ok only when it started, ended in time and returned
// 0. A program that cannot start gives an empty text with ok false.
juce::String runProgram (const juce::StringArray& arguments, bool& ok)
{
    juce::ChildProcess process;
    ok = false;

    if (!process.start (arguments, juce::ChildProcess::wantStdOut))
        return {};

    // Reading comes before waiting because a child that fills its output pipe stops until someone
    // empties it. The read lasts as long as the output does, so the 60 seconds cover only the wait
    // after it.
    const auto output = process.readAllProcessOutput();
    ok = process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
    return output;
}

// A 1 kHz sine on channel c at amplitude 0.3 / (c + 1), so channels can be told apart.
juce::AudioBuffer<float> sineChannels (int channels, int length, double rate)
{
    juce::AudioBuffer<float> buffer (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (
                c, i, (float)(0.3 / (c + 1) * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate)));

    return buffer;
}

bool writeOpus (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                const juce::StringPairArray& metadata = {})
{
    platform::OpusAudioFormat format;
    // FileOutputStream opens an existing file at its end, so an old file would otherwise stay in
    // front of the new data.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (!stream->openedOk())
        return false;

    // The writer takes the stream over only if it is made, so the unique_ptr keeps hold of it
    // through the call and frees it when the result is null.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int)audio.getNumChannels(), 16, metadata, 2));

    if (writer == nullptr)
        return false;

    // The writer owns the stream from here on, and keeping it in both places would delete it
    // twice.
    stream.release();

    // Written in uneven blocks, as an export loop would.
    for (int start = 0; start < audio.getNumSamples(); start += 1000)
        if (!writer->writeFromAudioSampleBuffer (audio, start, juce::jmin (1000, audio.getNumSamples() - start)))
            return false;

    // The writer is destroyed on return, which closes the file before the caller opens it. 44100
    // samples arrive as 44 blocks of 1000 and one of 100.
    return true;
}

std::unique_ptr<juce::AudioFormatReader> openOpus (const juce::File& file)
{
    platform::OpusAudioFormat format;
    // The true flag has the format delete the stream when it gives no reader, so the raw new does
    // not leak on either path.
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (new juce::FileInputStream (file), true));
}

// The value after "label" on opusinfo's report, up to the end of that line.
juce::String infoValue (const juce::String& report, const juce::String& label)
{
    return report.fromFirstOccurrenceOf (label, false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
}
} // namespace

TEST (OpusFormat, RoundTripReadsBackWithOpusinfoFfmpegAndOurReader)
{
    if (!rig::hasProgram ("opusinfo") || !rig::hasProgram ("ffprobe") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "needs opusinfo, ffprobe and ffmpeg";

    rig::TempFolder temp;
    const auto file = temp / "round-trip.opus";
    const auto input = sineChannels (2, 44100, 44100.0);
    juce::StringPairArray metadata;
    metadata.set ("TITLE", "Round trip");
    // Opus tags are stored as KEY=value, so a key that holds "=" cannot be told from its value.
    // The writer has to leave this one out while keeping TITLE.
    metadata.set ("bad=key", "skipped");
    ASSERT_TRUE (writeOpus (file, input, 44100.0, metadata));

    bool ok = false;
    const auto report = runProgram ({"opusinfo", file.getFullPathName()}, ok);
    ASSERT_TRUE (ok) << report;
    EXPECT_EQ (infoValue (report, "Channels:"), "2");
    EXPECT_EQ (infoValue (report, "Original sample rate:"), "44100 Hz");
    EXPECT_EQ (infoValue (report, "Playback length:"), "0m:01.000s");
    EXPECT_TRUE (report.contains ("TITLE=Round trip"));
    EXPECT_FALSE (report.contains ("skipped"));

    const auto probe =
        runProgram ({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                     "stream=codec_name,channels,sample_rate", "-of", "default=nw=1", file.getFullPathName()},
                    ok);
    ASSERT_TRUE (ok);
    EXPECT_TRUE (probe.contains ("codec_name=opus"));
    EXPECT_TRUE (probe.contains ("channels=2"));
    // Opus decodes at 48 kHz whatever the input was, and 44100 Hz survives only as the original
    // rate in the header, which opusinfo reported above.
    EXPECT_TRUE (probe.contains ("sample_rate=48000"));

    // ffmpeg's own decode, as raw interleaved floats at 48 kHz.
    const auto raw = temp / "decoded.f32";
    runProgram ({"ffmpeg", "-v", "error", "-i", file.getFullPathName(), "-f", "f32le", "-c:a", "pcm_f32le",
                 raw.getFullPathName()},
                ok);
    ASSERT_TRUE (ok);
    juce::MemoryBlock decoded;
    ASSERT_TRUE (raw.loadFileAsData (decoded));
    const auto* theirs = static_cast<const float*> (decoded.getData());
    // A frame is two 4-byte floats, so 384000 bytes make 48000 frames.
    const int theirLength = (int)(decoded.getSize() / (2 * sizeof (float)));

    const auto reader = openOpus (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // One second went in as 44100 samples and comes back as 48000. Encoder delay or padding left
    // in would make the length differ.
    EXPECT_EQ (reader->lengthInSamples, 48000);
    EXPECT_EQ (reader->lengthInSamples, theirLength);

    const auto ours = readAudioShared (*reader);
    ASSERT_NE (ours, nullptr);
    ASSERT_EQ (ours->getNumSamples(), theirLength);

    // Two decoders of the same stream agree closely; the tone keeps its level per channel.
    double error = 0.0, energy = 0.0;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < theirLength; ++i)
        {
            // ffmpeg's samples are interleaved, so sample i of channel c sits at 2 * i + c, while
            // the reader's buffer keeps the channels apart.
            const double d = ours->getSample (c, i) - theirs[2 * i + c];
            error += d * d;
            energy += (double)theirs[2 * i + c] * theirs[2 * i + c];
        }

    // Below -40 dB means that the energy of the difference is under a ten-thousandth of the
    // signal's.
    EXPECT_LT (10.0 * std::log10 (error / energy), -40.0);

    // The window runs from 4800 to 43200, leaving out a tenth of a second at each end where the
    // codec's edges could shift the level. A sine's RMS is its peak times 0.7071, so about 0.212
    // and 0.106 are expected, and swapped channels miss the 0.02 tolerance.
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (ours->getRMSLevel (c, 4800, 38400), 0.3f / (float)(c + 1) * 0.7071f, 0.02f) << c;
}

TEST (OpusFormat, ReadsFromAnyPositionAndKeepsChannelCounts)
{
    if (!rig::hasProgram ("opusenc") || !rig::hasProgram ("sox"))
        GTEST_SKIP() << "needs opusenc and sox";

    rig::TempFolder temp;
    const auto wav = temp / "noise.wav";
    const auto file = temp / "noise.opus";
    bool ok = false;
    runProgram ({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "2", "pinknoise",
                 "vol", "0.3"},
                ok);
    ASSERT_TRUE (ok);
    runProgram ({"opusenc", "--quiet", wav.getFullPathName(), file.getFullPathName()}, ok);
    ASSERT_TRUE (ok);

    const auto reader = openOpus (file);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 96000);
    juce::AudioBuffer<float> whole (2, 96000);
    ASSERT_TRUE (reader->read (whole.getArrayOfWritePointers(), 2, 0, 96000));

    // Small reads one after another give exactly the samples of one long read.
    {
        // A second reader starts its decoder afresh, so nothing left over from the long read can
        // help the small ones match.
        const auto again = openOpus (file);
        ASSERT_NE (again, nullptr);
        juce::AudioBuffer<float> pieces (2, 96000);

        // 333 does not divide 96000: after 288 full reads, 96 samples remain for the last one.
        for (int start = 0; start < 96000; start += 333)
        {
            const int count = juce::jmin (333, 96000 - start);
            float* channels[] = {pieces.getWritePointer (0, start), pieces.getWritePointer (1, start)};
            ASSERT_TRUE (again->read (channels, 2, start, count)) << start;
        }

        // The comparison is exact, since consecutive reads must carry the decoder on without
        // seeking or restarting it.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 96000; ++i)
                ASSERT_EQ (pieces.getSample (c, i), whole.getSample (c, i)) << c << ", " << i;
    }

    // A seek lands where a straight read would have been: of the nearby offsets, the
    // samples match best at none (the decoder's pre-roll after a seek leaves them close).
    struct Slice
    {
        juce::int64 start;
        int length;
    };

    // The same reader serves these in turn, so the starts jump back from the end of the file, back
    // again to 1234, forward to 94000 and then to 0.
    for (const auto slice : {Slice{50000, 3000}, Slice{1234, 500}, Slice{94000, 1000}, Slice{0, 10}})
    {
        SCOPED_TRACE (slice.start);
        juce::AudioBuffer<float> part (2, slice.length);
        ASSERT_TRUE (reader->read (part.getArrayOfWritePointers(), 2, slice.start, slice.length));

        // Gives the energy of the difference between the slice and the straight read shifted by
        // lag samples, relative to the energy of the latter. 0 is a perfect match.
        const auto mismatch = [&] (int lag)
        {
            // The tiny starting energy keeps the division defined when the stretch is silent.
            double error = 0.0, energy = 1.0e-12;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < slice.length; ++i)
                {
                    const int at = juce::jlimit (0, 95999, (int)slice.start + i + lag);
                    const double expected = whole.getSample (c, at);
                    error += std::pow (part.getSample (c, i) - expected, 2.0);
                    energy += expected * expected;
                }

            return error / energy;
        };

        const double atZero = mismatch (0);
        EXPECT_LT (atZero, 1.0e-2);

        for (int lag = -8; lag <= 8; ++lag)
        {
            // Lag 0 would be compared with itself. A shift to before the first sample has nothing
            // to match, so the slice at 0 tries only the later offsets.
            if (lag == 0 || slice.start + lag < 0)
                continue;

            EXPECT_LT (atZero, mismatch (lag)) << "lag " << lag;
        }
    }

    // Past the end reads silence rather than failing.
    juce::AudioBuffer<float> tail (2, 2000);
    ASSERT_TRUE (reader->read (tail.getArrayOfWritePointers(), 2, 95000, 2000));
    // The read began at 95000, so index 1000 is position 96000, the first one past the end.
    EXPECT_EQ (tail.getMagnitude (1000, 1000), 0.0f);

    // Mono and 5.1 written by us come back with their channel counts.
    for (const int channels : {1, 6})
    {
        const auto out = temp / ("channels-" + juce::String (channels) + ".opus");
        ASSERT_TRUE (writeOpus (out, sineChannels (channels, 24000, 48000.0), 48000.0));
        const auto back = openOpus (out);
        ASSERT_NE (back, nullptr);
        EXPECT_EQ ((int)back->numChannels, channels);
        EXPECT_EQ (back->lengthInSamples, 24000);
        const auto buffer = readAudioShared (*back);
        ASSERT_NE (buffer, nullptr);

        // Channel 3 of 5.1 in WAV order is the low-frequency channel, which drops a 1 kHz tone;
        // every other channel comes back at its level.
        for (int c = 0; c < channels; ++c)
        {
            if (channels == 6 && c == 3)
                continue;
            // The tolerance scales with the level because the sixth channel is only about 0.035.
            // There 15 percent is 0.005, less than the 0.007 that separates it from the fifth, so
            // swapping the two would show.
            const float expected = 0.3f / (float)(c + 1) * 0.7071f;
            EXPECT_NEAR (buffer->getRMSLevel (c, 4800, 14400), expected, 0.15f * expected) << c;
        }
    }
}

TEST (OpusFormat, StreamsWhoseChannelsNameNoSpeakersReadAsFfmpegDecodesThem)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "opusenc"}))
        GTEST_SKIP() << "needs ffmpeg, ffprobe and opusenc";

    // Mapping families 255 (no speakers) and 2 (ambisonics) alone, and 255 as the second link of
    // a chained stream: each link's channels as ffmpeg decodes that link alone, in their order.
    rig::TempFolder temp;
    // Writes a tone as WAV and encodes it: family "1" goes through opusenc, and the others through
    // ffmpeg, which is told the mapping family. Failures use EXPECT because gtest's ASSERT macros
    // need a function that returns nothing, and this one returns the file.
    const auto encode = [&] (const char* name, int channels, const char* family)
    {
        const auto wav = temp / (juce::String (name) + ".wav"), opus = temp / (juce::String (name) + ".opus");
        juce::WavAudioFormat wavFormat;
        {
            // The inner block destroys the writer, so the WAV is complete before an encoder opens
            // it.
            std::unique_ptr<juce::AudioFormatWriter> writer (wavFormat.createWriterFor (
                new juce::FileOutputStream (wav), 48000.0, (unsigned int)channels, 16, {}, 0));
            EXPECT_NE (writer, nullptr);
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (sineChannels (channels, 48000, 48000.0), 0, 48000);
        }
        const bool made = juce::String (family) == "1"
                              ? rig::runsOk ({"opusenc", "--quiet", wav.getFullPathName(), opus.getFullPathName()})
                              : rig::runsOk ({"ffmpeg", "-v", "error", "-i", wav.getFullPathName(), "-c:a", "libopus",
                                              "-mapping_family", family, opus.getFullPathName()});
        EXPECT_TRUE (made) << name;
        return opus;
    };
    const auto speakerless = encode ("speakerless", 2, "255"), ambisonic = encode ("ambisonic", 4, "2"),
               plain = encode ("plain", 2, "1");
    juce::MemoryBlock joined;
    // An Ogg chain is whole streams laid end to end, so joining the bytes of the two files is
    // enough to make one.
    for (const auto& link : {plain, speakerless})
        link.loadFileAsData (joined); // appends
    const auto chained = temp / "chained.opus";
    chained.replaceWithData (joined.getData(), joined.getSize());

    struct Case
    {
        juce::File file;
        std::vector<juce::File> links; // the files of its links, one after another
    };
    for (const auto& c :
         {Case{speakerless, {speakerless}}, Case{ambisonic, {ambisonic}}, Case{chained, {plain, speakerless}}})
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto reader = openOpus (c.file);
        ASSERT_NE (reader, nullptr);
        const auto ours = readAudioShared (*reader);
        ASSERT_NE (ours, nullptr);
        int at = 0;
        for (const auto& link : c.links)
        {
            // Each link is decoded alone and compared from where the previous one ended, so at is
            // both the offset and the running total.
            const auto theirs = rig::decodeWithFfmpeg (link).audio;
            ASSERT_EQ ((int)reader->numChannels, theirs.getNumChannels());
            ASSERT_GE (ours->getNumSamples(), at + theirs.getNumSamples());
            float most = 0.0f;
            for (int ch = 0; ch < theirs.getNumChannels(); ++ch)
                for (int i = 0; i < theirs.getNumSamples(); ++i)
                    most = juce::jmax (most, std::abs (ours->getSample (ch, at + i) - theirs.getSample (ch, i)));
            // The bound is on the largest single difference, so two channels in the wrong order
            // cannot hide in an average.
            EXPECT_LE (most, 2.0e-4f) << link.getFileName();
            at += theirs.getNumSamples();
        }
        // The links must account for the whole length, with no gap or leftover samples at a join.
        EXPECT_EQ (ours->getNumSamples(), at);
    }
}

TEST (OpusFormat, RefusesWhatItCannotHandle)
{
    platform::OpusAudioFormat format;

    // Not Opus: no reader, and the stream stays the caller's when asked.
    juce::MemoryBlock notOpus;
    {
        // The block ends the output stream, which trims notOpus to the bytes written before it is
        // read.
        juce::MemoryOutputStream out (notOpus, false);
        out.writeRepeatedByte (0x4f, 4000);
    }
    auto* stream = new juce::MemoryInputStream (notOpus, false);
    EXPECT_EQ (format.createReaderFor (stream, false), nullptr);
    // Using the stream after the refusal shows that it was left alive. The caller still owns it
    // and deletes it below.
    EXPECT_GE (stream->getTotalLength(), 4000);
    delete stream;
    EXPECT_EQ (format.createReaderFor (new juce::MemoryInputStream (notOpus, false), true), nullptr);

    // Writers: 1 to 8 channels at a listed rate.
    struct Case
    {
        double rate;
        unsigned int channels;
    };

    for (const auto c : {Case{48000.0, 0}, Case{48000.0, 9}, Case{88200.0, 2}, Case{44100.5, 2}})
    {
        juce::MemoryOutputStream out;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (&out, c.rate, c.channels, 16, {}, 0));
        EXPECT_EQ (writer, nullptr) << c.rate << " Hz, " << c.channels << " channels";
    }

    // Valid indices run from 0 to 10, and one outside them, such as -1 or 99, gives 128000 rather
    // than the nearest end.
    EXPECT_EQ (platform::OpusAudioFormat::bitRateForQualityOption (0), 32000);
    EXPECT_EQ (platform::OpusAudioFormat::bitRateForQualityOption (10), 320000);
    EXPECT_EQ (platform::OpusAudioFormat::bitRateForQualityOption (-1), 128000);
    EXPECT_EQ (platform::OpusAudioFormat::bitRateForQualityOption (99), 128000);
    EXPECT_EQ (format.getQualityOptions().size(), 11);
    EXPECT_EQ (format.getQualityOptions()[10], "320 kbps");
}

TEST (OpusFormat, EveryFormatIsRegisteredOnce)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    const int count = formats.getNumKnownFormats();
    EXPECT_EQ (count, 6);

    // Seven extensions meet six formats because .aiff and .aif belong to the same one.
    for (auto* extension : {".wav", ".aiff", ".aif", ".flac", ".ogg", ".mp3", ".opus"})
        EXPECT_NE (formats.findFormatForFileExtension (extension), nullptr) << extension;

    EXPECT_NE (dynamic_cast<platform::OpusAudioFormat*> (formats.findFormatForFileExtension (".opus")), nullptr);
    EXPECT_NE (dynamic_cast<juce::WavAudioFormat*> (formats.getDefaultFormat()), nullptr);

    // Registering again on the same manager must leave the count alone, so callers need not track
    // whether it was done.
    registerAudioFormats (formats);
    EXPECT_EQ (formats.getNumKnownFormats(), count);
}
