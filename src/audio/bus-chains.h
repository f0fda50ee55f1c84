#pragma once

#include "fx/device-settings.h"
#include "fx/output-stage-state.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The device chains of the seven live buses (the one chain of fx/device-chain.h, each bus with
// units of its own). Published on the message thread, run on the audio thread.
class BusChains
{
public:
    static constexpr int numBuses = OutputStageState::numBuses;

    explicit BusChains (OutputStageState& s) : state (s) {}

    // Message thread: slots outside 0..6 are ignored. A bus whose active state changes, or a
    // reset flag, makes the next block reset all its units.
    void publish (int slot, const DeviceSettings& settings, bool reset);

    bool isActive (int slot) const noexcept { return state.isBusActive (slot); }

    // Audio thread: the chain of `slot` over the first n samples of the buffer, in place.
    void run (int slot, juce::AudioBuffer<float>& buffer, int numSamples, double tempo) noexcept;

    float compReduction (int slot) const noexcept { return valid (slot) ? chain (slot).getCompReduction() : 0.0f; }
    float limiterReduction (int slot) const noexcept
    {
        return valid (slot) ? chain (slot).getLimiterReduction() : 0.0f;
    }
    float deEssReading (int slot) const noexcept { return valid (slot) ? chain (slot).getDeEssReading() : 0.0f; }
    // The gate's input peak (which 0) and its gain reduction (which 1).
    float glitchReading (int slot, int which) const noexcept;

private:
    static bool valid (int slot) noexcept { return slot >= 0 && slot < numBuses; }
    LiveDeviceChain& chain (int slot) const noexcept { return *state.busChains[(size_t)slot]; }

    OutputStageState& state;
    DeviceSettings audioCopy[numBuses]; // audio thread: the last copy taken of each bus
};
