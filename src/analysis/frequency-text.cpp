/*
 * Formats a frequency with fewer decimals as it grows within each unit.
 */
#include "analysis/frequency-text.h"

#include <cmath>

juce::String formatFrequency (double hz)
{
    // Negated so that NaN also gives the dash.
    if (!(hz > 0.0))
        return "-";
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, hz < 10000.0 ? 2 : 1) + " kHz";
    // 999.6 still lands here and reads "1000 Hz".
    if (hz >= 100.0)
        return juce::String ((juce::int64)std::nearbyint (hz)) + " Hz"; // halves to even
    return juce::String (hz, 1) + " Hz";
}
