#include "platform/mpg123-tail.h"

#include <cstring>

namespace platform
{
namespace
{
// The length in bytes of the Layer III frame whose header starts at p (4 bytes), or 0 when
// they are no such header; version and rate (the bits that stay the same through a stream) too.
int frameLength (const juce::uint8* p, int& shape)
{
    static const int mpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return 0;
    const int version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3;
    const int bitRate = p[2] >> 4, rate = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    if (version == 1 || layer != 1 || bitRate == 0 || bitRate == 15 || rate == 3)
        return 0;
    shape = (version << 2) | rate;
    const int kbps = version == 3 ? mpeg1[bitRate] : mpeg2[bitRate];
    return (version == 3 ? 144 : 72) * kbps * 1000 / rates[version][rate] + padding;
}
} // namespace

int mpegTailShortfall (const void* lastBytes, size_t numBytes)
{
    const auto* b = static_cast<const juce::uint8*> (lastBytes);
    const auto end = (juce::int64)numBytes;
    if (b == nullptr)
        return 0;
    // The first offset from which at least three frames follow one another to the end: a run
    // of frame headers that lie exactly where their lengths say is no accident of the data.
    for (juce::int64 start = 0; start + 4 <= end; ++start)
    {
        int firstShape = -1, frames = 0;
        juce::int64 at = start;
        while (at + 4 <= end)
        {
            int shape = -1;
            const int length = frameLength (b + at, shape);
            if (length == 0 || (firstShape >= 0 && shape != firstShape))
                break;
            firstShape = shape;
            at += length;
            ++frames;
        }
        if (frames < 3)
            continue;
        if (at + 4 > end)
            return at > end ? (int)(at - end) : 0;
        // A tag after the last frame: the stream is whole.
        for (const char* tag : {"TAG", "APETAGEX", "LYRICS", "ID3"})
            if (std::memcmp (b + at, tag, juce::jmin ((size_t)(end - at), std::strlen (tag))) == 0)
                return 0;
        // Otherwise damage broke the run; a later one may reach the end.
    }
    return 0;
}

VbriFrame readVbriFrame (const void* bytes, size_t numBytes)
{
    const auto* b = static_cast<const juce::uint8*> (bytes);
    const auto n = (juce::int64)numBytes;
    if (b == nullptr)
        return {};
    // The first frame sync, as libmpg123 looks for it; the header sits 32 bytes after the frame
    // header whatever the version and channels (unlike a Xing frame's, after the side data).
    for (juce::int64 i = 0; i + 4 <= n; ++i)
        if (b[i] == 0xff && (b[i + 1] & 0xe0) == 0xe0)
        {
            int shape = 0;
            const int length = frameLength (b + i, shape);
            const auto v = i + 36;
            if (length < 36 + 18 || v + 18 > n || std::memcmp (b + v, "VBRI", 4) != 0 || b[v + 4] != 0 || b[v + 5] != 1)
                return {};
            VbriFrame found;
            found.bytes = (int)(i + length);
            found.frames = ((juce::int64)b[v + 14] << 24) | ((juce::int64)b[v + 15] << 16) |
                           ((juce::int64)b[v + 16] << 8) | (juce::int64)b[v + 17];
            found.samplesPerFrame = ((b[i + 1] >> 3) & 3) == 3 ? 1152 : 576;
            return found;
        }
    return {};
}

juce::int64 id3v2TagsLength (const void* bytes, size_t numBytes)
{
    const auto* b = static_cast<const juce::uint8*> (bytes);
    const auto n = (juce::int64)numBytes;
    juce::int64 at = 0;
    for (int tags = 0; b != nullptr && tags < 16 && at + 10 <= n && std::memcmp (b + at, "ID3", 3) == 0; ++tags)
        at += 10 +
              (((juce::int64) (b[at + 6] & 0x7f) << 21) | ((b[at + 7] & 0x7f) << 14) | ((b[at + 8] & 0x7f) << 7) |
               (b[at + 9] & 0x7f)) +
              ((b[at + 5] & 0x10) != 0 ? 10 : 0);
    return juce::jmin (at, n);
}
} // namespace platform
