/*
 * Holds the EQ panel's switch rules and turns knob positions and menu items into text and band
 * settings.
 */
#include "master/eq-controls.h"

#include "analysis/frequency-text.h"

#include <cmath>

void EqBandSwitches::pressBand (int n)
{
    if (n < 0 || n > 7)
        return;
    if (n == selected)
        on[(size_t)n] = !on[(size_t)n];
    else
    {
        selected = n;
        on[(size_t)n] = true;
    }
}

bool EqBandSwitches::anyOn() const
{
    for (bool b : on)
        if (b)
            return true;
    return false;
}

void EqBandSwitches::toggleShown()
{
    if (anyOn())
    {
        // Stored only while some band is on, so a second press cannot overwrite the set with an
        // empty one.
        remembered = on;
        hasRemembered = true;
        on.fill (false);
        return;
    }
    bool anyRemembered = false;
    for (bool b : remembered)
        anyRemembered = anyRemembered || b;
    // With nothing to bring back, the selected band comes on, so the press still has an effect.
    if (hasRemembered && anyRemembered)
        on = remembered;
    else
        on[(size_t)juce::jlimit (0, 7, selected)] = true;
}

juce::String eqFrequencyText (double x)
{
    // Equal turns are equal ratios: 0.5 is about 632 Hz.
    return formatFrequency (20.0 * std::pow (1000.0, juce::jlimit (0.0, 1.0, x)));
}

juce::String eqGainText (double x)
{
    // The middle is 0 dB; 0.75 gives +6.0 dB.
    const double db = (2.0 * juce::jlimit (0.0, 1.0, x) - 1.0) * 12.0;
    return (db > 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
}

juce::String eqQText (double x)
{
    return juce::String (0.3 * std::pow (26.666666666666668, juce::jlimit (0.0, 1.0, x)), 2);
}

int eqShapeForItem (int item)
{
    // Items below 1 give -1, no shape; items above 6 give 5.
    return item < 1 ? -1 : std::min (item - 1, 5);
}

int eqSlopeForItem (int item)
{
    return item == 3 ? 96 : item == 2 ? 24 : 12;
}
