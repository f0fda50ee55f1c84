#include "audio/device-callback.h"

#include "app/session-log.h"

DeviceOutput::DeviceOutput (juce::AudioSource& s, InputTap& r) : stage (s), recorder (r) {}

DeviceOutput::~DeviceOutput()
{
    stopTimer();
    if (rtkitAsk.joinable())
        rtkitAsk.join();
}

void DeviceOutput::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                     int numOutputs, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext& context)
{
    auto* outputTap = tap.load();
    if (outputTap != nullptr)
        outputTap->beginBlock();
    juce::ScopedNoDenormals noDenormals;
    if (raisePending.exchange (false))
    {
        realtime = RealtimePriority::raiseCallingThread();
        outcomeReady = true;
        outcomeToLog = true;
    }
    auto* hooks = inputHooks.load();

    const auto inputPath = recorder.recording.load() && !recorder.paused.load() && !recorder.outputFeeds.load();
    const auto vocoderPath = inputPath && hooks != nullptr && hooks->vocoderUsesMic();
    const auto tunedPath = inputPath && !vocoderPath && hooks != nullptr && hooks->pitchCorrectorOn();

    if (hooks != nullptr)
        hooks->setLiveInput (inputs, numInputs, numSamples);

    if (numInputs > 0 && inputs != nullptr && inputs[0] != nullptr)
    {
        const float* right = numInputs > 1 && inputs[1] != nullptr ? inputs[1] : inputs[0];
        recorder.inputMeter.addBlock (inputs[0], right, numSamples);
    }

    if (inputPath && !vocoderPath && !tunedPath)
        recorder.writeInput (inputs, numInputs, numSamples);

    juce::ignoreUnused (context);
    renderStage (outputs, numOutputs, numSamples);

    if (vocoderPath || tunedPath)
    {
        const float* const* voice = nullptr;
        const auto count = vocoderPath ? hooks->getVocodedInput (voice) : hooks->getCorrectedInput (voice);
        writeVoice (count, voice, inputs, numInputs, numSamples);
    }

    if (hooks != nullptr)
        hooks->clearLiveInput();
    if (outputTap != nullptr)
        outputTap->endBlock (outputs, numOutputs, numSamples);
}

void DeviceOutput::renderStage (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    float* channels[maxOutputs];
    int count = 0;
    for (int i = 0; i < numOutputs && outputs != nullptr && count < maxOutputs; ++i)
        if (outputs[i] != nullptr)
        {
            channels[count++] = outputs[i];
            juce::FloatVectorOperations::clear (outputs[i], numSamples);
        }
    if (count == 0 || numSamples < 1 || !prepared.load())
        return;
    juce::AudioBuffer<float> block (channels, count, numSamples);
    const juce::AudioSourceChannelInfo info (&block, 0, numSamples);
    stage.getNextAudioBlock (info);
}

void DeviceOutput::writeVoice (int count, const float* const* voice, const float* const* inputs, int numInputs,
                               int numSamples) noexcept
{
    if (count < 1 || voice == nullptr)
    {
        recorder.writeInput (inputs, numInputs, numSamples);
        return;
    }

    // The voice goes in at unity gain (passed as the block's gain) and without desktop audio
    // (write mixes none); the take's switches stay the message thread's alone.
    recorder.write (voice, 2, count, 1.0f);
}

void DeviceOutput::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    prepared = false;
    if (device == nullptr)
        return;
    stage.prepareToPlay (device->getCurrentBufferSizeSamples(), device->getCurrentSampleRate());
    outcomeReady = false;
    raisePending = wantsRealtime.load();
    prepared = true;
}

void DeviceOutput::audioDeviceStopped()
{
    if (prepared.exchange (false))
        stage.releaseResources();
}

RealtimePriority::Outcome DeviceOutput::getRealtimeOutcome() const noexcept
{
    return outcomeReady.load() ? realtime : RealtimePriority::Outcome{};
}

void DeviceOutput::askForRealtimeScheduling()
{
    wantsRealtime = true;
    startTimer (1000);
}

void DeviceOutput::timerCallback()
{
    if (rtkitAnswered.exchange (false))
    {
        rtkitAsk.join();
        logInfo (RealtimePriority::describe (refused, rtkitAnswer));
    }
    if (rtkitAsk.joinable() || !outcomeToLog.exchange (false) || !outcomeReady.load())
        return;
    if (realtime.granted || realtime.threadId <= 0)
    {
        logInfo (RealtimePriority::describe (realtime));
        return;
    }
    refused = realtime;
    rtkitAsk = std::thread (
        [this, thread = refused.threadId]
        {
            rtkitAnswer = Rtkit::makeThreadRealtime (thread, RealtimePriority::wantedPriority);
            rtkitAnswered.store (true);
        });
}
