/*
 * Computes a clip's envelope gain from a position alone, with no state between calls, and formats
 * times as short text.
 */
#include "fx/clip-render.h"

#include <algorithm>
#include <cmath>

float clipEnvelopeGain (double position, double length, double attack, double decay, double sustain,
                        double release) noexcept
{
    double g = sustain;
    if (attack > 0.0 && position < attack)
        g = (position + 1.0) / attack;
    else if (decay > 0.0 && position < attack + decay)
        g = 1.0 - (position - attack) * (1.0 - sustain) / decay;

    // Multiplies whatever level the earlier stages gave, so a release overlapping the attack or
    // decay fades from there.
    if (release > 0.0 && length - position < release)
        g *= std::max ((length - position) / release, 0.0);
    return (float)g;
}

juce::String formatMilliseconds (double ms)
{
    if (ms >= 1000.0)
        return juce::String (ms / 1000.0, 2) + " s";
    if (ms < 10.0)
        return juce::String (ms, 1) + " ms";
    return juce::String ((int)std::nearbyint (ms)) + " ms"; // halves to even;
}
