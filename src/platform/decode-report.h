#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
// What a reader of this layer met on its way through a stream, so that a whole-file read can
// say that a file was damaged or cut short and how much of it came in. All lengths are frames
// (samples per channel) at the reader's rate.
struct DecodeReport
{
    juce::int64 namedLength = -1;   // the length the stream's header or index names; -1 when none
    juce::int64 endedAt = -1;       // where the sound ended, short of lengthInSamples; -1 when it did not
    int damagedSpans = 0;           // stretches the decoder could not decode (skipped, or silenced in place)
    juce::int64 silencedFrames = 0; // of those, frames kept in place as silence (their length is known)
    bool cutShort = false;          // the stream stops before its own end: a cut or unfinished file
    double bitRate = 0.0;           // of the coded sound, bits per second, headers and tags left out; 0: unknown
};

// Implemented by the readers of this layer beside juce::AudioFormatReader. A read that reaches
// the end of the sound short of lengthInSamples returns false with every sample before endedAt
// written, as the stream held them, and nothing made up after it.
class ReportsDecoding
{
public:
    virtual DecodeReport decodeReport() const = 0;

protected:
    ~ReportsDecoding() = default;
};
} // namespace platform
