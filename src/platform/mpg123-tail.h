#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
// The bytes an MPEG Layer III stream lacks at its end: the last frame of a chain of frame
// headers through the final bytes given (the last 16 KiB of a stream are enough) runs past
// them by that much in a stream that was cut; 0 when the chain ends with the bytes (or at a
// tag after them), or no chain is found.
int mpegTailShortfall (const void* lastBytes, size_t numBytes);

// Bytes of a stream's end mpegTailShortfall looks at.
constexpr int mpegTailBytes = 16384;
} // namespace platform
