#pragma once

#include "fx/master-chain-settings.h"

#include <functional>
#include <vector>

// One knob of a chain block's editor: which value it edits, its range and its text.
struct ChainKnobSpec
{
    juce::String label;
    int valueIndex = 0; // 0 is value 1
    float minimum = 0.0f, maximum = 1.0f, interval = 0.01f, resetValue = 0.0f;
    std::function<juce::String (float)> formatValue;
    juce::String help;
};

// The knobs of a block, left to right (0 to 7 of them).
std::vector<ChainKnobSpec> chainKnobSpecs (const ChainSlot& block);

// Value texts shared by the chain editor, the loudness and the imager panels.
juce::String formatKnobDb (float value);      // "+3.0 dB"
juce::String formatKnobHz (float value);      // "120 Hz", "4.00 kHz", "12.0 kHz"
juce::String formatKnobPercent (float value); // "35 %"
juce::String formatLevelOrDash (float value); // "-" at -70 or below, else "-14.2"

// The Decay text of a reverb block: the time its tail takes to fall 60 dB at that decay, with
// the block's type, size, tone and low cut.
juce::String chainReverbDecayText (const ChainSlot& block, float decay);

// The note list of timed effects: index round(v x 11) of "1/16" ... "1/1".
juce::String chainNoteName (float value);
