#pragma once

#include "fx/arrange-engine.h"
#include "fx/auto-tune-unit.h"
#include "fx/master-chain.h"
#include "fx/stereo-spread.h"
#include "fx/vocoder-unit.h"
#include "fx/xy-filter-unit.h"

#include <atomic>
#include <memory>

// The state the output stage keeps for every effect it renders: units, the blocks the message
// thread publishes and their guards. Blocks written as a whole sit behind a juce::SpinLock that
// the audio thread only ever tries once, rendering with its previous copy when the try fails.
struct OutputStageState
{
    static constexpr int numBuses = 7; // Drums, Seq, Synth, Piano roll, Sampler, Looper, Vocoder

    OutputStageState();

    // Message thread, before playback: every unit at the device rate (the arrangement with
    // blocks of at least 8192 samples), all of them reset.
    void prepare (double rate, int blockSize);

    // Message thread: a bus's device chain for the audio thread, with a reset request.
    void publishBusDevices (int bus, const DeviceSettings& settings);

    // Audio thread: one try of the bus lock; false (and `copy` untouched) when it is busy.
    bool tryCopyBusDevices (int bus, DeviceSettings& copy) noexcept;

    // Audio thread: copies of the guarded blocks, each by one try.
    bool tryCopyXyFilter (XyFilterSettings& copy) noexcept;
    bool tryCopyAutoTune (AutoTuneSettings& settings, ScaleRule& scale) noexcept;

    void publishXyFilter (const XyFilterSettings& settings);
    void publishAutoTune (const AutoTuneSettings& settings, const ScaleRule& scale);

    std::atomic<double> sampleRate{48000.0};
    std::atomic<double> tempo{120.0};

    // Previewed clip.
    StereoSpreadUnit clipSpread;
    std::unique_ptr<FxUnit> clipFx;
    std::atomic<int> clipFxResetRequest{0};
    GlitchUnit clipGlitch;
    std::atomic<int> clipGlitchResetRequest{0};
    DynamicsUnit clipDynamics;
    std::unique_ptr<DriveColorUnit> clipDrive;
    LimiterUnit clipLimiter;
    ClipArpUnit clipArp;
    std::atomic<int> clipArpResetRequest{0};

    // Live buses.
    juce::SpinLock busDevicesLock;
    DeviceSettings busDevices[numBuses];
    std::atomic<int> busActive[numBuses];
    std::atomic<int> busResetRequest[numBuses];
    struct BusUnits
    {
        EqUnit eq;
        DynamicsUnit dynamics;
        std::unique_ptr<FxUnit> fx{std::make_unique<FxUnit>()};
        ArpGateUnit arp;
        std::unique_ptr<DriveColorUnit> drive{std::make_unique<DriveColorUnit>()};
        GlitchUnit glitch;
        LimiterUnit limiter;
    };
    std::unique_ptr<BusUnits[]> buses;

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
    std::unique_ptr<ArrangementEngine> arrangement;
};
