#pragma once

#include "app/shared-audio.h"
#include "audio/output-stage.h"
#include "audio/snapshot-handover.h"
#include "platform/sound-rest.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

// The looper as the message thread published it: never changed once published. The record
// buffer is the one thing the audio thread writes into, and only while its take runs.
struct LoopSnapshot
{
    static constexpr int maxLayers = 8;

    std::array<SharedAudioBuffer, maxLayers> layers;
    std::array<bool, maxLayers> muted{};
    int layerCount = 0;
    int loopLength = 0; // samples at the output rate; 0 without a loop
    bool playing = false;
    SharedAudioBuffer recordBuffer; // the armed take's, one loop long
    uint32_t take = 0;              // the armed take's number, 0 when none is armed
    uint32_t rewind = 0;            // raised each time the loop is sent back to its top
};

// The looper's audio side: plays and records from the newest published snapshot, taken with one
// exchange per block. It owns only where the loop stands and how the armed take is doing, and
// tells the message thread through atomics: a take it finished plays on from the record buffer
// until the model, having heard of it, publishes it as a layer.
class LooperPlayer : public OutputStage::LooperHook
{
public:
    static constexpr int maxLayers = LoopSnapshot::maxLayers;

    // How the armed take stands, as the audio thread last told it.
    enum class TakePhase : uint32_t
    {
        waiting = 0,
        recording = 1,
        finished = 2
    };
    struct TakeReport
    {
        uint32_t take = 0;
        TakePhase phase = TakePhase::waiting;
    };

    LooperPlayer();

    // ---- Message thread ----
    // A resting output wakes to take it (a loop that plays, a take armed, a rewind to act on).
    void publish (std::unique_ptr<const LoopSnapshot> next)
    {
        snapshots.publish (std::move (next));
        platform::soundRest::wake();
    }
    int collectRetired() override { return snapshots.collect(); }
    void setSource (int s) noexcept { source.store (juce::jlimit (0, 2, s)); }
    void setWaitForSound (bool on) noexcept { waitForSound.store (on); }
    bool getWaitForSound() const noexcept { return waitForSound.load(); }
    // The gain of every layer as it plays, clamped to 0..2; a change glides over one block.
    void setLayerGain (float gain) noexcept
    {
        layerGain.store (std::isfinite (gain) ? juce::jlimit (0.0f, 2.0f, gain) : 1.0f);
    }

    // ---- Any thread: what the audio thread told after its last block ----
    TakeReport getTakeReport() const noexcept;
    int getPosition() const noexcept { return positionShown.load (std::memory_order_relaxed); }
    float getPositionFraction() const noexcept { return positionFraction.load (std::memory_order_relaxed); }
    float getPeak() const noexcept { return peak.load (std::memory_order_relaxed); }
    // The last snapshot's rewind the audio thread has acted on.
    uint32_t getRewindSeen() const noexcept { return rewindSeen.load (std::memory_order_acquire); }
    // Layers finished by the audio thread since the start.
    int getLayersFinished() const noexcept { return layersFinished.load(); }

    // ---- Audio thread, once per block ----
    void process (const juce::AudioBuffer<float>& played, const float* const* input, int inputLength,
                  juce::AudioBuffer<float>& output, int length) noexcept override;
    int recordSource() const noexcept override { return source.load(); }

private:
    // What one block plays and records from, and what it found.
    struct Block
    {
        const LoopSnapshot& loop;
        juce::AudioBuffer<float>* recordBuffer;
        const juce::AudioBuffer<float>& played;
        juce::AudioBuffer<float>& output;
        int layerCount = 0, playedChannels = 0, playedLength = 0, micLength = 0, outChannels = 0;
        bool armed = false, playing = false, wait = false, usePlayed = false;
        const float* mic0 = nullptr;
        const float* mic1 = nullptr;
        float largest = 0.0f;
        int length = 0;                                        // samples in this block
        float gainFrom = 1.0f, gainTo = 1.0f, gainStep = 0.0f; // the layer gain's glide over it

        // What plays (0 beyond it or when the source is the microphone alone).
        float playedAt (int channel, int i) const noexcept;
        // A layer, the finished take after the published ones.
        const juce::AudioBuffer<float>* layerAt (int s) const noexcept;
    };
    // The steps of a block and of each of its samples (audio thread).
    void followSnapshot (const LoopSnapshot& loop) noexcept;
    void startTakeIfDue (Block& b, int i) noexcept;
    void recordSample (Block& b, int i) noexcept;
    void playLayers (Block& b, int i) noexcept;
    void wrap (Block& b) noexcept;

    void tell (uint32_t which, TakePhase phase) noexcept
    {
        takeReport.store ((uint64_t)which << 2 | (uint64_t)phase, std::memory_order_release);
    }

    SnapshotHandover<LoopSnapshot> snapshots;
    std::atomic<int> source{0};
    std::atomic<bool> waitForSound{true};
    std::atomic<uint64_t> takeReport{0};
    std::atomic<int> positionShown{0};
    std::atomic<float> positionFraction{0.0f}, peak{0.0f};
    std::atomic<uint32_t> rewindSeen{0};
    std::atomic<int> layersFinished{0};
    std::atomic<float> layerGain{1.0f};
    float outputGain = 1.0f; // audio thread: the layer gain of the last sample played

    // Audio thread only.
    int position = 0, recordedSamples = 0;
    uint32_t take = 0, rewind = 0;
    bool recording = false, started = false, finished = false;
    bool armedSeen = false; // a take waited for or recorded, as the metronome was last told
};
