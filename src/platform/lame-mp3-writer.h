#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace platform
{
// Encodes the first two channels of the buffer as a constant 320 kbit/s MP3 through LAME
// (1 channel stays mono, 2 or more become stereo). The rate is rounded to whole hertz and
// must be one that MPEG audio stores, into the stream from its current position. On
// failure fills error with one status sentence. The caller links libmp3lame.
bool encodeMp3 (juce::OutputStream& out, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error);
} // namespace platform
