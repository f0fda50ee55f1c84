#include "analysis/mp3-gapless.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// The first Layer III frame header after an ID3v2 tag, with room after it for its header
// frame; -1 when there is none within 64 KiB.
juce::int64 firstFrame (const uint8_t* b, juce::int64 n)
{
    juce::int64 scan = 0;
    if (b[0] == 'I' && b[1] == 'D' && b[2] == '3')
    {
        const juce::int64 size =
            ((juce::int64) (b[6] & 0x7f) << 21) | ((b[7] & 0x7f) << 14) | ((b[8] & 0x7f) << 7) | (b[9] & 0x7f);
        scan = std::min (n, ((b[5] & 0x10) != 0 ? 20 : 10) + size);
    }

    const juce::int64 limit = std::min (scan + 65536, n);
    for (juce::int64 i = scan; i + 200 < limit; ++i)
    {
        const uint8_t b1 = b[i + 1], b2 = b[i + 2];
        if (b[i] == 0xff && b1 >= 0xe0 && (b1 & 0x18) != 0x08 && (b1 & 0x06) == 0x02 && b2 >= 0x10 && b2 <= 0xef &&
            (b2 & 0x0c) != 0x0c)
            return i;
    }
    return -1;
}

// Where the frame's Xing or Info header would stand, after its side information.
juce::int64 headerFrameAt (const uint8_t* b, juce::int64 frame)
{
    const bool mpeg1 = (b[frame + 1] & 0x18) == 0x18;
    const bool mono = (b[frame + 3] & 0xc0) == 0xc0;
    const int side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    return frame + 4 + side;
}

uint32_t bigEndian32 (const uint8_t* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}
} // namespace

namespace
{
// More than any MPEG audio stream carries, free format included (bits a second).
constexpr double maxMpegBitRate = 1.0e6;

// The header fields of an MPEG audio frame at i, or false when i holds none: any layer, any
// version, a free-format bit rate (index 0) included.
struct MpegHeader
{
    int version = 0; // 3 for MPEG-1, 2 for MPEG-2, 0 for MPEG-2.5
    int layer = 0;   // 1, 2 or 3
    int rateIndex = 0, bitRateIndex = 0, padding = 0;
    int sampleRate = 0, samplesPerFrame = 0;
};

bool mpegHeaderAt (const uint8_t* b, juce::int64 n, juce::int64 i, MpegHeader& h)
{
    if (i + 4 > n || b[i] != 0xff || (b[i + 1] & 0xe0) != 0xe0)
        return false;
    static const int sampleRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    h.version = (b[i + 1] >> 3) & 3;
    const int layerBits = (b[i + 1] >> 1) & 3;
    h.bitRateIndex = b[i + 2] >> 4;
    h.rateIndex = (b[i + 2] >> 2) & 3;
    h.padding = (b[i + 2] >> 1) & 1;
    if (h.version == 1 || layerBits == 0 || h.bitRateIndex == 15 || h.rateIndex == 3)
        return false;
    h.layer = 4 - layerBits;
    h.sampleRate = sampleRates[h.version][h.rateIndex];
    h.samplesPerFrame = h.layer == 1 ? 384 : (h.layer == 3 && h.version != 3) ? 576 : 1152;
    return true;
}

int nominalKbps (const MpegHeader& h)
{
    static const int rates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 Layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 Layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 Layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2 Layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};        // MPEG-2 Layers II, III
    const int row = h.version == 3 ? h.layer - 1 : h.layer == 1 ? 3 : 4;
    return rates[row][h.bitRateIndex];
}

// The first frame header whose next frame follows where its length says (or, at a free-format
// rate, a frame of the same header somewhere after it), from the start of the bytes.
juce::int64 firstMpegFrame (const uint8_t* b, juce::int64 n, MpegHeader& h)
{
    const juce::int64 limit = std::min (n, (juce::int64)65536);
    for (juce::int64 i = 0; i + 4 <= limit; ++i)
    {
        if (!mpegHeaderAt (b, n, i, h) || h.sampleRate == 0)
            continue;
        if (h.bitRateIndex == 0)
            return i;
        const int slot = h.layer == 1 ? 4 : 1;
        const auto length =
            (juce::int64) (h.samplesPerFrame / 8 / slot) * nominalKbps (h) * 1000 / h.sampleRate * slot +
            h.padding * slot;
        MpegHeader next;
        if (i + length + 4 > n || (mpegHeaderAt (b, n, i + length, next) && next.layer == h.layer))
            return i;
    }
    return -1;
}
} // namespace

int readMpegLayer (const void* bytes, size_t numBytes)
{
    MpegHeader h;
    if (bytes == nullptr || firstMpegFrame (static_cast<const uint8_t*> (bytes), (juce::int64)numBytes, h) < 0)
        return 0;
    return h.layer;
}

int readMp3BitRate (const void* bytes, size_t numBytes, bool* fromHeaderFrame)
{
    if (fromHeaderFrame != nullptr)
        *fromHeaderFrame = false;
    if (bytes == nullptr || numBytes <= 63)
        return 0;
    const auto* b = static_cast<const uint8_t*> (bytes);
    const auto n = (juce::int64)std::min<size_t> (numBytes, (size_t)1 << 40);
    MpegHeader h;
    const auto frame = firstMpegFrame (b, n, h);
    if (frame < 0)
        return 0;
    // A header that names more bytes than any MPEG stream carries for its frames is believed no
    // more than a missing one: 0 then, and the frame's own rate stands.
    const auto average = [&h] (double frames, double streamBytes)
    {
        const auto rate = streamBytes * 8.0 * h.sampleRate / (frames * h.samplesPerFrame);
        return rate >= 1.0 && rate <= maxMpegBitRate ? (int)std::lround (rate) : 0;
    };

    // A VBR stream's Xing frame, or a VBRI header, names its frames and bytes.
    if (h.layer == 3)
    {
        const auto x = headerFrameAt (b, frame);
        if (x + 16 < n && std::memcmp (b + x, "Xing", 4) == 0 && (b[x + 7] & 0x3) == 0x3)
        {
            const auto frames = (double)bigEndian32 (b + x + 8), streamBytes = (double)bigEndian32 (b + x + 12);
            if (const auto rate = frames > 0.0 && streamBytes > 0.0 ? average (frames, streamBytes) : 0; rate > 0)
            {
                if (fromHeaderFrame != nullptr)
                    *fromHeaderFrame = true;
                return rate;
            }
        }
        const auto v = frame + 36;
        if (v + 18 < n && std::memcmp (b + v, "VBRI", 4) == 0)
        {
            const auto streamBytes = (double)bigEndian32 (b + v + 10), frames = (double)bigEndian32 (b + v + 14);
            if (const auto rate = frames > 0.0 && streamBytes > 0.0 ? average (frames, streamBytes) : 0; rate > 0)
            {
                if (fromHeaderFrame != nullptr)
                    *fromHeaderFrame = true;
                return rate;
            }
        }
    }
    if (h.bitRateIndex != 0)
        return nominalKbps (h) * 1000;

    // A free-format stream names no rate: its frames' length tells it, from one to the next.
    for (auto i = frame + 4; i + 4 <= n; ++i)
    {
        MpegHeader next;
        if (b[i] == 0xff && mpegHeaderAt (b, n, i, next) && next.bitRateIndex == 0 && next.layer == h.layer &&
            next.rateIndex == h.rateIndex)
        {
            const int slot = h.layer == 1 ? 4 : 1;
            return average (1.0, (double)(i - frame - h.padding * slot));
        }
    }
    return 0;
}

int readMpegAverageBitRate (juce::InputStream& stream)
{
    // The stream is read in blocks; a frame header is judged with the bytes of the frame after
    // it in view, so that a block ends a frame's length and a header's length past the last
    // frame judged.
    constexpr int block = 1 << 16, carry = 8192;
    std::vector<uint8_t> bytes;
    juce::int64 frameBytes = 0, samples = 0;
    MpegHeader first;
    bool started = false, ended = false;
    juce::int64 at = 0; // in bytes
    const auto frameLength = [] (const MpegHeader& h)
    {
        const int slot = h.layer == 1 ? 4 : 1;
        return (juce::int64) (h.samplesPerFrame / 8 / slot) * nominalKbps (h) * 1000 / h.sampleRate * slot +
               h.padding * slot;
    };
    const auto sameShape = [&first] (const MpegHeader& h)
    { return h.layer == first.layer && h.version == first.version && h.rateIndex == first.rateIndex; };
    while (true)
    {
        if (!ended && (juce::int64)bytes.size() - at < carry)
        {
            bytes.erase (bytes.begin(), bytes.begin() + (std::ptrdiff_t)at);
            at = 0;
            const auto had = bytes.size();
            bytes.resize (had + block);
            const int got = stream.read (bytes.data() + had, block);
            bytes.resize (had + (size_t)std::max (0, got));
            ended = got <= 0;
        }
        const auto n = (juce::int64)bytes.size();
        if (at + 4 > n)
            break;
        MpegHeader h;
        if (!mpegHeaderAt (bytes.data(), n, at, h) || h.sampleRate == 0 || (started && !sameShape (h)))
        {
            ++at;
            continue;
        }
        if (h.bitRateIndex == 0)
            return 0;
        const auto length = frameLength (h);
        // A header is taken where the next frame follows it, or the stream ends with it.
        MpegHeader next;
        const bool followed = at + length + 4 > n ? at + length <= n
                                                  : mpegHeaderAt (bytes.data(), n, at + length, next) &&
                                                        next.layer == h.layer && next.rateIndex == h.rateIndex;
        if (!followed)
        {
            ++at;
            continue;
        }
        if (!started)
            first = h;
        started = true;
        frameBytes += length;
        samples += h.samplesPerFrame;
        at += length;
    }
    if (!started || samples == 0)
        return 0;
    return (int)std::lround ((double)frameBytes * 8.0 * first.sampleRate / (double)samples);
}

bool readMp3GaplessInfo (const void* bytes, size_t numBytes, int& delay, int& padding)
{
    delay = padding = 0;
    if (bytes == nullptr || numBytes <= 63)
        return false;
    const auto* b = static_cast<const uint8_t*> (bytes);
    const auto n = (juce::int64)std::min<size_t> (numBytes, (size_t)1 << 40);

    const auto frame = firstFrame (b, n);
    if (frame < 0)
        return false;

    const juce::int64 x = headerFrameAt (b, frame);
    if (x + 120 >= n)
        return false;
    if (std::memcmp (b + x, "Xing", 4) != 0 && std::memcmp (b + x, "Info", 4) != 0)
        return false;
    const uint8_t flags = b[x + 7];
    juce::int64 t = x + 8;
    if (flags & 0x1)
        t += 4;
    if (flags & 0x2)
        t += 4;
    if (flags & 0x4)
        t += 100;
    if (flags & 0x8)
        t += 4;
    if (t + 24 >= n)
        return false;
    const char* encoders[] = {"LAME", "Lavf", "Lavc", "L3.9"};
    if (std::none_of (std::begin (encoders), std::end (encoders),
                      [&] (const char* e) { return std::memcmp (b + t, e, 4) == 0; }))
        return false;
    const int d = b[t + 21] * 16 + (b[t + 22] >> 4);
    const int p = (b[t + 22] & 0x0f) * 256 + b[t + 23];
    if (d == 0)
        return false;
    delay = d + 529;
    padding = std::max (0, p - 529);
    return true;
}

SharedAudioBuffer trimMp3Gapless (const SharedAudioBuffer& decoded, const void* headBytes, size_t numBytes)
{
    int delay = 0, padding = 0;
    if (decoded == nullptr || !readMp3GaplessInfo (headBytes, std::min<size_t> (numBytes, 65536), delay, padding))
        return decoded;
    const juce::int64 kept = (juce::int64)decoded->getNumSamples() - padding - delay;
    if (kept < 64)
        return decoded;
    // Samples in a file of their own stay there: the trimmed sound is the same samples in place.
    return sharedSampleRange (decoded, delay, (int)kept);
}
