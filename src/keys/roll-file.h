#pragma once

#include "keys/keyboard-settings.h"
#include "keys/roll-sampler.h"

#include <vector>

// What roll.json holds, read and clamped; missing keys give the defaults.
struct RollFileContents
{
    std::vector<RollNote> notes;
    std::vector<TransposeDot> dots;
    bool loop = true, fold = false, velocityLane = false, transposeLane = false, hear = true;
    int bar = 0, bars = 4, length = 32, low = 48, rows = 24, octaves = 2, tone = 0;
    KeyboardSettings sound;
};

// The contents of a parsed roll.json object (anything else gives the defaults).
RollFileContents readRollFile (const juce::var& object);
// The text of roll.json parsed with the checks for outside input (void when refused).
juce::var parseRollText (const juce::String& text);

// A number from a file as an int clamped to lo..hi; fallback when missing or not a number.
int readClampedInt (const juce::var& object, const char* key, int fallback, int lo, int hi);
