#include "audio/device-callback.h"

DeviceOutput::DeviceOutput (juce::AudioSourcePlayer& p, InputTap& r) : player (p), recorder (r) {}

void DeviceOutput::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                     int numOutputs, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext& context)
{
    auto* outputTap = tap.load();
    if (outputTap != nullptr)
        outputTap->beginBlock();
    juce::ScopedNoDenormals noDenormals;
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

    player.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, numOutputs, numSamples, context);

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

void DeviceOutput::writeVoice (int count, const float* const* voice, const float* const* inputs, int numInputs,
                               int numSamples) noexcept
{
    if (count < 1 || voice == nullptr)
    {
        recorder.writeInput (inputs, numInputs, numSamples);
        return;
    }

    // The voice goes in at unity gain and without desktop audio; the switches come back after.
    const auto mix = recorder.desktopMixOn.exchange (false);
    const auto unity = recorder.unityGain.exchange (true);
    recorder.write (voice, 2, count, 1.0f);
    recorder.desktopMixOn.exchange (mix);
    recorder.unityGain.exchange (unity);
}

void DeviceOutput::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    player.audioDeviceAboutToStart (device);
}

void DeviceOutput::audioDeviceStopped()
{
    player.audioDeviceStopped();
}
