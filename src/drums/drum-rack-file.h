#pragma once

#include "drums/drum-pattern.h"

// What rack.json holds: the pads' sound settings (never their samples), the steps and the
// sequencer's view and switches.
struct RackFileState
{
    std::array<DrumPadSound, drums::padCount> pads;
    DrumPattern pattern;
    bool velocityLane = false, loop = true, hear = true, pencil = true;
    int firstBar = 0, barsShown = 1, length = 1;

    RackFileState() { pattern.clear(); }
};

// The rack.json text: keys in their fixed order, CRLF line ends.
juce::String writeRackJson (const RackFileState& state);

// Applies a parsed rack.json value onto the state. Anything but an object changes nothing;
// every value is range checked, every missing key leaves its default.
void readRackJson (const juce::var& json, RackFileState& state);

// "pad-01.wav" .. "pad-16.wav" for pads 0..15.
juce::String padFileNameFor (int pad);
