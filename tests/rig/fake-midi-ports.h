/*
 * Stands in for the system's MIDI inputs in tests. The test and the ports hold the same Shared
 * state: the test edits the device list and sends messages through callback, while open() and
 * Port's lifetime keep callback and openPorts up to date.
 */
#pragma once

#include "audio/midi-input.h"

#include <atomic>
#include <memory>

namespace rig
{
// Two devices that a test can unplug; the catcher is called like the system's input would.
class FakeMidiPorts final : public MidiInputPorts
{
public:
    // Held by shared_ptr, so it outlives whichever of the test, FakeMidiPorts and an open Port
    // goes first.
    struct Shared
    {
        Shared()
        {
            devices.add ({"Test Keys", "20-0"});
            devices.add ({"Pads", "24-0"});
        }
        juce::Array<juce::MidiDeviceInfo> devices;
        juce::MidiInputCallback* callback = nullptr;
        std::atomic<int> openPorts{0};
    };
    explicit FakeMidiPorts (std::shared_ptr<Shared> s) : shared (std::move (s)) {}

    juce::Array<juce::MidiDeviceInfo> getAvailable() override { return shared->devices; }
    std::unique_ptr<OpenPort> open (const juce::MidiDeviceInfo& device, juce::MidiInputCallback& callback) override
    {
        // A device the test has removed from the list gives a null port, as if unplugged.
        if (!shared->devices.contains (device))
            return {};
        // There is one slot, so the port opened last receives what the test sends.
        shared->callback = &callback;
        return std::make_unique<Port> (shared, device);
    }

private:
    struct Port final : OpenPort
    {
        Port (std::shared_ptr<Shared> s, juce::MidiDeviceInfo d) : shared (std::move (s)), info (std::move (d))
        {
            ++shared->openPorts;
        }
        ~Port() override
        {
            --shared->openPorts;
            shared->callback = nullptr;
        }
        juce::MidiDeviceInfo getInfo() const override { return info; }
        std::shared_ptr<Shared> shared;
        juce::MidiDeviceInfo info;
    };
    std::shared_ptr<Shared> shared;
};
} // namespace rig
