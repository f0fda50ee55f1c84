#pragma once

#include "audio/output-stage.h"
#include "fx/device-chain.h"
#include "fx/device-settings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

// One region ready to play. The buffer is shared with its clip, so the audio stays alive while
// a slot holds it.
struct ArrangeRegionSlot
{
    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    double rate = 48000.0;
    double startBeat = 0.0;
    double lengthSeconds = 0.0;
    int cropStart = 0;
    int cropEnd = 0;
    int track = 0;
    bool active = false;
};

// The one region summing of the arrangement, live and offline: adds the slot's frames that
// fall on output frames [0, frames) into left and right, the first frame at firstBeat, each
// frame beatsPerFrame later, by the nearest lower source frame (no interpolation); on a mono
// track both sides get (left + right) / 2. Returns whether the slot could play at all.
bool addRegionFrames (const ArrangeRegionSlot& slot, float* left, float* right, int frames, double firstBeat,
                      double beatsPerFrame, double secondsPerBeat, bool mono) noexcept;

// A track's sound after its tools: the mono switch (both sides their average), then the volume.
void finishTrackFrames (float* left, float* right, int frames, bool mono, float gain) noexcept;

// The audio side of the eight-track arrangement: a copy of its regions and track tools that
// the message thread hands over, and the real-time render that plays that copy through each
// track's own device chain.
class ArrangementEngine : public OutputStage::ArrangementHook
{
public:
    static constexpr int numTracks = 8;
    static constexpr int maxRegions = 128;
    static constexpr int maxRegionsPerTrack = 16;

    using RegionSlot = ArrangeRegionSlot;

    ArrangementEngine();

    // Message thread, never while the audio thread renders: every track chain at the rate, the
    // work buffer grown (never shrunk) to hold a block.
    void prepare (double rate, int blockSize) override;

    double getSampleRate() const noexcept { return sampleRate; }
    int getWorkBufferSize() const noexcept { return workBuffer.getNumSamples(); }

    // Message thread. The slots are swapped in under the lock; the references they replace are
    // dropped after it is released, here, never on the audio thread. Null empties every slot.
    void setRegions (const RegionSlot* given, int count);
    // Message thread: each gain clamped to 0..2. Null does nothing.
    void setTrackGains (const float* given);
    // Message thread: the eight tool chains whole, under the lock. Null does nothing.
    void setTracks (const DeviceSettings* given);

    // Single stores for the transport.
    void start() noexcept { playing.exchange (true); }
    bool stop() noexcept;
    void setPosition (double beats) noexcept;
    void setLoopRange (double from, double to) noexcept;
    void setPlayFlags (const bool* plays, const bool* monos) noexcept;

    // Audio thread, once per device block: adds the playing arrangement into channels 0 and 1
    // of out from startSample for n frames, advances the position, stores the track peaks.
    // Silent while stopped. Tries the lock once; when it is busy the block stays silent and
    // the position still moves on. Allocates nothing.
    void render (juce::AudioBuffer<float>& out, int startSample, int n, double rate, double tempo) noexcept override;

    // The loop counts only when it spans more than a quarter beat.
    static bool loopCounts (double from, double to) noexcept { return to > from + 0.25; }

    const LiveDeviceChain& getTrackChain (int track) const noexcept { return *chains[(size_t)track]; }

    RegionSlot slots[maxRegions];
    int slotCount = 0;
    juce::SpinLock lock; // guards slots, slotCount and tracks

    std::atomic<bool> playing{false};
    std::atomic<bool> loopOn{true};
    std::atomic<double> position{0.0};
    std::atomic<double> loopFrom{0.0};
    std::atomic<double> loopTo{0.0};
    std::atomic<float> gains[numTracks];
    std::atomic<bool> trackPlays[numTracks];
    std::atomic<bool> monoFlags[numTracks];
    std::atomic<float> trackPeaks[numTracks];
    DeviceSettings tracks[numTracks];

private:
    void renderChunk (juce::AudioBuffer<float>& out, int outStart, int n, double rate, double tempo, double& beat,
                      float* peaks) noexcept;

    double sampleRate = 48000.0;
    juce::AudioBuffer<float> workBuffer;
    std::array<std::unique_ptr<LiveDeviceChain>, numTracks> chains;
    DeviceSettings tracksAudio[numTracks]; // the audio thread's copy, taken under the lock
};
