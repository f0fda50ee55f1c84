#include "fx/output-stage-state.h"

#include <algorithm>

OutputStageState::OutputStageState()
    : clipFx (std::make_unique<FxUnit>()), clipDrive (std::make_unique<DriveColorUnit>()),
      buses (new BusUnits[numBuses]), masterChain (std::make_unique<MasterChain>()),
      arrangement (std::make_unique<ArrangementEngine>())
{
    for (int b = 0; b < numBuses; ++b)
    {
        busActive[b].exchange (0);
        busResetRequest[b].exchange (0);
        buses[(size_t)b].glitch.liveBus = true;
    }
    xyFilter.setSampleRate (48000.0);
    xyFilter.reset();
    autoTuneSettings.speed = 0.1f;
    autoTuneScale = {true, 0, 4095, 0};
}

void OutputStageState::prepare (double rate, int blockSize)
{
    const double r = rate > 1000.0 ? rate : 48000.0;
    sampleRate.exchange (r);

    clipSpread.prepare (r);
    clipFx->prepare (r);
    clipGlitch.prepare (r);
    clipDynamics.prepare (r);
    clipDrive->prepare (r);
    clipDrive->prepared = true;
    clipLimiter.prepare (r);
    clipArp.reset();

    for (int b = 0; b < numBuses; ++b)
    {
        auto& u = buses[(size_t)b];
        u.eq.reset();
        u.dynamics.prepare (r);
        u.fx->prepare (r);
        u.arp.prepare (r);
        u.drive->prepare (r);
        u.drive->prepared = true;
        u.glitch.prepare (r);
        u.glitch.liveBus = true;
        u.limiter.prepare (r);
    }

    vocoder.prepare (r);
    xyFilter.setSampleRate (r);
    xyFilter.reset();
    autoTune.prepare (r);
    masterChain->prepare (r);
    masterChain->allocateScratch (std::max (blockSize, 8192));
    arrangement->prepare (r, std::max (blockSize, 8192));
}

void OutputStageState::publishBusDevices (int bus, const DeviceSettings& settings)
{
    if (bus < 0 || bus >= numBuses)
        return;
    {
        const juce::SpinLock::ScopedLockType lock (busDevicesLock);
        busDevices[bus] = settings;
    }
    busResetRequest[bus].exchange (1);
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
