#pragma once

#include <juce_core/juce_core.h>

// The clip edit envelope's gain at a sample position (lengths in samples, sustain 0..1).
float clipEnvelopeGain (double position, double length, double attack, double decay, double sustain,
                        double release) noexcept;

// Time text under the device panels' knobs: "5.0 ms", "250 ms", "1.50 s".
juce::String formatMilliseconds (double ms);
