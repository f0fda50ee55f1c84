/*
 * Wraps JUCE's MIDI inputs as ports that listen for as long as they exist, and matches a stored
 * choice to a device. open hands the callback to JUCE and returns a running SystemPort, or null if
 * the device can't be opened.
 */
#include "audio/midi-input.h"

namespace
{
class SystemPort final : public MidiInputPorts::OpenPort
{
public:
    // Needs a non-null input, which open checks first.
    explicit SystemPort (std::unique_ptr<juce::MidiInput> in) : input (std::move (in)) { input->start(); }
    ~SystemPort() override { input->stop(); }
    juce::MidiDeviceInfo getInfo() const override { return input->getDeviceInfo(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class SystemPorts final : public MidiInputPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailable() override { return juce::MidiInput::getAvailableDevices(); }

    std::unique_ptr<OpenPort> open (const juce::MidiDeviceInfo& device, juce::MidiInputCallback& callback) override
    {
        auto input = juce::MidiInput::openDevice (device.identifier, &callback);
        if (input == nullptr)
            return {};
        return std::make_unique<SystemPort> (std::move (input));
    }
};
} // namespace

std::unique_ptr<MidiInputPorts> makeSystemMidiInputPorts()
{
    return std::make_unique<SystemPorts>();
}

bool findMidiDevice (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& choice,
                     juce::MidiDeviceInfo& found)
{
    if (choice.isEmpty())
        return false;
    // Two passes, so an identifier match further down the list beats an earlier device of that
    // name; found stays untouched without a match.
    for (const auto& device : devices)
        if (device.identifier == choice)
        {
            found = device;
            return true;
        }
    for (const auto& device : devices)
        if (device.name == choice)
        {
            found = device;
            return true;
        }
    return false;
}
