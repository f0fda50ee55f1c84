/*
 * Sets up the output stage's effect units and passes settings blocks from one thread to another.
 * Publishers replace a block whole under its spin lock and the tryCopy functions copy it whole, so
 * a reader cannot mix two publishes. The atomic flags sit outside the locks, so they can be tested
 * without taking one but may briefly be out of step with their block.
 */
#include "fx/output-stage-state.h"

#include <algorithm>

OutputStageState::OutputStageState() : masterChain (std::make_unique<MasterChain>())
{
    for (int b = 0; b < numBuses; ++b)
    {
        // The header gives these atomics no initial value, so each bus is marked idle here before
        // isBusActive can read it.
        busActive[b].exchange (0);
        busChains[(size_t)b] =
            std::make_unique<LiveDeviceChain> (isInstrumentBus (b) ? ArpForm::none : ArpForm::gate, true);
    }
    xyFilter.setSampleRate (48000.0);
    xyFilter.reset();
    autoTuneSettings.speed = 0.1f;
    autoTuneScale = {true, 0, 4095, 0};
}

void OutputStageState::prepare (double rate, int blockSize)
{
    // A rate of 1000 or less, or NaN, which fails the comparison, becomes 48000.
    const double r = rate > 1000.0 ? rate : 48000.0;
    sampleRate.exchange (r);

    clipSpread.prepare (r);
    clipArp.reset();
    clipChain.prepare (r);
    for (auto& chain : busChains)
        chain->prepare (r);

    vocoder.prepare (r);
    xyFilter.setSampleRate (r);
    xyFilter.reset();
    autoTune.prepare (r);
    masterChain->prepare (r);
    masterChain->allocateScratch (std::max (blockSize, 8192));
}

void OutputStageState::publishBusDevices (int bus, const DeviceSettings& settings, DeviceMask resets)
{
    if (bus < 0 || bus >= numBuses)
        return;
    const int active = activeDevices (settings) != 0 ? 1 : 0;
    auto& chain = *busChains[(size_t)bus];
    // Runs before the settings are stored, so the chain is ready for them when the audio thread
    // can first copy them, and outside the lock, so this work does not make tryCopyBusDevices
    // fail.
    chain.allocateFor (settings);
    {
        const juce::SpinLock::ScopedLockType lock (busDevicesLock);
        busDevices[bus] = settings;
    }
    if (busActive[bus].exchange (active) != active)
        resets = allDevices;
    if (resets != 0)
        chain.requestReset (resets);
    if (active == 0)
        chain.clearReadings();
}

bool OutputStageState::tryCopyBusDevices (int bus, DeviceSettings& copy) noexcept
{
    if (bus < 0 || bus >= numBuses)
        return false;
    const juce::SpinLock::ScopedTryLockType lock (busDevicesLock);
    if (!lock.isLocked())
        return false;
    copy = busDevices[bus];
    return true;
}

void OutputStageState::publishXyFilter (const XyFilterSettings& settings)
{
    const juce::SpinLock::ScopedLockType lock (xyFilterLock);
    xyFilterSettings = settings;
}

bool OutputStageState::tryCopyXyFilter (XyFilterSettings& copy) noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (xyFilterLock);
    if (!lock.isLocked())
        return false;
    copy = xyFilterSettings;
    return true;
}

void OutputStageState::publishAutoTune (const AutoTuneSettings& settings, const ScaleRule& scale)
{
    {
        const juce::SpinLock::ScopedLockType lock (autoTuneLock);
        autoTuneSettings = settings;
        autoTuneScale = scale;
    }
    // Set after the block is stored, so a reader that sees 1 finds settings at least as new as
    // that publish.
    autoTuneOn.exchange (settings.on ? 1 : 0);
}

bool OutputStageState::tryCopyAutoTune (AutoTuneSettings& settings, ScaleRule& scale) noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (autoTuneLock);
    if (!lock.isLocked())
        return false;
    settings = autoTuneSettings;
    scale = autoTuneScale;
    return true;
}
