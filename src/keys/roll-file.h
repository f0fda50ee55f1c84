#pragma once

#include "keys/keyboard-settings.h"
#include "keys/roll-sampler.h"

#include <vector>

// What the piano roll's view shows, kept in roll.json between runs. It belongs to the roll's
// panel; the synth keeps the copy the panel last handed it, for the file.
struct RollViewState
{
    int bar = 0, bars = 4, low = 48, rows = 24;
    bool fold = false, velocityLane = false, transposeLane = false, hear = true;

    bool operator== (const RollViewState& o) const noexcept
    {
        return bar == o.bar && bars == o.bars && low == o.low && rows == o.rows && fold == o.fold &&
               velocityLane == o.velocityLane && transposeLane == o.transposeLane && hear == o.hear;
    }
    bool operator!= (const RollViewState& o) const noexcept { return !(*this == o); }
};

// What roll.json holds, read and clamped; missing keys give the defaults.
struct RollFileContents
{
    std::vector<RollNote> notes;
    std::vector<TransposeDot> dots;
    bool loop = true;
    int length = 32, octaves = 2, tone = 0;
    RollViewState view;
    KeyboardSettings sound;
};

// The contents of a parsed roll.json object (anything else gives the defaults).
RollFileContents readRollFile (const juce::var& object);
// The text of roll.json parsed with the checks for outside input (void when refused).
juce::var parseRollText (const juce::String& text);
// The text of roll.json: the keys in the file's order, the house's JSON layout, CR LF line ends.
// Any thread.
juce::String writeRollText (const RollFileContents& contents);

// A number from a file as an int clamped to lo..hi; fallback when missing or not a number.
int readClampedInt (const juce::var& object, const char* key, int fallback, int lo, int hi);
