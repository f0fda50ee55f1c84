#pragma once

#include "audio/peak-meter-tap.h"
#include "audio/take-ring.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// The recorder: the take ring that the device thread, the Desktop Audio thread and the
// output stage (Resample) write into and the message thread drains, and the desktop queue
// that carries desktop audio into a microphone take. Nothing here locks; nothing but
// prepareDesktopMix allocates. The switches are set by the message thread between takes.
class InputTap : public juce::AudioIODeviceCallback
{
public:
    InputTap();

    TakeRing takeRing{192000};

    std::atomic<bool> recording{false};
    std::atomic<bool> paused{false};      // writes into the take ring are dropped
    std::atomic<bool> outputFeeds{false}; // Resample: the device callback writes no input
    std::atomic<bool> unityGain{false};   // input blocks are written without inputGain
    std::atomic<float> inputGain{1.0f};
    std::atomic<float> desktopGain{1.0f};
    PeakMeterTap inputMeter, desktopMeter;
    std::atomic<int> takeChannelLimit{1}; // 1 or 2
    std::atomic<bool> desktopMixOn{false};
    // The input's frames reach the take from the input stream's own thread; the device callback
    // then writes no input, only a vocoded or tuned voice when the take records one.
    std::atomic<bool> inputStreamed{false};
    std::atomic<double> deviceRate{48000.0};
    std::atomic<double> desktopRate{0.0}; // 0 until the Desktop Audio thread reports

    // Any writer thread: writes a block into the take ring. A negative gain means the
    // recorder's own input gain (none while unityGain is set).
    void write (const float* const* channels, int numChannels, int numFrames, float gain) noexcept;

    // Audio thread: a device input block, with desktop audio mixed in when that is on.
    void writeInput (const float* const* channels, int numChannels, int numFrames) noexcept;
    void writeInputWithDesktop (const float* const* channels, int numChannels, int numFrames) noexcept;

    // Desktop Audio thread: desktop audio added to a microphone take, or the take itself.
    void queueDesktop (const float* const* channels, int numChannels, int numFrames) noexcept;
    void writeDesktop (const float* const* channels, int numChannels, int numFrames) noexcept;

    // Message thread, before the Desktop Audio thread starts.
    void prepareDesktopMix (double rate);

    // Audio thread: adds interpolated desktop frames into the first numFrames of block.
    void mixDesktop (juce::AudioBuffer<float>& block, int numFrames) noexcept;

    int getDesktopQueueFill() const noexcept { return desktopQueue.getFill(); }
    TakeRing& getDesktopQueue() noexcept { return desktopQueue; }
    double getDesktopPhase() const noexcept { return desktopPhase; }

    // As a device callback of its own: records the input, plays silence.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

private:
    float resolveGain (float gain) const noexcept;

    TakeRing desktopQueue{192000};
    juce::AudioBuffer<float> mixBlock{2, 8192};
    juce::AudioBuffer<float> desktopReadBlock{2, 48000};
    double desktopPhase = 0.0; // audio thread only, carried between pulls
};

// Applies a recorder gain in place: <= 0.0005 is silence, >= 0.9995 leaves the samples.
void applyRecorderGain (float* samples, int count, float gain) noexcept;
