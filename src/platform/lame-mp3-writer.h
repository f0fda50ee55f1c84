#pragma once

#include "platform/block-pipeline.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace platform
{
// Encodes the first two channels of the buffer as a constant 320 kbit/s MP3 through LAME
// (1 channel stays mono, 2 or more become stereo). The rate is rounded to whole hertz and
// must be one that MPEG audio stores, into the stream from its current position. On
// failure fills error with one status sentence. The caller links libmp3lame. LAME encodes
// on a thread of its own, in blocks (see EncodeOptions); the bytes do not depend on the
// blocks or the thread.
bool encodeMp3 (juce::OutputStream& out, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error,
                const EncodeOptions& options = {});

// The constant bit rate, in kbit/s, that encodeMp3 writes at this rate: 320 where MPEG-1 holds
// it (32, 44.1, 48 kHz), less where the lower MPEG versions top out (as LAME sets it); 0 for a
// rate MP3 does not store.
int mp3BitRateAt (double sampleRate);
} // namespace platform
