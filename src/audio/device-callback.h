#pragma once

#include "audio/output-tap.h"
#include "audio/recorder.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// What the device callback asks of the output stage around its render, all on the audio
// thread. The output stage itself is pulled through the source player.
struct DeviceInputHooks
{
    virtual ~DeviceInputHooks() = default;

    // Audio thread: copies up to two input channels for the parts that listen to them.
    virtual void setLiveInput (const float* const* inputs, int numInputs, int numFrames) noexcept = 0;
    // Audio thread: the copy is for this block only.
    virtual void clearLiveInput() noexcept = 0;

    virtual bool vocoderUsesMic() const noexcept { return false; }
    virtual bool pitchCorrectorOn() const noexcept { return false; }

    // Audio thread: the vocoded or tuned voice of this block (two channels); a count below
    // 1 means there is none; a count is never larger than the hook's own buffer.
    virtual int getVocodedInput (const float* const*& channels) noexcept
    {
        channels = nullptr;
        return 0;
    }
    virtual int getCorrectedInput (const float* const*& channels) noexcept
    {
        channels = nullptr;
        return 0;
    }
};

// The one callback registered with the device manager. Per block, on the audio device
// thread: live input to the output stage, input meter, input into the recorder, the
// source player's render, then the vocoded or tuned voice into the recorder.
class DeviceOutput : public juce::AudioIODeviceCallback
{
public:
    DeviceOutput (juce::AudioSourcePlayer& player, InputTap& recorder);

    // Message thread; null detaches (the output stage clears it before it goes).
    void setHooks (DeviceInputHooks* hooks) noexcept { inputHooks.store (hooks); }
    // Any thread; null detaches. The tap must outlive the callback's registration with the device.
    void setTap (OutputTap* t) noexcept { tap.store (t); }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    void writeVoice (int count, const float* const* channels, const float* const* inputs, int numInputs,
                     int numSamples) noexcept;

    juce::AudioSourcePlayer& player;
    InputTap& recorder;
    std::atomic<DeviceInputHooks*> inputHooks{nullptr};
    std::atomic<OutputTap*> tap{nullptr};
};
