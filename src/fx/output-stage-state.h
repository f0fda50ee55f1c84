#pragma once

#include "fx/auto-tune-unit.h"
#include "fx/device-chain.h"
#include "fx/master-chain.h"
#include "fx/stereo-spread.h"
#include "fx/vocoder-unit.h"
#include "fx/xy-filter-unit.h"

#include <array>
#include <atomic>
#include <memory>

// The state the output stage keeps for every effect it renders: units, the blocks the message
// thread publishes and their guards. Blocks written as a whole sit behind a juce::SpinLock that
// the audio thread only ever tries once, rendering with its previous copy when the try fails.
struct OutputStageState
{
    static constexpr int numBuses = 7; // Drums, Seq, Synth, Piano roll, Sampler, Looper, Vocoder

    OutputStageState();

    // Message thread, before playback: every unit at the device rate (the master chain's
    // scratch for blocks of at least 8192 samples), all of them reset.
    void prepare (double rate, int blockSize);

    // Message thread: a bus's device chain for the audio thread. A bus that starts or stops
    // doing anything clears every device; otherwise only the devices in `resets` are cleared.
    void publishBusDevices (int bus, const DeviceSettings& settings, DeviceMask resets);
    bool isBusActive (int bus) const noexcept { return bus >= 0 && bus < numBuses && busActive[bus].load() != 0; }

    // Audio thread: one try of the bus lock; false (and `copy` untouched) when it is busy.
    bool tryCopyBusDevices (int bus, DeviceSettings& copy) noexcept;

    // Audio thread: copies of the guarded blocks, each by one try.
    bool tryCopyXyFilter (XyFilterSettings& copy) noexcept;
    bool tryCopyAutoTune (AutoTuneSettings& settings, ScaleRule& scale) noexcept;

    void publishXyFilter (const XyFilterSettings& settings);
    void publishAutoTune (const AutoTuneSettings& settings, const ScaleRule& scale);

    std::atomic<double> sampleRate{48000.0};
    std::atomic<double> tempo{120.0};

    // Previewed clip: its arpeggiator (which reads the clip's sound) and the rest of its chain.
    StereoSpreadUnit clipSpread;
    ClipArpUnit clipArp;
    std::atomic<int> clipArpResetRequest{0};
    LiveDeviceChain clipChain{ArpForm::clipSource, false};

    // Live buses; the instrument buses (synth, piano roll, sampler) play their arpeggio in the
    // instrument.
    static bool isInstrumentBus (int bus) noexcept { return bus >= 2 && bus <= 4; }
    juce::SpinLock busDevicesLock;
    DeviceSettings busDevices[numBuses];
    std::atomic<int> busActive[numBuses];
    std::array<std::unique_ptr<LiveDeviceChain>, numBuses> busChains;

    // Tools on the output.
    VocoderUnit vocoder;
    std::atomic<int> vocoderResetRequest{0};
    XyFilterUnit xyFilter;
    juce::SpinLock xyFilterLock;
    XyFilterSettings xyFilterSettings;
    AutoTuneUnit autoTune;
    juce::SpinLock autoTuneLock;
    AutoTuneSettings autoTuneSettings;
    ScaleRule autoTuneScale;
    std::atomic<int> autoTuneOn{0};

    std::unique_ptr<MasterChain> masterChain;
};
