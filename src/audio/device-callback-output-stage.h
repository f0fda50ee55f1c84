#pragma once

#include "audio/device-callback.h"
#include "audio/output-stage.h"

#include <atomic>

// The device callback's hooks onto the output stage, and the recorder as the stage's
// Resample writer. Both are owned beside the stage and detached before it goes.
class OutputStageInputHooks : public DeviceInputHooks
{
public:
    explicit OutputStageInputHooks (OutputStage& s) : stage (s) {}

    void setLiveInput (const float* const* inputs, int numInputs, int numFrames) noexcept override
    {
        stage.setLiveInput (inputs, numInputs, numFrames);
    }
    void clearLiveInput() noexcept override { stage.setLiveInput (nullptr, 0, 0); }
    bool vocoderUsesMic() const noexcept override { return stage.vocoderUsesMic() != 0; }
    bool pitchCorrectorOn() const noexcept override { return stage.isPitchCorrectorOn(); }
    int getVocodedInput (const float* const*& channels) noexcept override;
    int getCorrectedInput (const float* const*& channels) noexcept override;

private:
    OutputStage& stage;
};

// Audio thread: what the output stage writes during a Resample take goes into the take ring.
class RecorderOutputFeed : public OutputStage::OutputRecorderHook
{
public:
    explicit RecorderOutputFeed (InputTap& r) : recorder (r) {}

    // Only a Resample take records the output; a microphone take must not get the mix too.
    bool isRecordingUnpaused() const noexcept override
    {
        return recorder.recording.load() && recorder.outputFeeds.load() && !recorder.paused.load();
    }
    bool desktopMixOn() const noexcept override { return recorder.desktopMixOn.load(); }
    void write (const float* left, const float* right, int numSamples, float gain) noexcept override;
    void writeInputWithDesktop (const float* left, const float* right, int numSamples) noexcept override;

private:
    InputTap& recorder;
};
