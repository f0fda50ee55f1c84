#pragma once

#include "fx/arpeggiator.h"
#include "fx/chain-device.h"
#include "fx/device-settings.h"
#include "fx/drive-unit.h"
#include "fx/dynamics-unit.h"
#include "fx/eq-unit.h"
#include "fx/fx-device.h"
#include "fx/glitch-unit.h"
#include "fx/limiter-unit.h"
#include "fx/offline-stage.h"

#include <functional>

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Whether the device changes the sound with these settings; a device that does not is not run.
// The one rule for every chain, live and offline.
bool isDeviceActive (const DeviceSettings& settings, ChainDevice device) noexcept;
DeviceMask activeDevices (const DeviceSettings& settings) noexcept;

// Copies the settings of one device (the FX with its shown slot); the rest of `to` stays.
void copyDeviceSettings (ChainDevice device, const DeviceSettings& from, DeviceSettings& to) noexcept;
// Every switch of the device off, its values kept (so it does nothing until switched on again).
void switchDeviceOff (ChainDevice device, DeviceSettings& settings) noexcept;

// What the device's own button shows: its main switch (the compressor's for the dynamics, any
// slot's for the FX).
bool isDeviceOn (const DeviceSettings& settings, ChainDevice device) noexcept;

// How a chain's arpeggio plays. A clip's retriggers the clip's own sound, so its caller runs it
// from the source (live: the output stage; offline: the whole sound here). A bus's or a
// track's records what it hears and replays it gated. An instrument bus has none: the
// instrument plays its own.
enum class ArpForm
{
    clipSource,
    gate,
    none
};

// Where the live and the offline chain differ:
// - a Reverse glitch offline blends the whole sound with its reversal at the glitch's place;
//   live, a bus plays reversed slices and a clip nothing (its sound arrives reversed whole);
// - the limiter's lookahead delays the live sound, and is taken out offline;
// - effect tails end with an offline sound.

// The units of one chain on the audio thread. Message thread: construct, prepare and allocate.
// Any thread: ask for resets. Audio thread: process, which allocates nothing and never waits.
//
// The arpeggio's rings, the FX (delay lines, reverb, harmonizer) and the glitch's captures are
// most of a chain's memory, and most chains never run them: they are made only when settings
// that switch them on are about to be published (allocateFor), at the prepared rate, and kept.
// Until then process treats the device as off.
class LiveDeviceChain
{
public:
    // sliceReverse: a Reverse glitch plays reversed slices (the live buses).
    LiveDeviceChain (ArpForm arp, bool sliceReverse);

    // Every unit made so far at the rate, all of them cleared. Not while process runs; allocates.
    void prepare (double rate);

    // Not on the audio thread: makes the buffers of the devices `settings` switch on, before the
    // caller publishes them. Safe while process runs; a device already made is left alone.
    void allocateFor (const DeviceSettings& settings);
    void allocateFor (DeviceMask devices);
    // The devices process may run (any thread).
    DeviceMask runnableDevices() const noexcept { return runnable.load (std::memory_order_acquire); }

    // The next block clears these devices first; the others keep their state (tails ring on).
    void requestReset (DeviceMask devices) noexcept { resetRequests.fetch_or (devices); }
    DeviceMask pendingResets() const noexcept { return resetRequests.load(); }

    // Audio thread: the chain over frames [start, start + n) of channels 0 and 1, in place, at
    // the prepared rate. A device that was not active in the previous block starts cleared.
    void process (juce::AudioBuffer<float>& buffer, int start, int n, const DeviceSettings& settings,
                  double tempo) noexcept;

    // Read-outs of the last block, 0 for a device that is not active (any thread).
    float getCompReduction() const noexcept { return compReading.load(); }
    float getDeEssReading() const noexcept { return deEssReading.load(); }
    float getLimiterReduction() const noexcept { return limiterReading.load(); }
    // The gate's input peak (linear) and its gain reduction 0..1.
    float getGateInputPeak() const noexcept { return glitch.gateInputPeak.load(); }
    float getGateReduction() const noexcept { return glitch.gateReduction.load(); }
    void clearReadings() noexcept;

    // Units, for read-outs and tests.
    const ArpGateUnit& getArpGate() const noexcept { return arpGate; }
    // Null until the FX was first switched on.
    const FxUnit* getFx() const noexcept
    {
        return (runnableDevices() & deviceBit (ChainDevice::fx)) != 0 ? fx.get() : nullptr;
    }

private:
    void reset (DeviceMask devices) noexcept;
    void allocateUnits (DeviceMask devices);

    ArpForm arpForm;
    double rate = 48000.0;
    ArpGateUnit arpGate;
    EqUnit eq;
    std::unique_ptr<DriveColorUnit> drive;
    DynamicsUnit dynamics;
    std::unique_ptr<FxUnit> fx;
    GlitchUnit glitch;
    LimiterUnit limiter;
    std::mutex prepareLock; // prepare and allocateFor, which may run on different threads
    std::atomic<DeviceMask> runnable;
    std::atomic<DeviceMask> resetRequests{0};
    DeviceMask wasActive = 0;
    std::atomic<float> compReading{0.0f}, deEssReading{0.0f}, limiterReading{0.0f};
};

// The chain offline, over a whole sound at its rate (at least two channels for the units; a
// clip's arpeggio fills channels 0 and 1 and leaves the others silent). Each device is a fresh
// unit; the units run side by side on threads of their own for a long sound, with the result
// of running them one after another. Any thread; allocates.
void renderChainOffline (juce::AudioBuffer<float>& sound, const DeviceSettings& settings, double rate, double tempo,
                         ArpForm arp);

// The same started into `into` (sized here to the source, filled block by block): the caller
// reads the frames the pipeline says are done and keeps `source` until it finishes. The stages
// in `after` (the master chain) run behind the devices and are taken (left empty) only when no
// device has a lookahead; with them the pipeline starts even when no device is on. Null when
// the source has fewer than two channels, nothing would run, or a device needs the whole sound
// at once (a clip's arpeggio, a Reverse glitch).
std::unique_ptr<OfflinePipeline> startChainOffline (const juce::AudioBuffer<float>& source,
                                                    juce::AudioBuffer<float>& into, const DeviceSettings& settings,
                                                    double rate, double tempo, ArpForm arp, OfflineStages& after);

// The same with a first stage of the caller's (made here only when the pipeline starts) that
// writes each block of a sound of `channels` and `frames` into `into`: a sound that is itself
// made as it goes.
std::unique_ptr<OfflinePipeline> startChainOfflineFrom (const std::function<std::unique_ptr<OfflineStage>()>& makeFirst,
                                                        int channels, int frames, juce::AudioBuffer<float>& into,
                                                        const DeviceSettings& settings, double rate, double tempo,
                                                        ArpForm arp, OfflineStages& after);
