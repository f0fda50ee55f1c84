#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <memory>

// The one callback the device calls block by block, handed to the audio thread through one atomic
// pointer: the render reaches it without a lock, whatever the message thread does meanwhile
// (a callback swapped, a device set up, an input chosen). The callback it replaces is told that
// it stopped only once no block is inside it any more; the message thread waits for that (one block
// at most), never the render.
// A handed-over callback that hears of a block size changed while the device plays: the device
// did not stop for it, so the callback is not prepared again (message thread).
struct LiveBlockListener
{
    virtual ~LiveBlockListener() = default;
    virtual void deviceBlockChanged (juce::AudioIODevice* device) = 0;
};

class RenderHandover
{
public:
    RenderHandover() = default;

    // Message thread: next (null: none) renders from the next block on. It is prepared for the
    // device that plays now before the render can see it; the one it replaces is told it stopped
    // after the render has left it.
    void setCallback (juce::AudioIODeviceCallback* next);
    juce::AudioIODeviceCallback* getCallback() const noexcept { return callback.load(); }

    // Message thread: returns once every block begun before the call has ended.
    void waitForBlocksInFlight() const noexcept;

    // Audio thread: one block through the callback handed over; false (the output untouched) when
    // there is none.
    bool renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numSamples,
                      const juce::AudioIODeviceCallbackContext& context) noexcept;

    // The device whose render runs through here, between its start and its stop; the handed-over
    // callback is started and stopped with it. Called by the device's relay (message thread).
    void deviceStarted (juce::AudioIODevice* device);
    void deviceStopped();
    // The playing device took a new block size without a stop; told to a LiveBlockListener callback.
    void deviceBlockChanged (juce::AudioIODevice* device);
    juce::AudioIODevice* getPlayingDevice() const noexcept { return playing.load(); }

    // Blocks rendered through a callback so far (any thread; for tests and diagnostics).
    uint64_t blocksRendered() const noexcept { return left.load (std::memory_order_relaxed); }

private:
    std::atomic<juce::AudioIODeviceCallback*> callback{nullptr};
    std::atomic<juce::AudioIODevice*> playing{nullptr};
    // Blocks begun and ended: a block begun after the swap reads the new callback.
    std::atomic<uint64_t> entered{0}, left{0};

    JUCE_DECLARE_NON_COPYABLE (RenderHandover)
};

// A device type whose devices render through the hand-over: each device calls a relay of ours,
// which renders the handed-over callback straight (silence without one); the callback its owner
// (the device manager) started it with hears of starts, stops and errors only. Names, lists and
// setups are the wrapped type's own.
std::unique_ptr<juce::AudioIODeviceType> renderThroughHandover (std::unique_ptr<juce::AudioIODeviceType> type,
                                                                RenderHandover& handover);

// Message thread: a playing device of the type above whose own device takes a block size live (the
// sound server's) changes it so, without a stop; its owner and the handed-over callback hear of
// the new size. False otherwise: the size is then set up as for a stopped device.
bool changeBlockLive (juce::AudioIODevice* device, int block);

// The device of the wrapped type behind one of the type's above (the device itself for any other).
juce::AudioIODevice* deviceBehindHandover (juce::AudioIODevice* device) noexcept;
