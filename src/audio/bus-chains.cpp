/*
 * Runs each bus's device chain on the audio thread with the latest settings copied without
 * waiting.
 */
#include "audio/bus-chains.h"

void BusChains::publish (int slot, const DeviceSettings& settings, bool reset)
{
    state.publishBusDevices (slot, settings, reset ? allDevices : 0);
}

float BusChains::glitchReading (int slot, int which) const noexcept
{
    if (!valid (slot))
        return 0.0f;
    // Every value but 0 reads the reduction.
    return which == 0 ? chain (slot).getGateInputPeak() : chain (slot).getGateReduction();
}

// Audio thread.
void BusChains::run (int slot, juce::AudioBuffer<float>& buffer, int n, double tempo) noexcept
{
    if (!valid (slot) || n < 1 || buffer.getNumChannels() < 1)
        return;
    if (!isActive (slot))
    {
        // The chain does not run here, so its meters would otherwise keep their last readings.
        chain (slot).clearReadings();
        return;
    }
    // One try; a busy lock keeps the previous copy.
    state.tryCopyBusDevices (slot, audioCopy[slot]);
    chain (slot).process (buffer, 0, n, audioCopy[slot], tempo);
}
