#pragma once

#include "app/status-sink.h"
#include "audio/device-type-names.h"
#include "audio/input-stream.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <vector>

// Who listens to the audio input: the vocoder's Mic, the analysers, Auto-Tune and the looper.
struct MicListeners
{
    bool vocoderOn = false;
    int vocoderInput = 1; // 1 the microphone, 3 the piano roll, 4 the sequencer
    bool analyzerListens = false;
    bool tunerShown = false; // decides the wording when an analyser listens
    bool autoTuneOn = false;
    int looperSource = 0; // 0 what plays, 1 the microphone, 2 both
    bool looperRecordStart = false;
    int looperState = 0; // 1 waiting for sound, 2 recording
};

// The choices of the shared input, as pure functions.
namespace MicChoice
{
inline const juce::String refusal{"Choose a microphone as the input. The vocoder Mic, Auto-Tune, the looper, the "
                                  "tuner, and the spectrum follow it."};

bool needed (const MicListeners& listeners);
// Empty, "Resample", "Desktop Audio", "Browser", or any name holding "loopback" (any case).
bool isRefused (const juce::String& chosenName);
// The status sentence naming the first listener that applies.
juce::String listenerSentence (const MicListeners& listeners, const juce::String& name);

// What the device reports, for the open check.
struct DeviceView
{
    bool hasDevice = false;
    bool multiChannelDriver = false; // one device with many channels, chosen by channel runs
    juce::BigInteger activeInputs;
    juce::String setupInputName;
};

// deviceName: the name the driver opens for the chosen input (the chosen name itself unless
// the list shows a friendlier label). choices: the channel runs of a multi-channel driver.
bool isOpen (const juce::String& chosenName, const juce::String& deviceName, const DeviceView& device,
             const std::vector<ChannelChoice>& choices);

// The run named chosenName, or null.
const ChannelChoice* findRun (const std::vector<ChannelChoice>& choices, const juce::String& chosenName);

// The setup that opens the input: a channel run of the output device for a multi-channel
// driver (run must be given), else the named input device with default channels.
juce::AudioDeviceManager::AudioDeviceSetup openingSetup (juce::AudioDeviceManager::AudioDeviceSetup setup,
                                                         const juce::String& deviceName, const ChannelChoice* run);
// The second try after a device with no active input: channels 0 and 1 at the defaults.
juce::AudioDeviceManager::AudioDeviceSetup retrySetup (juce::AudioDeviceManager::AudioDeviceSetup setup);
} // namespace MicChoice

// The one input that every listening part shares, opened on the device manager. None of the
// listeners opens the device itself. Message thread.
class SharedMicInput
{
public:
    explicit SharedMicInput (juce::AudioDeviceManager& manager);

    std::function<MicListeners()> readListeners;
    std::function<bool()> isTakeRecording;
    std::function<bool()> isArmedRecording;
    std::function<juce::String()> chosenInput;
    // The device name to open for a chosen input; the name itself when empty.
    std::function<juce::String (const juce::String&)> deviceNameFor;
    // Channel runs of a multi-channel driver, and their rebuild when empty.
    std::function<std::vector<ChannelChoice>()> channelChoices;
    std::function<void()> rebuildChannelChoices;
    StatusHook showStatus;
    // Switches the device's input side off, keeping the output; returns an error text.
    std::function<juce::String()> closeAudioInput;
    // Where an input that the sound server serves is recorded, beside the output device; null: none.
    InputStream* inputStream = nullptr;

    bool needsMicInput() const;
    bool isMicInputOpen() const;
    void openMicInput (bool report);
    void closeMicIfUnused();

private:
    bool multiChannel() const;
    juce::String deviceName (const juce::String& chosen) const;
    std::vector<ChannelChoice> runs() const;
    bool deviceHasInput() const;
    bool streams (const juce::String& chosen) const;
    void say (bool report, const juce::String& text, StatusKind kind = StatusKind::news) const;

    juce::AudioDeviceManager& manager;
};
