#pragma once

#include "app/shared-audio.h"
#include "audio/buffer-retire-queue.h"
#include "audio/output-stage.h"

#include <array>
#include <atomic>

// The layered looper: up to eight layers of one loop length, recorded one loop each from what
// plays, the microphone or both, and played back together into the Looper bus. process runs on
// the audio thread under one try of the lock per block; the message-thread operations hold the
// lock only for short copies and swaps and allocate or free nothing inside it.
class LooperEngine : public OutputStage::LooperHook
{
public:
    static constexpr int maxLayers = 8;
    using LayerArray = std::array<SharedAudioBuffer, maxLayers>;

    enum State
    {
        empty = 0,
        waiting,
        recordingState,
        playingState,
        stopped
    };

    // retireQueue takes a buffer the audio thread would otherwise drop (never expected: a
    // finished layer goes into a slot that Undo and Clear always leave empty).
    explicit LooperEngine (BufferRetireQueue& retireQueue) : retire (retireQueue) {}

    // Audio thread, once per block. When a command holds the lock the block passes unchanged.
    void process (const juce::AudioBuffer<float>& played, const float* const* input, int inputLength,
                  juce::AudioBuffer<float>& output, int length) noexcept override;
    int recordSource() const noexcept override { return source.load(); }

    // ---- Message thread ----
    void setSource (int s) noexcept { source.store (juce::jlimit (0, 2, s)); }
    int getSource() const noexcept { return source.load(); }
    void setWaitForSound (bool on) noexcept { waitForSound.store (on); }
    bool getWaitForSound() const noexcept { return waitForSound.load(); }

    // Arms the next layer: lengthInSamples (at least 256) for the first, the loop's length for
    // the others. False when 8 layers exist, a layer is already armed, or the loop changed while
    // the buffer was made. Throws std::bad_alloc when there is no memory for the buffer.
    bool armLayer (int lengthInSamples);
    // Cancels a waiting layer or drops the one being recorded; returns the state before.
    int stopRecording();
    // Empties the looper; the layers are handed to the caller, who retires them.
    void clear (LayerArray& removed);
    // The unmuted layers summed at gain 1 into a stereo buffer one loop long; false without layers.
    bool mixLayers (juce::AudioBuffer<float>& out);

    // Play/Stop: plays from state 0 or 4, else stops (an armed layer is dropped and the position
    // goes back to the top). Returns true when it now plays.
    bool playOrStop();
    // Takes the newest layer out (the caller retires it); empty when there was none.
    SharedAudioBuffer removeNewestLayer();
    // Flips a layer's mute flag; returns whether it is now muted.
    bool toggleLayerMuted (int layer) noexcept;
    void setLayerMuted (int layer, bool muted) noexcept;
    bool isLayerMuted (int layer) const noexcept;

    // Read under the lock, for the moment of the read.
    int getLoopLength() const noexcept;
    int getPosition() const noexcept;

    // Read without the lock.
    std::atomic<int> state{empty};
    std::atomic<int> publishedLayerCount{0};
    std::atomic<int> layersAdded{0};
    std::atomic<float> peak{0.0f};
    std::atomic<float> positionFraction{0.0f};

private:
    BufferRetireQueue& retire;
    mutable juce::SpinLock lock;
    LayerArray layers;
    std::atomic<bool> layerMuted[maxLayers]{};
    SharedAudioBuffer recordBuffer;
    int layerCount = 0, loopLength = 0, position = 0, recordedSamples = 0;
    bool armed = false, recording = false, playing = false;
    std::atomic<int> source{0};
    std::atomic<bool> waitForSound{true};
    float outputGain = 1.0f;
};
