#pragma once

#include "fx/device-settings.h"
#include "fx/output-stage-state.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// Whether any device of a chain is on (a bus with none is skipped by the block pass).
bool busDevicesActive (const DeviceSettings& settings) noexcept;

// Whether the FX device does anything (an effect kind or slot on, or a sounding harmony voice).
bool fxDevicesActive (const FxSettings& fx) noexcept;

// The device chains of the seven live buses: arpeggiator, EQ, drive and colour, dynamics, FX,
// glitch, limiter. Published on the message thread, run on the audio thread.
class BusChains
{
public:
    static constexpr int numBuses = OutputStageState::numBuses;
    static constexpr int synthSlot = 2, pianoRollSlot = 3, samplerSlot = 4;

    explicit BusChains (OutputStageState& s) : state (s) {}

    // Message thread: slots outside 0..6 are ignored. A bus whose active state changes, or a
    // reset flag, makes the next block reset all its units.
    void publish (int slot, const DeviceSettings& settings, bool reset);

    bool isActive (int slot) const noexcept;

    // Audio thread: the chain of `slot` over the first n samples of the buffer, in place.
    void run (int slot, juce::AudioBuffer<float>& buffer, int numSamples, double rate, double tempo) noexcept;

    float compReduction (int slot) const noexcept { return valid (slot) ? readings[slot].comp.load() : 0.0f; }
    float limiterReduction (int slot) const noexcept { return valid (slot) ? readings[slot].limiter.load() : 0.0f; }
    float deEssReading (int slot) const noexcept { return valid (slot) ? readings[slot].deEss.load() : 0.0f; }
    float glitchReading (int slot, int which) const noexcept;

private:
    static bool valid (int slot) noexcept { return slot >= 0 && slot < numBuses; }

    OutputStageState& state;
    struct Readings
    {
        std::atomic<float> comp{0.0f}, limiter{0.0f}, glitchA{0.0f}, glitchB{0.0f}, deEss{0.0f};
    };
    Readings readings[numBuses];
    DeviceSettings audioCopy[numBuses]; // audio thread: the last copy taken of each bus
    bool arpWasOn[numBuses]{};
};
