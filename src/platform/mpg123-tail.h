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

// A VBRI header frame (the Fraunhofer encoder's header, where LAME writes a Xing or Info frame)
// that opens a Layer III stream: a frame of no sound that names the frames after it.
struct VbriFrame
{
    int bytes = 0;          // the header frame's length from the first byte given; 0: none there
    juce::int64 frames = 0; // the frames of sound it names after itself
    int samplesPerFrame = 0;
};

// The VBRI frame of bytes that start where the stream's first frame is to be found (after its
// ID3v2 tags). Reads only within [bytes, bytes + numBytes).
VbriFrame readVbriFrame (const void* bytes, size_t numBytes);

// The length of the ID3v2 tags at the start of the bytes (0 for none), footers included.
juce::int64 id3v2TagsLength (const void* bytes, size_t numBytes);
} // namespace platform
