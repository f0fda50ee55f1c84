#include "analysis/mp3-gapless.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

bool readMp3GaplessInfo (const void* bytes, size_t numBytes, int& delay, int& padding)
{
    delay = padding = 0;
    if (bytes == nullptr || numBytes <= 63)
        return false;
    const auto* b = static_cast<const uint8_t*> (bytes);
    const auto n = (juce::int64)std::min<size_t> (numBytes, (size_t)1 << 40);

    juce::int64 scan = 0;
    if (b[0] == 'I' && b[1] == 'D' && b[2] == '3')
    {
        const juce::int64 size =
            ((juce::int64) (b[6] & 0x7f) << 21) | ((b[7] & 0x7f) << 14) | ((b[8] & 0x7f) << 7) | (b[9] & 0x7f);
        scan = std::min (n, ((b[5] & 0x10) != 0 ? 20 : 10) + size);
    }

    const juce::int64 limit = std::min (scan + 65536, n);
    juce::int64 frame = -1;
    for (juce::int64 i = scan; i + 200 < limit; ++i)
    {
        const uint8_t b1 = b[i + 1], b2 = b[i + 2];
        if (b[i] == 0xff && b1 >= 0xe0 && (b1 & 0x18) != 0x08 && (b1 & 0x06) == 0x02 && b2 >= 0x10 && b2 <= 0xef &&
            (b2 & 0x0c) != 0x0c)
        {
            frame = i;
            break;
        }
    }
    if (frame < 0)
        return false;

    const bool mpeg1 = (b[frame + 1] & 0x18) == 0x18;
    const bool mono = (b[frame + 3] & 0xc0) == 0xc0;
    const int side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const juce::int64 x = frame + 4 + side;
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
