#pragma once

#include <juce_core/juce_core.h>

// The loudspeaker icon file for a volume level 0..1: "volume-mute.svg" when muted
// or silent, then "volume-very-low.svg", "volume-low.svg" and "volume-max.svg".
juce::String volumeIconFileName (double level, bool muted);
