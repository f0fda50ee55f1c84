/*
 * Picks the icon by inclusive upper bounds: a level of 0.33 is still very low.
 */
#include "app/volume-icon.h"

juce::String volumeIconFileName (double level, bool muted)
{
    if (muted || level <= 0.001)
        return "volume-mute.svg";
    if (level <= 0.33)
        return "volume-very-low.svg";
    if (level <= 0.66)
        return "volume-low.svg";
    return "volume-max.svg";
}
