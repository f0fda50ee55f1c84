#pragma once

#include "drums/drum-pattern.h"

// What the sequencer's panel shows, kept in rack.json between runs: the first bar on screen, the
// bars on screen, the velocity lane and the pencil. It belongs to the panel; the rack keeps the
// copy the panel last handed it, for the file.
struct RackViewState
{
    int firstBar = 0, barsShown = 1;
    bool velocityLane = false, pencil = true;

    bool operator== (const RackViewState& o) const noexcept
    {
        return firstBar == o.firstBar && barsShown == o.barsShown && velocityLane == o.velocityLane &&
               pencil == o.pencil;
    }
    bool operator!= (const RackViewState& o) const noexcept { return !(*this == o); }
    // The same view within a pattern of `length` bars: the bars shown fit, the first bar keeps them in.
    RackViewState clampedTo (int length) const;
};

// What rack.json holds: the pads' sound settings (never their samples), the steps, the sequencer's
// switches and the view its panel shows.
struct RackFileState
{
    std::array<DrumPadSound, drums::padCount> pads;
    DrumPattern pattern;
    bool loop = true, hear = true;
    int length = 1;
    RackViewState view;

    RackFileState() { pattern.clear(); }
};

// The rack.json text: keys in their fixed order, CRLF line ends.
juce::String writeRackJson (const RackFileState& state);

// Applies a parsed rack.json value onto the state. Anything but an object changes nothing;
// every value is range checked, every missing key leaves its default.
void readRackJson (const juce::var& json, RackFileState& state);

// "pad-01.wav" .. "pad-16.wav" for pads 0..15.
juce::String padFileNameFor (int pad);
