#pragma once

#include "app/shared-audio.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace drums
{
constexpr int padCount = 16, barCount = 32, stepCount = 64;
constexpr int cellCount = padCount * barCount * stepCount;
} // namespace drums

// What a pad plays with: every field the engine reads, and no text, so the audio thread can keep a
// copy of it without ever freeing a string.
struct DrumPadTone
{
    SharedAudioBuffer sample;
    double sampleRate = 0.0;
    float volume = 1.0f;
    int pitch = 0;
    float fine = 0.0f;
    bool reverse = false;
    float regionStart = 0.0f;
    float length = 1.0f;
    float attack = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.0f;
    float low = 0.0f, high = 0.0f;
    float pan = 0.0f;
    bool mono = false;
};

// One pad's stored sound: what a snapshot keeps, rack.json and the pad file hold.
struct DrumPadSound : DrumPadTone
{
    juce::String name;
    juce::String clipId;
};

// The three step arrays, [pad][bar][step], each bar a row of 64 cells.
struct DrumPattern
{
    uint8_t stepOn[drums::padCount][drums::barCount][drums::stepCount];
    uint16_t stepLength[drums::padCount][drums::barCount][drums::stepCount];
    uint8_t stepVelocity[drums::padCount][drums::barCount][drums::stepCount];

    void clear() noexcept;
};
