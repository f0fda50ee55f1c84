#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <functional>
#include <limits>

namespace platform
{
// Decodes a whole MP3 held in memory to float with libmpg123, in one pass into a buffer
// sized from the stream's own frame count, without the encoder delay and padding that its
// LAME tag names. At most maxChannels channels, maxSamples samples per channel and maxBytes
// of samples in all; a stream whose frame count says it is longer is refused before its
// buffer is made. False with a reason when the bytes hold no MPEG audio, the format changes
// part-way or the sound is too long; a stream cut short keeps what was decoded before the cut.
bool decodeMp3 (const void* bytes, size_t numBytes, int maxChannels, juce::int64 maxSamples,
                juce::AudioBuffer<float>& out, double& sampleRate, juce::String& failure,
                juce::int64 maxBytes = std::numeric_limits<juce::int64>::max());

// The same decode, with the same checks, handing the sound on as it comes: onFormat once, before
// any samples, with the rate, the stream's channels, the channels kept (at most maxChannels) and
// the length the stream's frame count gives (0 when it has none); onSamples with each run of
// interleaved frames of the stream's channels. Either answering false ends the decode as a
// failure with nothing said in failure.
struct Mp3Pieces
{
    std::function<bool (long rate, int channels, int keptChannels, juce::int64 length)> onFormat;
    std::function<bool (const float* interleaved, int frames)> onSamples;
};
bool decodeMp3Pieces (const void* bytes, size_t numBytes, int maxChannels, juce::int64 maxSamples,
                      const Mp3Pieces& pieces, double& sampleRate, juce::String& failure,
                      juce::int64 maxBytes = std::numeric_limits<juce::int64>::max());
} // namespace platform
