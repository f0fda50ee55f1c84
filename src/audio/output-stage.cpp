/*
 * Implements the control side of the stage: it sizes the buffers, takes new settings from the
 * message thread and hands readings back. Single values are clamped and stored in atomics, while
 * settings that must change together are swapped under a short spin lock, with copying and
 * clamping done before it. Resets are raised as separate request flags after the new settings are
 * in place. Sounds and snapshots the audio thread lets go of are collected by drainRetired, which
 * the timer and several publishing calls run. Buffers are sized in the constructor and again in
 * prepareToPlay, whose preparedBlock also serves an arrangement attached later.
 */
#include "audio/output-stage.h"
#include "audio/output-stage-common.h"

#include "app/settings-store.h"
#include "fx/arpeggiator.h"
#include "fx/glitch-unit.h"

#include <cmath>

using outputstage::Carrier;
using outputstage::carrierOf;
using outputstage::maxGain;
using outputstage::slotKinds;

namespace
{
// The limit alone would let NaN through, since every comparison with it is false. Infinity also
// takes the fallback rather than the nearer bound: with limits 0 to 2 and fallback 1, a value of 5
// gives 2 but infinity gives 1.
float clampF (float v, float lo, float hi, float fallback) noexcept
{
    return std::isfinite (v) ? juce::jlimit (lo, hi, v) : fallback;
}
} // namespace

int OutputStage::busKind (int slot) noexcept
{
    return slot >= 0 && slot < numBuses ? (int)slotKinds[slot] : -1;
}

OutputStage::OutputStage()
{
    sizeBuffers (preparedBlock); // a stage that was never prepared still renders without allocating
    // Starts the audio thread's copy equal to the shared settings, so a block that fails to get
    // the lock still has valid ones to use.
    clipDevicesAudio = clipDevices;
    ClickReference::shared(); // its ring is allocated here, never on the audio thread
    // Timer callbacks need a message loop, and this lookup does not create a manager as a side
    // effect. Without one, retired buffers wait for a publish or an explicit drainRetired.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (retireDrainMs);
}

OutputStage::~OutputStage()
{
    // Must come first: the callback runs drainRetired, which touches members that are destroyed
    // before the Timer base is.
    stopTimer();
}

void OutputStage::ensureSize (juce::AudioBuffer<float>& b, int channels, int samples)
{
    // The channel count must match exactly, but the length only grows: a buffer of 8192 samples
    // asked for 512 keeps 8192. Users must therefore go by the block's own count, not by
    // getNumSamples.
    if (b.getNumChannels() != channels || b.getNumSamples() < samples)
        b.setSize (channels, samples, false, true, true);
}

void OutputStage::sizeBuffers (int m)
{
    for (auto* b : {&inputBuffer, &carrierBuffer, &voiceBuffer, &vocoderScratch, &metronomeSide, &recordScratch,
                    &mixCopy, &correctedBuffer, &workA, &workB, &vocoderBusBuffer})
    {
        ensureSize (*b, 2, m);
        // A buffer that was already large enough keeps its old samples through ensureSize, so it
        // is silenced here.
        b->clear();
    }
    ensureSize (fillCarrier, 1, m);
    ensureSize (crossfade, 8, m);
}

void OutputStage::prepareToPlay (int expected, double rate)
{
    const double r = rate > 0.0 ? rate : 48000.0;
    sampleRate.store (r);
    metronome.reset();
    preview.prepare (std::max (expected, 8192));

    // Small device blocks still get the minimum: 512 expected gives 8192, while 16384 stays 16384.
    const int m = std::max (expected, minPreparedBlock);
    preparedBlock = m;
    state.prepare (r, m);
    if (auto* arrange = arrangement.load())
        arrange->prepare (r, m);
    sizeBuffers (m);
    inputCount = 0;
    // Zero counts make getVocodedInput and getCorrectedInput return false, so nobody reads a block
    // from before the restart.
    vocodedCount.store (0);
    correctedCount.store (0);
    fillLevel = 1.0f;
    toneStates.clear();
    toneRateAudio = 0.0; // redesigned at the new rate in the first block
    // No XyTarget has the value -1, so whichever target comes next differs from it.
    xyTargetSeen = -1;
}

// Nothing is freed here; the buffers keep their size and the next prepareToPlay reuses them.
void OutputStage::releaseResources() {}

int OutputStage::drainRetired()
{
    int freed = retireQueue.drain() + looperBeat.getPlayer().collectRetired();
    // The hook is loaded once into a local, so the null test and the call see the same pointer
    // even if it is swapped in between.
    if (auto* arrange = arrangement.load())
        freed += arrange->collectRetired();
    if (auto* loop = looper.load())
        freed += loop->collectRetired();
    return freed;
}

void OutputStage::setArrangement (ArrangementHook* hook)
{
    // Preparing comes before the store, because the audio thread may call the hook as soon as the
    // pointer is visible. Null skips this and just detaches.
    if (hook != nullptr)
        hook->prepare (sampleRate.load(), preparedBlock);
    arrangement.store (hook);
}

void OutputStage::setPreviewSource (SharedAudioBuffer sound, double sourceRate)
{
    preview.setSound (std::move (sound), sourceRate);
    drainRetired();
}

// ---- Publishing (message thread) ----

void OutputStage::publishBusDevices (int slot, const DeviceSettings& settings, bool reset)
{
    busChains.publish (slot, settings, reset);
    drainRetired();
}

float OutputStage::getBusCompReduction (int slot) const noexcept
{
    return busChains.compReduction (slot);
}
float OutputStage::getBusLimiterReduction (int slot) const noexcept
{
    return busChains.limiterReduction (slot);
}
float OutputStage::getClipGateReading (int which) const noexcept
{
    return which == 0 ? state.clipChain.getGateInputPeak() : state.clipChain.getGateReduction();
}

void OutputStage::setToolTargets (const std::array<int, 5>& routes, const std::array<int, 5>& modes) noexcept
{
    for (size_t i = 0; i < 5; ++i)
    {
        toolRoutes[i].exchange (routes[i]);
        toolModes[i].exchange (modes[i]);
    }
}

int OutputStage::getToolTarget (int index) const noexcept
{
    // An index outside 0..4 reads as 0, the same answer as a tool routed to the clip.
    return index >= 0 && index < 5 ? toolRoutes[(size_t)index].load() : 0;
}

void OutputStage::setBusSlotState (int bus, int slot, DeviceMask devices, float mix) noexcept
{
    if (bus < 0 || bus >= numBuses || slot < 0 || slot >= insertSlotsPerBus)
        return;
    auto& word = insertSlots[bus][slot];
    // The exchange returns the previous mask, so a reset is requested only when the set of devices
    // really changes. Sending the same mask with a new mix moves the level and lets the running
    // devices ring on.
    if (word.devices.exchange (devices) != devices)
        word.reset.exchange (1);
    word.mix.exchange (juce::jlimit (0.0f, 1.0f, mix));
}

DeviceMask OutputStage::getBusSlotState (int bus, int slot) const noexcept
{
    if (bus < 0 || bus >= numBuses || slot < 0 || slot >= insertSlotsPerBus)
        return 0;
    return insertSlots[bus][slot].devices.load();
}

void OutputStage::clearBusSlotStates() noexcept
{
    for (auto& bus : insertSlots)
        for (auto& word : bus)
        {
            if (word.devices.exchange (0) != 0)
                word.reset.exchange (1);
            word.mix.exchange (0.0f);
        }
}

float OutputStage::getBusGlitchReading (int slot, int which) const noexcept
{
    return busChains.glitchReading (slot, which);
}
bool OutputStage::isBusActive (int slot) const noexcept
{
    return busChains.isActive (slot);
}

// In the setters that use clampF, the fallback equals the member's initial value, so a non-finite
// argument restores the default while a finite one stops at the nearest limit.
void OutputStage::setSpread (float w) noexcept
{
    width.store (clampF (w, 0.0f, 2.0f, 1.0f));
}
void OutputStage::setPan (float p) noexcept
{
    pan.store (clampF (p, -1.0f, 1.0f, 0.0f));
}
void OutputStage::setPreviewGain (float g) noexcept
{
    previewGain.store (clampF (g, 0.0f, 1.0f, 1.0f));
}
void OutputStage::setOutLevel (float g) noexcept
{
    outLevel.store (clampF (g, 0.0f, 1.0f, 1.0f));
}

void OutputStage::setClipAdsr (int a, int d, float s, int r) noexcept
{
    attack.store (std::max (0, a));
    decay.store (std::max (0, d));
    sustain.store (clampF (s, 0.0f, 1.0f, 1.0f));
    release.store (std::max (0, r));
}

void OutputStage::setClipFades (int in, int out, int length) noexcept
{
    fadeIn.store (std::max (0, in));
    fadeOut.store (std::max (0, out));
    clipLength.store (std::max (0, length));
}

void OutputStage::publishClipDevices (const DeviceSettings& devices, bool reset)
{
    auto copy = devices;
    clampToRanges (copy);
    // Done before the settings are published and outside the lock, so the audio thread is not kept
    // waiting and does not see the new settings first.
    state.clipChain.allocateFor (copy);
    {
        const juce::SpinLock::ScopedLockType sl (clipLock);
        // The arpeggiator's settings belong to setClipArp and publishClipDevice; without this line
        // a whole-chain publish would overwrite them.
        copy.arp = clipDevices.arp;
        clipDevices = copy;
    }
    if (reset)
        state.clipChain.requestReset (allDevices);
}

void OutputStage::publishClipDevice (ChainDevice device, const DeviceSettings& devices, bool reset)
{
    auto copy = devices;
    clampToRanges (copy);
    // A device that is off in the new settings needs no units, so switching one off skips this
    // step.
    if (isDeviceActive (copy, device))
        state.clipChain.allocateFor (deviceBit (device));
    {
        const juce::SpinLock::ScopedLockType sl (clipLock);
        copyDeviceSettings (device, copy, clipDevices);
    }
    if (!reset)
        return;
    // The arpeggiator is reset through its own flag, the one setClipArp also raises, and not
    // through the clip chain's request.
    if (device == ChainDevice::arp)
        state.clipArpResetRequest.store (1);
    else
        state.clipChain.requestReset (deviceBit (device));
}

void OutputStage::setClipArp (const ClipArpSettings& arp, bool reset)
{
    auto copy = arp;
    clampToRanges (copy);
    {
        const juce::SpinLock::ScopedLockType sl (clipLock);
        clipDevices.arp = copy;
    }
    if (reset)
        state.clipArpResetRequest.store (1);
}

ClipArpSettings OutputStage::getClipArp() const
{
    const juce::SpinLock::ScopedLockType sl (clipLock);
    return clipDevices.arp;
}

void OutputStage::setClipToneFilters (float lowHz, float highHz, int slope, bool clearStates)
{
    {
        const juce::SpinLock::ScopedLockType sl (toneLock);
        // A non-finite frequency becomes 0, which lies below both thresholds and so leaves that
        // filter off.
        toneInputs.lowHz = std::isfinite (lowHz) ? lowHz : 0.0f;
        toneInputs.highHz = std::isfinite (highHz) ? highHz : 0.0f;
        toneInputs.slope = juce::jlimit (0, 2, slope);
        // Counts every call, even one with equal values, so a reader can detect new inputs by
        // comparing one number.
        ++toneInputs.generation;
    }
    if (clearStates)
        toneClearRequest.exchange (1);
}

ToneFilters OutputStage::getClipToneFilters() const
{
    ToneInputs inputs;
    {
        const juce::SpinLock::ScopedLockType sl (toneLock);
        inputs = toneInputs;
    }
    // Designed from the local copy after the lock is released, so the calculation never holds up
    // the audio thread.
    return designToneFilters (sampleRate.load(), inputs.lowHz, inputs.highHz, inputs.slope);
}

void OutputStage::setPreviewBuffer (SharedAudioBuffer buffer, double rate, int start, int end, double ratio)
{
    // Lives outside the locked scope, so that freeing a large buffer cannot happen while the spin
    // lock is held.
    SharedAudioBuffer old;
    {
        const juce::SpinLock::ScopedLockType sl (arpSourceLock);
        const int length = buffer != nullptr ? buffer->getNumSamples() : 0;
        old = std::move (arpSource); // dropped on this thread, below
        arpSource = std::move (buffer);
        arpSourceRate = rate > 1000.0 ? rate : 48000.0;
        arpStart = std::max (0, start);
        // Keeps the end within the buffer: for 1000 samples, a start of -5 and an end of 5000
        // become 0 and 1000. A null buffer has length 0, so the end is 0 too.
        arpEnd = std::min (std::max (arpStart, end), length);
        arpPitchRatio = ratio > 0.0 ? ratio : 1.0;
        ++arpGeneration;
    }
    old.reset();
    drainRetired();
}

void OutputStage::setVocoder (int carrier, int route, float mix, float sharp, bool on, bool reset) noexcept
{
    vocoderCarrier.store ((int)carrierOf (carrier));
    vocoderToSampler.store (route == 1 ? 1 : 0);
    vocoderMix.store (clampF (mix, 0.0f, 1.0f, 0.8f));
    vocoderSharp.store (clampF (sharp, 0.0f, 1.0f, 0.35f));
    // Stored after the carrier, route, mix and sharpness, so a block that sees the vocoder
    // switched on also sees the values that came with it.
    vocoderOn.store (on ? 1 : 0);
    if (reset)
        state.vocoderResetRequest.store (1);
    if (on)
        platform::soundRest::wake();
}

void OutputStage::setVocoderShape (float s, float fill, float formant) noexcept
{
    vocoderSustain.store (clampF (s, 0.0f, 1.0f, 0.8f));
    vocoderFill.store (clampF (fill, 0.0f, 1.0f, 0.25f));
    vocoderFormant.store (clampF (formant, -1.0f, 1.0f, 0.0f));
}

void OutputStage::setVocoderLevel (float level) noexcept
{
    vocoderLevel.store (clampF (level, 0.0f, maxGain, 1.0f));
}

void OutputStage::setAutoTune (const AutoTuneSettings& settings, const ScaleRule& scale, bool on)
{
    {
        const juce::SpinLock::ScopedLockType sl (state.autoTuneLock);
        state.autoTuneSettings = settings;
        state.autoTuneScale = scale;
        // Only a change from off to on resets the corrector; new settings while it runs keep its
        // state. The lock covers the reset together with the settings.
        if (on && state.autoTuneOn.load() == 0)
            state.autoTune.reset();
    }
    // Switched on only after the settings and reset above, so no block finds the corrector on with
    // the old ones.
    state.autoTuneOn.exchange (on ? 1 : 0);
    if (on)
        platform::soundRest::wake();
}

void OutputStage::setXyFilter (const XyFilterSettings& settings)
{
    state.publishXyFilter (settings);
}

void OutputStage::setEngineGain (float v) noexcept
{
    masterVolume.store (clampF (v, 0.0f, maxGain, 1.0f));
}

void OutputStage::setTempo (double bpm) noexcept
{
    tempo.store (clampTempo (bpm));
    state.tempo.store (tempo.load());
    metronome.setTempo (bpm);
}

void OutputStage::setMetronome (double bpm, bool on) noexcept
{
    // The tempo is set even when the metronome is being switched off, since the rest of the stage
    // uses it too.
    setTempo (bpm);
    metronome.setOn (on, bpm);
    if (on)
        platform::soundRest::wake();
}

void OutputStage::notePeakLevel (float level) noexcept
{
    if (!std::isfinite (level))
        return;
    // Follows the latest call, so it can fall again, whereas outputClip below stays set until
    // takeOutputClip reads it.
    lastOutputPeak.store (std::max (level, 0.0f));
    raisePeak (outputPeak, level);
    if (level >= 0.999f)
        outputClip.store (1);
}

bool OutputStage::readTransportClock (double& position, double& timeMs) const noexcept
{
    const auto reading = transportClock.read();
    // On failure both output arguments are left untouched, so the caller must check the result
    // before using them.
    if (!reading.ok)
        return false;
    position = reading.position;
    timeMs = reading.stampMs;
    return true;
}

int OutputStage::vocoderUsesMic() const noexcept
{
    return vocoderOn.load() != 0 && carrierOf (vocoderCarrier.load()) == Carrier::mic ? 1 : 0;
}

bool OutputStage::getCorrectedInput (const float* const*& channels, int& count) const noexcept
{
    const int c = correctedCount.load();
    // Rejects an empty block and any count larger than the buffer now holds. On success the caller
    // gets pointers into the stage's own storage, not a copy, and must not keep them.
    if (c <= 0 || c > correctedBuffer.getNumSamples())
        return false;
    channels = correctedChannels;
    count = c;
    return true;
}

bool OutputStage::getVocodedInput (const float* const*& channels, int& count) const noexcept
{
    const int c = vocodedCount.load();
    // Checked against inputBuffer because the pointers handed out are inputChannels; this path has
    // no separate buffer of its own.
    if (c <= 0 || c > inputBuffer.getNumSamples())
        return false;
    channels = inputChannels;
    count = c;
    return true;
}
