#include "analysis/mp3-gapless.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

int readMp3BitRate (const void* bytes, size_t numBytes)
{
    if (bytes == nullptr || numBytes <= 63)
        return 0;
    const auto* b = static_cast<const uint8_t*> (bytes);
    const auto n = (juce::int64)std::min<size_t> (numBytes, (size_t)1 << 40);
    const auto frame = firstFrame (b, n);
    if (frame < 0)
        return 0;
    static const int mpeg1Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2Rates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int sampleRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const int version = (b[frame + 1] >> 3) & 3;
    const int rate = sampleRates[version][(b[frame + 2] >> 2) & 3];
    const int nominal = (version == 3 ? mpeg1Rates : mpeg2Rates)[b[frame + 2] >> 4] * 1000;
    const int samplesPerFrame = version == 3 ? 1152 : 576;

    // A VBR stream's Xing frame names its frames and bytes.
    const auto x = headerFrameAt (b, frame);
    if (x + 16 < n && std::memcmp (b + x, "Xing", 4) == 0 && (b[x + 7] & 0x3) == 0x3)
    {
        const auto frames = (double)bigEndian32 (b + x + 8);
        const auto streamBytes = (double)bigEndian32 (b + x + 12);
        if (frames > 0.0 && streamBytes > 0.0)
            return (int)std::lround (streamBytes * 8.0 * rate / (frames * samplesPerFrame));
    }
    return nominal;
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
