#pragma once

#include "drums/drum-rack.h"

#include <cmath>

// A sine of hz at the rate in every channel.
inline juce::AudioBuffer<float> sineTone (double hz, int frames, double rate, int channels = 1, float level = 0.4f)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, level * (float)std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    return b;
}

// Pad 0 rings longer than a step and plays on every step; pads 1..7 are short hits. The rack
// does not play yet, and its pads are not heard when set.
inline void loadRingingRack (DrumRack& rack, double rate, int channels = 1)
{
    rack.setHear (false);
    rack.setPadSample (0, sineTone (220.0, 24000, rate, channels), rate, "ring", {});
    for (int p = 1; p < 8; ++p)
        rack.setPadSample (p, sineTone (300.0 + 40.0 * p, 2400, rate, channels), rate, "tick", {});
    for (int s = 0; s < 16; ++s)
        rack.setStep (0, 0, s, true);
}
