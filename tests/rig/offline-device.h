#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <utility>

namespace rig
{
// A device with no sound card behind it and an offline clock: the test pulls blocks through the
// callback it was started with, on the test's own thread (or one it marks as the audio thread),
// as a sound card's thread would. Stereo output, optional stereo input.
class OfflineDevice final : public juce::AudioIODevice
{
public:
    OfflineDevice (double rate = 48000.0, int blockSize = 512)
        : juce::AudioIODevice ("Offline", "Offline"), sampleRate (rate), bufferSize (blockSize), output (2, blockSize),
          input (2, blockSize)
    {
        output.clear();
        input.clear();
    }

    ~OfflineDevice() override { stop(); }

    // One block of numSamples (at most the block size) through the callback; the output is kept
    // in getOutput(). The input block is whatever fillInput wrote (silence when it is empty).
    void pull (int numSamples)
    {
        if (callback == nullptr)
            return;
        numSamples = juce::jlimit (0, bufferSize, numSamples);
        input.clear();
        if (fillInput)
            fillInput (input, numSamples);
        juce::AudioIODeviceCallbackContext context;
        callback->audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), withInput ? 2 : 0,
                                                    output.getArrayOfWritePointers(), 2, numSamples, context);
    }

    const juce::AudioBuffer<float>& getOutput() const noexcept { return output; }

    std::function<void (juce::AudioBuffer<float>& input, int numSamples)> fillInput;
    bool withInput = false;

    juce::StringArray getOutputChannelNames() override { return {"Left", "Right"}; }
    juce::StringArray getInputChannelNames() override { return {"In 1", "In 2"}; }
    juce::Array<double> getAvailableSampleRates() override { return {sampleRate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {bufferSize}; }
    int getDefaultBufferSize() override { return bufferSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        stop();
        if (newCallback == nullptr)
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }
    void stop() override
    {
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger (3); }
    juce::BigInteger getActiveInputChannels() const override { return juce::BigInteger (withInput ? 3 : 0); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double sampleRate;
    int bufferSize;
    bool opened = true;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::AudioBuffer<float> output, input;
};
} // namespace rig
