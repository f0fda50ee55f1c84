/*
 * Decides whether some listener needs the audio input, and opens or releases it for all of them.
 * MicChoice holds the rules as functions of plain values; SharedMicInput gathers those values from
 * its callbacks and the device manager and acts on the answers. An input that inputStream handles
 * is recorded there and leaves the output device alone; others go through a new device setup. The
 * callbacks are read afresh on each call, so listener states must be current before openMicInput
 * or closeMicIfUnused runs.
 */
#include "devices/mic-input.h"

#include "audio/audio-device-setup.h"
#include "audio/input-choice.h"
#include "platform/alsa-capture-hints.h"

namespace MicChoice
{
bool needed (const MicListeners& l)
{
    if (l.vocoderOn && l.vocoderInput == 1)
        return true;
    if (l.analyzerListens)
        return true;
    if (l.autoTuneOn)
        return true;
    // The looper needs the input only when its source includes the microphone and it is about to
    // record, waiting for sound or recording; a finished loop does not hold the input.
    return l.looperSource != 0 && (l.looperRecordStart || l.looperState == 1 || l.looperState == 2);
}

bool isRefused (const juce::String& name)
{
    return name.isEmpty() || name == "Resample" || name == "Desktop Audio" || name == "Browser" ||
           name.containsIgnoreCase ("loopback");
}

juce::String listenerSentence (const MicListeners& l, const juce::String& name)
{
    // The order of these tests sets which listener is named when several are active: vocoder,
    // Auto-Tune, analyser, then the looper as the remaining case.
    if (l.vocoderOn && l.vocoderInput == 1)
        return "Mic is listening to " + name + ". Play Sampler keys for the pitch." +
               " Record prints it. Use headphones.";
    if (l.autoTuneOn)
        return "Auto-Tune is listening to " + name + ". Record prints the tuned voice. Use headphones.";
    if (l.analyzerListens)
        return (l.tunerShown ? "The tuner is listening to " : "The spectrum is listening to ") + name + ".";
    return "The looper is listening to " + name + ".";
}

const ChannelChoice* findRun (const std::vector<ChannelChoice>& choices, const juce::String& chosenName)
{
    for (const auto& choice : choices)
        if (choice.name == chosenName)
            return &choice;
    return nullptr;
}

bool isOpen (const juce::String& chosenName, const juce::String& deviceName, const DeviceView& device,
             const std::vector<ChannelChoice>& choices)
{
    if (isRefused (chosenName))
        return false;
    if (!device.hasDevice || device.activeInputs.isZero())
        return false;
    // A multi-channel driver has one device for all its inputs, so the device name cannot tell
    // them apart; each channel of the chosen run must be active instead.
    if (device.multiChannelDriver)
    {
        const auto* run = findRun (choices, chosenName);
        if (run == nullptr || run->count < 1)
            return false;
        for (int c = run->start; c < run->start + run->count; ++c)
            if (c < 0 || !device.activeInputs[c])
                return false;
        return true;
    }
    // Compares with the name the driver opens, not the label the user picked, as the two may
    // differ.
    return device.setupInputName == deviceName;
}

juce::AudioDeviceManager::AudioDeviceSetup openingSetup (juce::AudioDeviceManager::AudioDeviceSetup setup,
                                                         const juce::String& deviceName, const ChannelChoice* run)
{
    if (run != nullptr)
    {
        // Input and output share one device here, and the output channels stay as they were. A run
        // starting at 2 with count 2 sets channels 2 and 3.
        setup.inputDeviceName = setup.outputDeviceName;
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        for (int c = run->start; c < run->start + run->count; ++c)
            if (c >= 0)
                setup.inputChannels.setBit (c);
        return setup;
    }
    setup.inputDeviceName = deviceName;
    setup.inputChannels.clear();
    setup.outputChannels.clear();
    // These flags make the device manager choose its default channels in place of the sets cleared
    // above.
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;
    return setup;
}

juce::AudioDeviceManager::AudioDeviceSetup retrySetup (juce::AudioDeviceManager::AudioDeviceSetup setup)
{
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setRange (0, 2, true);
    // Zero leaves rate and buffer size to the device manager, so values the input cannot take do
    // not fail the second try.
    setup.sampleRate = 0;
    setup.bufferSize = 0;
    return setup;
}
} // namespace MicChoice

SharedMicInput::SharedMicInput (juce::AudioDeviceManager& managerToUse) : manager (managerToUse) {}

bool SharedMicInput::multiChannel() const
{
    return DeviceTypeNames::isAsio (manager.getCurrentAudioDeviceType());
}

juce::String SharedMicInput::deviceName (const juce::String& chosen) const
{
    // A name from the callback wins; an empty answer falls through to the ALSA lookup and finally
    // to the chosen name itself.
    if (deviceNameFor)
        if (auto name = deviceNameFor (chosen); name.isNotEmpty())
            return name;
    // ALSA lists its inputs by card or server names; the device to open may differ.
    auto* type = manager.getCurrentDeviceTypeObject();
    if (type != nullptr && type->getTypeName() == DeviceTypeNames::alsa)
    {
        std::vector<InputChoice::CaptureHint> hints;
        for (const auto& [id, description] : platform::alsaCaptureHints())
            hints.push_back ({id, description});
        // The labels are rebuilt from the current device names and hints, then matched exactly to
        // find the device behind the chosen one.
        for (const auto& input : InputChoice::recordableAlsaInputs (type->getDeviceNames (true), hints))
            if (input.label == chosen)
                return input.deviceName;
    }
    return chosen;
}

std::vector<ChannelChoice> SharedMicInput::runs() const
{
    return channelChoices ? channelChoices() : std::vector<ChannelChoice>{};
}

bool SharedMicInput::deviceHasInput() const
{
    // Checks for active channels, since a device can be running with its output alone.
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && !device->getActiveInputChannels().isZero();
}

void SharedMicInput::say (bool report, const juce::String& text, StatusKind kind) const
{
    if (report && showStatus)
        showStatus (text, kind);
}

bool SharedMicInput::streams (const juce::String& chosen) const
{
    // Refused names never reach the stream, even if it would handle them.
    return inputStream != nullptr && !MicChoice::isRefused (chosen) && inputStream->handles (chosen);
}

bool SharedMicInput::needsMicInput() const
{
    return readListeners && MicChoice::needed (readListeners());
}

bool SharedMicInput::isMicInputOpen() const
{
    // Without the callback the name is empty, which counts as refused, so the input reads as not
    // open.
    const auto chosen = chosenInput ? chosenInput() : juce::String();
    if (streams (chosen))
        return inputStream->isOpenFor (chosen);
    MicChoice::DeviceView view;
    auto* device = manager.getCurrentAudioDevice();
    view.hasDevice = device != nullptr;
    if (device != nullptr)
        view.activeInputs = device->getActiveInputChannels();
    view.multiChannelDriver = multiChannel();
    view.setupInputName = manager.getAudioDeviceSetup().inputDeviceName;
    // A refused name skips the device lookup, as isOpen rejects it anyway.
    return MicChoice::isOpen (chosen, MicChoice::isRefused (chosen) ? chosen : deviceName (chosen), view, runs());
}

void SharedMicInput::openMicInput (bool report)
{
    // A running take keeps its device untouched. This return is silent even when report is set, as
    // is the one for no listener.
    if ((isTakeRecording && isTakeRecording()) || !needsMicInput())
        return;
    const auto chosen = chosenInput ? chosenInput() : juce::String();
    if (MicChoice::isRefused (chosen))
    {
        say (report, MicChoice::refusal, StatusKind::failure);
        return;
    }
    const bool asio = multiChannel();
    // Must come before the open check, which looks for the chosen run in this list.
    if (asio && runs().empty() && rebuildChannelChoices)
        rebuildChannelChoices();

    // readListeners can be called unchecked because needsMicInput returned true, which it cannot
    // do without that callback.
    const auto sentence = MicChoice::listenerSentence (readListeners(), chosen);
    if (isMicInputOpen())
    {
        say (report, sentence);
        return;
    }

    if (streams (chosen))
    {
        // Recorded from the sound server beside the output, which goes on as it is.
        auto* device = manager.getCurrentAudioDevice();
        juce::String error;
        // Asks for the output device's current rate, or 48000 when no device is open.
        if (inputStream->open (chosen, device != nullptr ? device->getCurrentSampleRate() : 48000.0, error))
            say (report, sentence);
        else
            say (report, error.isNotEmpty() ? error : "Could not open " + chosen, StatusKind::failure);
        return;
    }

    // Kept in a local because runs returns a copy and run points into it; searching a temporary
    // would leave the pointer dangling.
    const auto choices = runs();
    const ChannelChoice* run = nullptr;
    if (asio)
    {
        run = MicChoice::findRun (choices, chosen);
        if (run == nullptr)
        {
            say (report, MicChoice::refusal, StatusKind::failure);
            return;
        }
    }
    // Taken before any change, so both attempts hand over the same setup to go back to.
    const auto before = manager.getAudioDeviceSetup();
    auto setup = MicChoice::openingSetup (before, deviceName (chosen), run);
    // An input the driver does not have never closes the output that plays.
    auto error = AudioDeviceSetup::applyKeepingOutput (manager, setup, before);
    // The retry depends on active input channels, not on the error text, as a device may open
    // without complaint and still have no input. Its result replaces the first error.
    if (!deviceHasInput())
        error = AudioDeviceSetup::applyKeepingOutput (manager, MicChoice::retrySetup (setup), before);
    // The driver's name for the device may mean nothing to the user, so the message is rewritten
    // with the chosen one.
    if (error.startsWith ("Could not open "))
        error = "Could not open " + chosen;

    if (error.isEmpty() && deviceHasInput())
        say (report, sentence);
    else
        say (report, error.isNotEmpty() ? error : "Could not open " + chosen, StatusKind::failure);
}

void SharedMicInput::closeMicIfUnused()
{
    // An armed recording also holds the input, even with no listener left, so that it is still
    // open when recording begins.
    if ((isTakeRecording && isTakeRecording()) || (isArmedRecording && isArmedRecording()) || needsMicInput())
        return;
    // A sound server's stream stays while its input is chosen (the input choice keeps it).
    if (closeAudioInput)
        closeAudioInput();
}
