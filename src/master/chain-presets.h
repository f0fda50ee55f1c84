#pragma once

#include "fx/master-chain-settings.h"

#include <vector>

// A chain the user saved under a name: the name (at most 48 characters, no tab or line break)
// and the chain's "chain2" text.
struct SavedChainPreset
{
    juce::String name;
    juce::String text;
};

// The six built-in chains, built anew on every call.
std::vector<ChainPreset> masterChainPresets();

// A new block of a kind (0 EQ, 1 Compressor, 2 Tape, 3 Width, 4 Limiter, 5 Reverb), switched on.
ChainSlot makeChainSlot (int kind);

// Tabs and line breaks removed, trimmed, cut to 48 characters.
juce::String cleanPresetName (const juce::String& name);

// The "chainPresets" text: one "name<TAB>chain2 text" line per preset, joined by line feeds.
juce::String writeSavedPresetsText (const std::vector<SavedChainPreset>& presets);
// Lines without a tab are skipped; the name is what comes before the first tab.
std::vector<SavedChainPreset> parseSavedPresetsText (const juce::String& text);

// The saved list under "chainPresets" in session.json.
std::vector<SavedChainPreset> loadChainPresets();
void saveChainPresets (const std::vector<SavedChainPreset>& presets);

// The block's label name: the mode for Dynamics, Color and FX, else the kind.
juce::String chainBlockName (const ChainSlot& slot);
