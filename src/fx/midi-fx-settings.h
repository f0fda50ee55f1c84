#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// One entry of the scale table. Bit n of the mask: the note n semitones above the key.
struct ScaleInfo
{
    const char* name;
    std::int32_t mask;
};

constexpr int scaleCount = 14;
constexpr int customScaleIndex = 13;
constexpr int chordCount = 18;

// Below 0 reads entry 0, above 13 entry 13. Any thread.
const ScaleInfo& getScaleInfo (int index) noexcept;

// "C" .. "B" (sharps), n taken modulo 12.
juce::String pitchClassName (int n);

// The chord table's names in index order ("Major" .. "In Scale 7th").
const char* chordTableName (int index) noexcept;

// The settings of the MIDI tools, in the order their text form keeps.
struct MidiFxSettings
{
    bool scaleOn = false;
    std::int32_t key = 0;
    std::int32_t scale = 5;
    std::int32_t customMask = 4095;
    std::int32_t outOfScale = 0;
    bool chordOn = false;
    std::int32_t chord = 0;
    std::int32_t inversion = 0;
    std::int32_t voicing = 0;
    std::int32_t octave = 0;

    // The scale's notes: the custom mask for "Custom", else the table's mask (12 bits).
    int scaleMask() const noexcept;
    bool operator== (const MidiFxSettings& other) const noexcept;
    bool operator!= (const MidiFxSettings& other) const noexcept { return !(*this == other); }
};

// Overwrites the settings from a "midiFx" text; fewer than ten numbers leave them as they are.
void parseMidiFxSettings (MidiFxSettings& settings, const juce::String& text);
// Ten decimal numbers joined by ",", bools as 0 or 1.
juce::String midiFxSettingsText (const MidiFxSettings& settings);

// A settings slot read by the instruments and effects on the audio and MIDI threads.
struct MidiFxSlot
{
    juce::SpinLock lock;
    MidiFxSettings settings;
};

// Message thread: copies the settings into the slot under its lock.
void publishMidiFxSettings (MidiFxSlot& slot, const MidiFxSettings& settings) noexcept;
// Audio or MIDI thread: one try; false (out untouched) when the writer holds the lock.
bool tryReadMidiFxSettings (MidiFxSlot& slot, MidiFxSettings& out) noexcept;
// The process-wide slot the effects follow: the harmonizer's scale is published with it.
void publishSharedMidiFxSettings (const MidiFxSettings& settings) noexcept;
