#pragma once

#include "audio/output-stage.h"
#include "audio/snapshot-handover.h"
#include "fx/device-chain.h"
#include "fx/device-settings.h"
#include "platform/sound-rest.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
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

// What the arrangement plays, as the message thread published it: never changed once published.
struct ArrangeSnapshot
{
    static constexpr int numTracks = 8;
    static constexpr int maxRegions = 128;

    std::array<ArrangeRegionSlot, maxRegions> slots;
    int slotCount = 0;
    std::array<DeviceSettings, numTracks> tracks;
    std::array<bool, numTracks> plays{true, true, true, true, true, true, true, true};
    std::array<bool, numTracks> monos{};
    bool loopOn = true;
    double loopFrom = 0.0, loopTo = 0.0; // beats, at least 0
};

// The audio side of the eight-track arrangement: plays the newest published snapshot through
// each track's own device chain. The snapshot is taken with one exchange per block; a snapshot
// it lets go is freed on the message thread (publish or collectRetired), never here.
class ArrangePlayer : public OutputStage::ArrangementHook
{
public:
    static constexpr int numTracks = ArrangeSnapshot::numTracks;
    static constexpr int maxRegions = ArrangeSnapshot::maxRegions;
    static constexpr int maxRegionsPerTrack = 16;

    ArrangePlayer();

    // Message thread, never while the audio thread renders: every track chain at the rate, the
    // work buffer grown (never shrunk) to hold a block.
    void prepare (double rate, int blockSize) override;

    double getSampleRate() const noexcept { return sampleRate; }
    int getWorkBufferSize() const noexcept { return workBuffer.getNumSamples(); }

    // Message thread: what the next block plays. The track chains make the units it switches on
    // first. The snapshots let go so far are freed here.
    void publish (std::unique_ptr<const ArrangeSnapshot> next);
    int collectRetired() override { return snapshots.collect(); }
    int snapshotsWaitingToBeFreed() const noexcept { return snapshots.waitingToBeFreed(); }

    // Message thread: each gain clamped to 0..2. Null does nothing.
    void setTrackGains (const float* given);
    float getTrackGain (int track) const noexcept
    {
        return gains[(size_t)juce::jlimit (0, numTracks - 1, track)].load();
    }

    // Single stores for the transport.
    void start() noexcept
    {
        playing.exchange (true);
        platform::soundRest::wake();
    }
    bool stop() noexcept;
    void setPosition (double beats) noexcept;
    bool isPlaying() const noexcept { return playing.load(); }
    double getPosition() const noexcept { return position.load(); }
    // The largest sample of each track in the last block (0 while stopped).
    float getTrackPeak (int track) const noexcept
    {
        return track >= 0 && track < numTracks ? trackPeaks[(size_t)track].load() : 0.0f;
    }

    // Audio thread, once per device block: adds the playing arrangement into channels 0 and 1
    // of out from startSample for n frames, advances the position, stores the track peaks.
    // Silent while stopped. Allocates, frees and waits for nothing.
    void render (juce::AudioBuffer<float>& out, int startSample, int n, double rate, double tempo) noexcept override;

    // The loop counts only when it spans more than a quarter beat.
    static bool loopCounts (double from, double to) noexcept { return to > from + 0.25; }

    const LiveDeviceChain& getTrackChain (int track) const noexcept { return *chains[(size_t)track]; }

private:
    void renderChunk (const ArrangeSnapshot& copy, juce::AudioBuffer<float>& out, int outStart, int n, double rate,
                      double tempo, double& beat, float* peaks) noexcept;

    SnapshotHandover<ArrangeSnapshot> snapshots;
    std::atomic<bool> playing{false};
    std::atomic<double> position{0.0};
    std::array<std::atomic<float>, numTracks> gains;
    std::array<std::atomic<float>, numTracks> trackPeaks;

    double sampleRate = 48000.0;
    juce::AudioBuffer<float> workBuffer;
    std::array<std::unique_ptr<LiveDeviceChain>, numTracks> chains;
};
