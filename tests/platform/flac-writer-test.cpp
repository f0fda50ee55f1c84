#include "platform/flac-writer.h"
#include "platform/lame-mp3-writer.h"
#include "platform/md5.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
// Runs a program to its end; true when it exited with 0.
bool runTool (const juce::StringArray& args)
{
    juce::ChildProcess child;
    if (!child.start (args, juce::ChildProcess::wantStdErr))
        return false;
    child.readAllProcessOutput();
    return child.waitForProcessToFinish (60000) && child.getExitCode() == 0;
}

// Integers at the depth: a sweep, a second tone on the right and a little noise, so that
// every level and the stereo coding make a difference to the size.
std::vector<int> makeSteps (int channels, int frames, int bits, juce::int64 seed)
{
    juce::Random random (seed);
    const double top = std::ldexp (1.0, bits - 1) - 1.0;
    std::vector<int> steps ((size_t)channels * (size_t)frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double t = i / 44100.0;
            const double x = 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 200.0 * t) * t) +
                             (c == 1 ? 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t) : 0.0) +
                             0.02 * (random.nextDouble() - 0.5);
            steps[(size_t)i * (size_t)channels + (size_t)c] = (int)std::lround (x * top);
        }
    return steps;
}

juce::AudioBuffer<float> toFloat (const std::vector<int>& steps, int channels, int bits)
{
    const int frames = (int)(steps.size() / (size_t)channels);
    const float scale = 1.0f / (float)std::ldexp (1.0, bits - 1);
    juce::AudioBuffer<float> audio (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, (float)steps[(size_t)i * (size_t)channels + (size_t)c] * scale);
    return audio;
}

// Little-endian signed integers as the flac tool reads and writes them raw.
void writeRaw (const juce::File& file, const std::vector<int>& steps, int bits)
{
    juce::MemoryOutputStream out;
    for (int s : steps)
        for (int b = 0; b < bits / 8; ++b)
            out.writeByte ((char)((s >> (8 * b)) & 0xff));
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

std::vector<int> readRaw (const juce::File& file, int bits)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const int width = bits / 8;
    const auto* p = static_cast<const unsigned char*> (bytes.getData());
    std::vector<int> steps (bytes.getSize() / (size_t)width);
    for (size_t i = 0; i < steps.size(); ++i)
    {
        juce::uint32 v = 0;
        for (int b = 0; b < width; ++b)
            v |= (juce::uint32)p[i * (size_t)width + (size_t)b] << (8 * b);
        const int shift = 32 - bits;
        steps[i] = (int)(v << shift) >> shift;
    }
    return steps;
}

juce::StringArray rawFormat (int channels, int bits, int rate)
{
    return {"--force-raw-format",
            "--endian=little",
            "--sign=signed",
            "--channels=" + juce::String (channels),
            "--bps=" + juce::String (bits),
            "--sample-rate=" + juce::String (rate)};
}

// A stream into memory that refuses every write after its first limit bytes.
class FailingStream final : public juce::OutputStream
{
public:
    explicit FailingStream (size_t limitToUse) : limit (limitToUse) {}
    void flush() override {}
    bool setPosition (juce::int64 p) override { return inner.setPosition (p); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool write (const void* data, size_t size) override
    {
        if (inner.getDataSize() + size > limit)
            return false;
        return inner.write (data, size);
    }

private:
    juce::MemoryOutputStream inner;
    size_t limit;
};

// A stream that runs out of memory once it holds 20000 bytes.
class ThrowingStream final : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition (juce::int64) override { return true; }
    juce::int64 getPosition() override { return position; }
    bool write (const void*, size_t size) override
    {
        if (position + (juce::int64)size > 20000)
            throw std::bad_alloc();
        position += (juce::int64)size;
        return true;
    }

private:
    juce::int64 position = 0;
};
} // namespace

// What the flac tool decodes is exactly the integers we gave, and the file is the size the
// tool itself writes at the same level: the level is the one asked for, stereo coding and all.
TEST (FlacWriter, DecodesExactlyAndMatchesTheFlacToolAtEachLevel)
{
    if (!rig::hasProgram ("flac"))
        GTEST_SKIP() << "flac is not installed";
    rig::TempFolder folder;
    struct Case
    {
        int level, channels, bits, rate, frames, blockFrames, queuedBlocks;
    };
    // The small blocks with a short queue make the worker and the filler wait on each other.
    for (const auto& k : {Case{0, 2, 16, 44100, 441000, 65536, 3}, Case{5, 2, 16, 44100, 441000, 65536, 3},
                          Case{8, 2, 16, 44100, 441000, 65536, 3}, Case{5, 2, 24, 48000, 100003, 1000, 2},
                          Case{5, 1, 16, 22050, 50000, 777, 2}})
    {
        SCOPED_TRACE ("level " + juce::String (k.level) + ", " + juce::String (k.channels) + " channels, " +
                      juce::String (k.bits) + " bits, blocks of " + juce::String (k.blockFrames));
        const auto steps = makeSteps (k.channels, k.frames, k.bits, 7 + k.level);
        const auto ours = folder / "ours.flac";
        {
            juce::FileOutputStream out (ours);
            ASSERT_TRUE (out.openedOk());
            out.setPosition (0);
            out.truncate();
            platform::EncodeOptions options;
            options.blockFrames = k.blockFrames;
            options.queuedBlocks = k.queuedBlocks;
            juce::String error;
            ASSERT_TRUE (platform::encodeFlac (out, toFloat (steps, k.channels, k.bits), k.rate, k.bits, k.level, error,
                                               options))
                << error;
        }

        // flac -t checks the stream header's checksum of the samples as well.
        EXPECT_TRUE (runTool ({"flac", "-t", "-s", ours.getFullPathName()}));
        auto decode = juce::StringArray{"flac",
                                        "-d",
                                        "-s",
                                        "-f",
                                        "--force-raw-format",
                                        "--endian=little",
                                        "--sign=signed",
                                        ours.getFullPathName(),
                                        "-o",
                                        (folder / "decoded.raw").getFullPathName()};
        ASSERT_TRUE (runTool (decode));
        EXPECT_TRUE (readRaw (folder / "decoded.raw", k.bits) == steps) << "the decoded samples differ";

        writeRaw (folder / "in.raw", steps, k.bits);
        auto encode =
            juce::StringArray{"flac", "-" + juce::String (k.level), "-s", "-f", "--no-padding", "--no-seektable"};
        encode.addArray (rawFormat (k.channels, k.bits, k.rate));
        encode.addArray ({(folder / "in.raw").getFullPathName(), "-o", (folder / "tool.flac").getFullPathName()});
        ASSERT_TRUE (runTool (encode));
        // The header's checksum of the samples is the one the tool takes of the same samples.
        const auto md5Of = [] (const juce::File& f)
        {
            juce::ChildProcess metaflac;
            return metaflac.start (juce::StringArray{"metaflac", "--show-md5sum", f.getFullPathName()})
                       ? metaflac.readAllProcessOutput().trim()
                       : juce::String();
        };
        const auto toolMd5 = md5Of (folder / "tool.flac");
        EXPECT_EQ (toolMd5.length(), 32) << toolMd5;
        EXPECT_NE (toolMd5, juce::String::repeatedString ("0", 32));
        EXPECT_EQ (md5Of (ours), toolMd5);

        const auto ourSize = ours.getSize(), toolSize = (folder / "tool.flac").getSize();
        EXPECT_NEAR ((double)ourSize, (double)toolSize, 64.0) << ourSize << " bytes against the tool's " << toolSize;
    }
}

// The integers each sample becomes: rounded half away from zero, clipped, and silence for
// what is not a number; the same wherever in a block the sample falls (the conversion takes
// several samples at once and the block's last few one at a time).
TEST (FlacWriter, SamplesRoundAndClipAtTheDepth)
{
    const float step16 = 1.0f / 32768.0f, step24 = 1.0f / 8388608.0f;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const auto expected = [] (float in, int bits)
    {
        const double scale = std::ldexp (1.0, bits - 1);
        return in != in ? 0 : (int)std::clamp (std::round ((double)in * scale), -scale, scale - 1.0);
    };
    struct Case
    {
        float in;
        int bits, out;
    };
    const std::vector<Case> cases{Case{0.5f * step16, 16, 1},
                                  Case{-0.5f * step16, 16, -1},
                                  Case{0.4999f * step16, 16, 0},
                                  Case{1.5f * step16, 16, 2},
                                  Case{-2.5f * step16, 16, -3},
                                  Case{1.0f, 16, 32767},
                                  Case{-1.0f, 16, -32768},
                                  Case{3.0f, 16, 32767},
                                  Case{-3.0f, 16, -32768},
                                  Case{inf, 16, 32767},
                                  Case{-inf, 24, -8388608},
                                  Case{nan, 16, 0},
                                  Case{1.0f, 24, 8388607},
                                  Case{0.5f * step24, 24, 1},
                                  Case{1234.0f * step24, 24, 1234},
                                  Case{-0.0f, 24, 0},
                                  Case{std::nextafter (0.5f, 0.0f) * step16, 16, 0},
                                  Case{std::nextafter (32766.5f, 0.0f) * step16, 16, 32766},
                                  Case{32766.5f * step16, 16, 32767},
                                  Case{-8388607.5f * step24, 24, -8388608}};
    for (const auto& k : cases)
        for (int at = 0; at < 6; ++at)
        {
            SCOPED_TRACE (juce::String (k.in, 10) + " at " + juce::String (k.bits) + " bits, frame " +
                          juce::String (at));
            juce::AudioBuffer<float> audio (2, 6);
            audio.clear();
            audio.setSample (0, at, k.in);
            audio.setSample (1, at, -k.in);
            std::vector<int> out (12, 99);
            platform::interleaveAtDepth (audio, 0, 6, k.bits, out.data());
            EXPECT_EQ (out[(size_t)(2 * at)], k.out);
            EXPECT_EQ (out[(size_t)(2 * at + 1)], expected (-k.in, k.bits));
        }

    // Every kind of float (any bit pattern: huge, tiny, not a number) and many near a half step.
    juce::Random random (65);
    juce::AudioBuffer<float> audio (2, 1 << 16);
    for (const int bits : {16, 24})
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                float v;
                if (i % 3 == 0)
                {
                    const auto pattern = (std::uint32_t)random.nextInt();
                    std::memcpy (&v, &pattern, sizeof (v));
                }
                else if (i % 3 == 1)
                    v = (random.nextFloat() * 2.2f - 1.1f);
                else
                    v = (float)(((double)(random.nextInt (1 << (bits - 1))) - 0.5 * (1 << (bits - 1)) + 0.5) /
                                std::ldexp (1.0, bits - 1));
                if (random.nextBool())
                    v = std::nextafter (v, random.nextBool() ? inf : -inf);
                audio.setSample (c, i, v);
            }
        std::vector<int> out ((size_t)audio.getNumSamples() * 2);
        platform::interleaveAtDepth (audio, 1, audio.getNumSamples() - 1, bits, out.data());
        int wrong = 0;
        for (int i = 1; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                if (const auto want = expected (audio.getSample (c, i), bits);
                    out[(size_t)(2 * (i - 1) + c)] != want && ++wrong <= 5)
                    ADD_FAILURE() << audio.getSample (c, i) << " at " << bits << " bits gave "
                                  << out[(size_t)(2 * (i - 1) + c)] << ", not " << want;
        EXPECT_EQ (wrong, 0);
    }
}

// A stream that fails part-way ends both encoders with their sentence, whether the failure
// comes back from the encoding thread or not, and a stop between blocks ends them too.
TEST (Encoders, WriteFailuresAndStopsEndTheEncode)
{
    const auto audio = toFloat (makeSteps (2, 200000, 16, 3), 2, 16);
    for (bool threaded : {true, false})
    {
        SCOPED_TRACE (threaded ? "threaded" : "inline");
        platform::EncodeOptions small;
        small.blockFrames = 2048;
        small.queuedBlocks = 2;
        small.threaded = threaded;
        juce::String error;
        FailingStream flacOut (20000);
        EXPECT_FALSE (platform::encodeFlac (flacOut, audio, 44100.0, 16, 5, error, small));
        EXPECT_EQ (error, "Could not write the FLAC samples");
        error.clear();
        FailingStream mp3Out (20000);
        EXPECT_FALSE (platform::encodeMp3 (mp3Out, audio, 44100.0, error, small));
        EXPECT_EQ (error, "Could not write MP3 samples");

        // Running out of memory on the encoding thread reaches the caller as it would have on
        // its own thread (FLAC's stream is written from inside libFLAC, which takes it as a
        // failed write).
        ThrowingStream throwingMp3, throwingFlac;
        EXPECT_THROW (platform::encodeMp3 (throwingMp3, audio, 44100.0, error, small), std::bad_alloc);
        error.clear();
        EXPECT_FALSE (platform::encodeFlac (throwingFlac, audio, 44100.0, 16, 5, error, small));
        EXPECT_EQ (error, "Could not write the FLAC samples");

        int asked = 0;
        small.shouldStop = [&asked] { return ++asked > 5; };
        juce::MemoryOutputStream memory;
        error.clear();
        EXPECT_FALSE (platform::encodeFlac (memory, audio, 44100.0, 16, 5, error, small));
        EXPECT_EQ (error, "The export was stopped");
        EXPECT_EQ (asked, 6);
        asked = 0;
        error.clear();
        EXPECT_FALSE (platform::encodeMp3 (memory, audio, 44100.0, error, small));
        EXPECT_EQ (error, "The export was stopped");
    }
}

// LAME fed large blocks from another thread writes the very bytes it wrote when it was fed
// 4096 frames at a time on the caller's thread.
TEST (LameMp3Writer, BytesDoNotDependOnTheBlocksOrTheThread)
{
    juce::AudioBuffer<float> audio = toFloat (makeSteps (2, 5 * 44100 + 123, 16, 11), 2, 16);
    const auto encode = [&audio] (int blockFrames, int queued, bool threaded)
    {
        platform::EncodeOptions options;
        options.blockFrames = blockFrames;
        options.queuedBlocks = queued;
        options.threaded = threaded;
        juce::MemoryOutputStream out;
        juce::String error;
        EXPECT_TRUE (platform::encodeMp3 (out, audio, 44100.0, error, options)) << error;
        return out.getMemoryBlock();
    };
    const auto reference = encode (4096, 1, false);
    ASSERT_GT (reference.getSize(), 100000u);
    EXPECT_TRUE (encode (65536, 3, true) == reference);
    EXPECT_TRUE (encode (1000, 2, true) == reference);
}

// A long sound goes to two encoders at once where its frames stand alone; the stream is the one
// a single encoder writes, to the byte: frame numbers, checksums, the header's frame sizes and
// the samples' checksum. At the levels whose stereo decision runs from frame to frame, and for
// short sounds, one encoder writes it as before.
TEST (FlacWriter, SeveralEncodersWriteTheBytesOfOne)
{
    struct Case
    {
        int level, channels, bits, frames, blockFrames;
    };
    for (const auto& k : {Case{5, 2, 16, 44100 * 20 + 333, 65536}, Case{8, 2, 24, 48000 * 9 + 1, 16384},
                          Case{0, 1, 16, 44100 * 12, 1152 * 40}, Case{4, 2, 16, 44100 * 8 + 7, 65536},
                          Case{5, 3, 16, 300000, 8192}, Case{5, 2, 16, 4096 * 16 * 9 + 4095, 4096 * 16}})
    {
        SCOPED_TRACE ("level " + juce::String (k.level) + ", " + juce::String (k.channels) + " channels, " +
                      juce::String (k.bits) + " bits, " + juce::String (k.frames) + " frames");
        const auto audio = toFloat (makeSteps (k.channels, k.frames, k.bits, k.frames), k.channels, k.bits);
        const auto encode = [&] (bool threaded, int encoders)
        {
            platform::EncodeOptions options;
            options.blockFrames = k.blockFrames;
            options.threaded = threaded;
            options.encoders = encoders;
            juce::MemoryOutputStream out;
            juce::String error;
            EXPECT_TRUE (
                platform::encodeFlac (out, audio, 44100.0, k.bits, k.level, error, options, {{"TITLE", "Both"}}))
                << error;
            return out.getMemoryBlock();
        };
        const auto one = encode (false, 1);
        ASSERT_GT (one.getSize(), 10000u);
        for (const int encoders : {2, 3, 4})
        {
            const auto several = encode (true, encoders);
            ASSERT_EQ (several.getSize(), one.getSize()) << encoders << " encoders";
            EXPECT_TRUE (several == one) << "the streams of " << encoders << " encoders differ";
        }
    }
}

// The digest, whatever pieces the bytes come in, is the one md5sum gives.
TEST (Md5, MatchesMd5sumForEveryLengthAroundTheBlock)
{
    if (!rig::hasProgram ("md5sum"))
        GTEST_SKIP() << "md5sum is not installed";
    rig::TempFolder folder;
    juce::Random random (5);
    for (const size_t length : {(size_t)0, (size_t)1, (size_t)55, (size_t)56, (size_t)63, (size_t)64, (size_t)65,
                                (size_t)127, (size_t)1000, (size_t)100003})
    {
        SCOPED_TRACE (length);
        std::vector<std::uint8_t> bytes (length);
        for (auto& b : bytes)
            b = (std::uint8_t)random.nextInt (256);
        const auto file = folder / "bytes.bin";
        file.deleteFile();
        ASSERT_TRUE (file.create() && (length == 0 || file.replaceWithData (bytes.data(), bytes.size())));
        juce::ChildProcess md5sum;
        ASSERT_TRUE (md5sum.start (juce::StringArray{"md5sum", file.getFullPathName()}));
        const auto expected = md5sum.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false);

        platform::Md5 md5;
        for (size_t at = 0, piece = 1; at < length; at += piece, piece = piece * 3 % 97 + 1)
            md5.add (bytes.data() + at, std::min (piece, length - at));
        const auto digest = md5.finish();
        EXPECT_EQ (juce::String::toHexString (digest.data(), (int)digest.size(), 0), expected);
    }
}
