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

    // A mode change writes all twelve values: zeros, value 1 the mode, then that mode's defaults.
    void setDynamicsMode (int mode) noexcept;
    void setColorMode (int mode) noexcept;
    void setFxMode (int mode) noexcept;
    // Value 1 rounded (halves away from zero) and clamped to 0..3.
    int dynamicsMode() const noexcept;
};

struct MasterSettings
{
    bool on = false;
    float lufsTarget = -14.0f; // -30..-6
    ImagerSettings imager;
    int slotCount = 0; // 0..8
    ChainSlot slots[8];

    // Removes the block at from and inserts it at to; nothing unless both are used indices and differ.
    void moveSlot (int from, int to) noexcept;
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
