#pragma once

#include "app/shared-audio.h"
#include "audio/buffer-retire-queue.h"
#include "audio/output-stage.h"

#include <array>
#include <atomic>

// The layered looper: up to eight layers of one loop length, recorded one loop each from what
// plays, the microphone or both, and played back together into the Looper bus. process runs on
// the audio thread under one try of the lock per block; when a command holds the lock the block
// plays and records on from the audio thread's own copy of the loop, which the next free block
// hands back. The message-thread operations hold the lock only for short copies and swaps and
// allocate or free nothing inside it.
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

    // Audio thread, once per block.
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

    // Held by the commands for their short stores; the audio thread tries it once a block.
    mutable juce::SpinLock lock;

private:
    // The loop as one value: what the commands edit (under the lock) and what the audio thread
    // plays from its own copy when the lock is busy.
    struct Loop
    {
        LayerArray layers;
        SharedAudioBuffer recordBuffer;
        int layerCount = 0, loopLength = 0, position = 0, recordedSamples = 0;
        bool armed = false, recording = false, playing = false;
    };

    // One block over a loop; returns the buffer that became a layer in it, if one did.
    const juce::AudioBuffer<float>* run (Loop& loop, const juce::AudioBuffer<float>& played, const float* const* input,
                                         int inputLength, juce::AudioBuffer<float>& output, int length) noexcept;
    // Audio thread, holding the lock: what the copy did while the lock was busy, into the loop.
    void handBack() noexcept;
    // Audio thread: the loop into the copy, letting go of buffers only through the retire queue.
    void copyLoop() noexcept;
    // Caller holds the lock: a command changed the loop (and, when told, set its place).
    void edited (bool placeSet = false) noexcept
    {
        ++edits;
        positionSet = positionSet || placeSet;
    }

    BufferRetireQueue& retire;
    Loop loop;                                              // under lock
    uint32_t edits = 0;                                     // under lock
    bool positionSet = false;                               // under lock
    Loop copy;                                              // audio thread
    uint32_t copiedEdits = 0;                               // audio thread
    bool copyAhead = false;                                 // audio thread: the copy played blocks the loop did not
    const juce::AudioBuffer<float>* copyFinished = nullptr; // audio thread: a layer the copy finished
    std::atomic<bool> layerMuted[maxLayers]{};
    std::atomic<int> source{0};
    std::atomic<bool> waitForSound{true};
    float outputGain = 1.0f;
};
