#pragma once

#include "app/shared-audio.h"
#include "audio/buffer-retire-queue.h"
#include "audio/output-stage.h"

#include <atomic>

// The layered looper: records one layer per loop in step with the loop and plays the kept
// layers into the mix. process runs on the audio thread; the commands on the message thread
// take the same lock only for their short stores.
class LooperEngine : public OutputStage::LooperHook
{
public:
    static constexpr int maxLayers = 8;

    explicit LooperEngine (BufferRetireQueue& retireQueue) : retire (retireQueue) {}

    // Audio thread, once per block: records and plays. The lock is tried once; when a command
    // holds it the block passes unchanged.
    void process (const juce::AudioBuffer<float>& recordSource, const float* const* input, int inputLength,
                  juce::AudioBuffer<float>& mix, int length) noexcept override;
    int recordSource() const noexcept override { return source.load(); }

    // Message thread. The first layer is at least minSamples long when no loop exists yet.
    bool armLayer (int minSamples);
    void stopRecording();
    void clear();
    void setSource (int s) noexcept { source.store (juce::jlimit (0, 2, s)); }
    void setWaitForSound (bool on);
    void setLayerMuted (int layer, bool muted) noexcept;
    void setLoopLength (int samples);

    enum State
    {
        empty = 0,
        waiting,
        recordingState,
        playingState,
        stopped
    };
    std::atomic<int> state{empty};
    std::atomic<int> publishedLayers{0};
    std::atomic<int> generation{0};
    std::atomic<float> level{0.0f};
    std::atomic<float> progress{0.0f};

    int getLoopLength() const noexcept { return loopLength; }
    int getPosition() const noexcept { return position; }

private:
    BufferRetireQueue& retire;
    juce::SpinLock lock;
    SharedAudioBuffer layers[maxLayers];
    std::atomic<char> muted[maxLayers]{};
    SharedAudioBuffer pending;
    int layerCount = 0, loopLength = 0, position = 0, recorded = 0;
    bool armed = false, recording = false, playing = false, waitForSound = false;
    std::atomic<int> source{0};
    float layerGain = 1.0f;
};
