#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace platform
{
// Places a stream where an lseek-style request (offset from the start, the current position or
// the end: SEEK_SET, SEEK_CUR, SEEK_END) points, for the codec libraries' read callbacks;
// the new position, or -1 when it cannot be reached.
inline juce::int64 seekStreamTo (juce::InputStream& stream, juce::int64 offset, int whence)
{
    auto target = offset;
    if (whence == SEEK_CUR)
        target += stream.getPosition();
    else if (whence == SEEK_END)
    {
        const auto total = stream.getTotalLength();
        if (total < 0)
            return -1;
        target += total;
    }
    if (target < 0 || !stream.setPosition (target))
        return -1;
    return stream.getPosition();
}
} // namespace platform
