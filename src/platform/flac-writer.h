#pragma once

#include "platform/block-pipeline.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace platform
{
// Every channel of the buffer (1 to 8) as FLAC through libFLAC at a compression level 0..8,
// the levels of the flac tool, into the stream from its current position. The stream must
// seek: the stream header is completed at the end. Each sample is rounded to the nearest
// step of the depth (16 or 24 bits); a sample already on the grid is stored exactly. On
// failure fills error with one status sentence. The caller links libFLAC. comments are the
// stream's Vorbis comments, field name and value, in order (libFLAC adds its vendor text).
bool encodeFlac (juce::OutputStream& out, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                 int compressionLevel, juce::String& error, const EncodeOptions& options = {},
                 const std::vector<std::pair<juce::String, juce::String>>& comments = {});

// Samples [start, start + frames) of every channel as integers at the depth, channel after
// channel in each frame: rounded half away from zero, clipped to the depth, and 0 for a
// sample that is not a number.
void interleaveAtDepth (const juce::AudioBuffer<float>& audio, int start, int frames, int bitsPerSample, int* out);
} // namespace platform
