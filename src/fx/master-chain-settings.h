#pragma once

#include <juce_core/juce_core.h>

struct ImagerSettings
{
    bool on = false;
    float width = 1.0f; // 0..2
    bool stereoize = false;
    float amount = 0.5f;  // 0..1
    float delayMs = 8.0f; // 1..20
    int mode = 0;         // 0 one delay, 1 two delays
};

// One block of the master chain: 0 EQ, 1 Dynamics, 2 Color, 3 Width, 4 Limiter, 5 FX.
struct ChainSlot
{
    int kind = 0;
    bool on = true;
    float values[12]{};
};

struct MasterSettings
{
    bool on = false;
    float lufsTarget = -14.0f; // -30..-6
    ImagerSettings imager;
    int slotCount = 0; // 0..8
    ChainSlot slots[8];
};

struct ChainPreset
{
    juce::String name;
    MasterSettings settings;
};

// Reads a "chain2|..." text; anything it cannot use leaves the defaults. Never fails.
MasterSettings parseMasterSettings (const juce::String& text);

// The "chain2" text of a master chain, as stored under "masterChain".
juce::String writeMasterChain (const MasterSettings& settings);
