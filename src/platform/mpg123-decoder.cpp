#include "platform/mpg123-decoder.h"

#include "platform/large-pages.h"
#include "platform/mpg123-handle.h"
#include "platform/mpg123-tail.h"

#include <climits>
#include <memory>
#include <vector>

namespace platform
{
namespace
{
bool fail (juce::String& failure, const juce::String& reason)
{
    failure = reason;
    return false;
}

// A buffer not yet touched, on huge pages where the kernel has them, so filling it faults
// a few times rather than once per 4 KiB.
juce::AudioBuffer<float> freshBuffer (int channels, juce::int64 samples)
{
    juce::AudioBuffer<float> b (channels, (int)samples);
    adviseLargePages (b.getWritePointer (0), (size_t)channels * (size_t)samples * sizeof (float));
    return b;
}

// Grows the planar buffer (keeping the first `kept` samples) to hold `needed` samples.
void makeRoom (juce::AudioBuffer<float>& out, int kept, juce::int64 needed, juce::int64 cap)
{
    const auto grown = juce::jmin (cap, juce::jmax (needed, 2 * (juce::int64)out.getNumSamples()));
    auto bigger = freshBuffer (out.getNumChannels(), grown);
    for (int c = 0; c < out.getNumChannels(); ++c)
        bigger.copyFrom (c, 0, out, c, 0, kept);
    out = std::move (bigger);
}
} // namespace

Mpg123Handle makeFloatMp3Decoder()
{
    int error = MPG123_OK;
    Mpg123Handle h (mpg123_new (nullptr, &error));
    if (h == nullptr)
        return {};
    mpg123_param (h.get(), MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0.0);
    // Past damage of any length to the next frame, as ffmpeg goes on: by default the decoder
    // gives up after 1 KiB without a frame header and ends the sound there.
    mpg123_param (h.get(), MPG123_RESYNC_LIMIT, -1, 0.0);
    mpg123_format_none (h.get());
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates (&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        if (mpg123_format (h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return {};
    return h;
}

bool decodeMp3Pieces (const void* bytes, size_t numBytes, int maxChannels, juce::int64 maxSamples,
                      const Mp3Pieces& pieces, double& sampleRate, juce::String& failure, juce::int64 maxBytes)
{
    failure.clear();
    if (bytes == nullptr || numBytes < 4 || maxChannels < 1 || maxSamples < 1)
        return fail (failure, "no MPEG audio");

    auto h = makeFloatMp3Decoder();
    if (h == nullptr)
        return fail (failure, "the MP3 decoder could not start");

    if (mpg123_open_feed (h.get()) != MPG123_OK)
        return fail (failure, "the MP3 decoder could not start");
    // libmpg123 takes a Xing or Info frame as the header it is; a VBRI frame it would decode as a
    // frame of silence, so the stream is given from the frame after it.
    const auto tags = (size_t)id3v2TagsLength (bytes, numBytes);
    if (const auto vbri = readVbriFrame (static_cast<const unsigned char*> (bytes) + tags,
                                         juce::jmin (numBytes - tags, (size_t)8192));
        vbri.bytes > 0)
    {
        const auto skip = tags + (size_t)vbri.bytes;
        if (skip + 4 > numBytes)
            return fail (failure, "no MPEG audio");
        bytes = static_cast<const unsigned char*> (bytes) + skip;
        numBytes -= skip;
    }
    // With the size known the decoder can tell the length from the bit rate when the stream
    // has no frame count.
    mpg123_set_filesize (h.get(), (off_t)numBytes);
    // The whole file at once, so the decoder never asks for more; a cut stream's last frame
    // with zeros for the bytes the cut took, so that what is there of it is decoded, as ffmpeg does.
    const auto tail = juce::jmin (numBytes, (size_t)mpegTailBytes);
    const auto shortfall = mpegTailShortfall (static_cast<const unsigned char*> (bytes) + numBytes - tail, tail);
    const std::vector<unsigned char> zeros ((size_t)shortfall, 0);
    if (mpg123_feed (h.get(), static_cast<const unsigned char*> (bytes), numBytes) != MPG123_OK ||
        (shortfall > 0 && mpg123_feed (h.get(), zeros.data(), zeros.size()) != MPG123_OK))
        return fail (failure, "the MP3 decoder could not take the bytes");

    std::vector<float> block (1152 * 2 * 8);
    long rate = 0;
    int channels = 0, encoding = 0;
    juce::int64 done = 0;
    auto cap = juce::jmin (maxSamples, (juce::int64)INT_MAX);

    for (;;)
    {
        size_t got = 0;
        const int r =
            mpg123_read (h.get(), reinterpret_cast<unsigned char*> (block.data()), block.size() * sizeof (float), &got);
        if (r == MPG123_NEW_FORMAT)
        {
            long newRate = 0;
            int newChannels = 0;
            mpg123_getformat (h.get(), &newRate, &newChannels, &encoding);
            if (channels != 0 && (newRate != rate || newChannels != channels))
                return fail (failure, "the MP3 changes its format part-way");
            if (newRate <= 0 || newChannels < 1 || encoding != MPG123_ENC_FLOAT_32)
                return fail (failure, "no MPEG audio");
            const bool first = channels == 0;
            rate = newRate;
            channels = newChannels;
            // The frame count of the stream's Info frame gives the length.
            const auto length = (juce::int64)mpg123_length (h.get());
            const int kept = juce::jmin (channels, maxChannels);
            cap = juce::jmin (cap, juce::jmax ((juce::int64)0, maxBytes) / ((juce::int64)sizeof (float) * kept));
            if (length > cap || cap < 1)
                return fail (failure, "the sound is longer than can be read");
            if (first && pieces.onFormat &&
                !pieces.onFormat (rate, channels, kept, juce::jmax ((juce::int64)0, length)))
                return false;
            continue;
        }
        if (got > 0 && channels > 0)
        {
            const int frames = (int)(got / sizeof (float) / (size_t)channels);
            if (done + frames > cap)
                return fail (failure, "the sound is longer than can be read");
            if (pieces.onSamples && !pieces.onSamples (block.data(), frames))
                return false;
            done += frames;
        }
        if (r == MPG123_OK)
            continue;
        // The end of the bytes (the decoder wants more), the track's end, or a cut: what came
        // before stays.
        break;
    }

    if (done < 1 || channels < 1)
        return fail (failure, "no MPEG audio");
    sampleRate = (double)rate;
    return true;
}

bool decodeMp3 (const void* bytes, size_t numBytes, int maxChannels, juce::int64 maxSamples,
                juce::AudioBuffer<float>& out, double& sampleRate, juce::String& failure, juce::int64 maxBytes)
{
    int done = 0, streamChannels = 0;
    juce::int64 cap = 0;
    Mp3Pieces pieces;
    pieces.onFormat = [&] (long, int channels, int kept, juce::int64 length)
    {
        streamChannels = channels;
        cap = juce::jmin (juce::jmin (maxSamples, (juce::int64)INT_MAX),
                          juce::jmax ((juce::int64)0, maxBytes) / ((juce::int64)sizeof (float) * kept));
        // A stream without a frame count starts from its size at the lowest bit rate's worth and grows.
        const auto first =
            length > 0 ? length + length / 32 + 1152 : juce::jmin ((juce::int64)numBytes, (juce::int64)1 << 22);
        if (out.getNumSamples() == 0)
            out = freshBuffer (kept, juce::jmin (cap, first));
        return true;
    };
    pieces.onSamples = [&] (const float* in, int frames)
    {
        if (done + frames > out.getNumSamples())
            makeRoom (out, done, (juce::int64)done + frames, cap);
        if (streamChannels == 2 && out.getNumChannels() == 2)
        {
            float* left = out.getWritePointer (0, done);
            float* right = out.getWritePointer (1, done);
            for (int i = 0; i < frames; ++i)
            {
                left[i] = in[2 * i];
                right[i] = in[2 * i + 1];
            }
        }
        else
            for (int c = 0; c < out.getNumChannels(); ++c)
            {
                float* dest = out.getWritePointer (c, done);
                for (int i = 0; i < frames; ++i)
                    dest[i] = in[i * streamChannels + c];
            }
        done += frames;
        return true;
    };
    if (!decodeMp3Pieces (bytes, numBytes, maxChannels, maxSamples, pieces, sampleRate, failure, maxBytes))
        return false;
    out.setSize (out.getNumChannels(), done, true, false, true);
    return true;
}
} // namespace platform
