#include "audio/midi-controls.h"
#include "rig/fake-midi-ports.h"
#include "rig/memory-settings.h"
#include "rig/message-loop.h"
#include "rig/midi-note-log.h"
#include "rig/status-record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The MIDI input with no window: the ports are a test's own, the settings in memory.
namespace
{
// Hands messages to a catcher from a thread of its own, as a MIDI input does.
void playFromDevice (juce::MidiInputCallback& catcher, const juce::MidiMessage& message)
{
    std::thread device ([&] { catcher.handleIncomingMidiMessage (nullptr, message); });
    device.join();
}

struct MidiRig
{
    // First: the wake's pipe is watched by the message loop that this starts.
    juce::ScopedJuceInitialiser_GUI gui;
    MidiRouting routing;
    MemorySettings settings;
    StatusRecord status;
    LifeSteps steps;
    int taps = 0;
    MidiControls midi{routing, settings, status, steps, MidiControls::Links{[this] { ++taps; }, {}}};
};
} // namespace

TEST (MidiControls, AChosenDeviceIsOpenedStoredAndClosedWhenUnpluggedOrAtTheClose)
{
    MidiRig rig;
    auto shared = std::make_shared<rig::FakeMidiPorts::Shared>();
    rig.midi.setPorts (std::make_unique<rig::FakeMidiPorts> (shared));
    rig::MidiNoteLog played (rig.routing);

    rig.midi.openMidiInput ("Test Keys", true); // a name finds its device too
    EXPECT_EQ (rig.status.last, "Listening to the MIDI device Test Keys.");
    ASSERT_TRUE (rig.midi.isInputOpen());
    EXPECT_EQ (rig.settings.values["midiDevice"].toString(), "Test Keys");
    ASSERT_NE (shared->callback, nullptr);
    playFromDevice (*shared->callback, juce::MidiMessage::noteOn (1, 36, (juce::uint8)90));
    EXPECT_EQ (played.take(), "pad 0 0.71");

    rig.midi.openMidiInput ("24-0", true);
    EXPECT_EQ (shared->openPorts.load(), 1);
    shared->devices.remove (1);
    rig.midi.checkDeviceStillThere();
    EXPECT_EQ (rig.status.last, "The MIDI device Pads was disconnected.");
    EXPECT_FALSE (rig.midi.isInputOpen());
    EXPECT_EQ (rig.settings.values["midiDevice"].toString(), "24-0"); // kept for when it comes back

    rig.midi.openMidiInput ("nothing here", true);
    EXPECT_EQ (rig.status.last, "That MIDI device is not available.");
    rig.midi.openMidiInput ({}, true);
    EXPECT_EQ (rig.status.last, "MIDI input off.");

    // The close's step lets the device go.
    rig.midi.openMidiInput ("20-0", false);
    EXPECT_EQ (shared->openPorts.load(), 1);
    rig.steps.run (CloseStep::closeMidiInput);
    EXPECT_EQ (shared->openPorts.load(), 0);
}

TEST (MidiControls, LearnedNotesAreStoredAndTheTapNoteTapsOnTheMessageThread)
{
    MidiRig rig;
    // With no input open, learning says where the key must come from.
    rig.midi.setMidiLearnMode (1);
    EXPECT_EQ (rig.status.last, "No MIDI input is open: choose your keyboard under Device in the MIDI window, then "
                                "press a MIDI key for tap tempo.");
    rig.midi.setMidiLearnMode (2);
    EXPECT_EQ (rig.status.last, "No MIDI input is open: choose your keyboard under Device in the MIDI window, then "
                                "press the MIDI key for pad 1.");
    auto shared = std::make_shared<rig::FakeMidiPorts::Shared>();
    rig.midi.setPorts (std::make_unique<rig::FakeMidiPorts> (shared));
    rig.midi.openMidiInput ("Test Keys", false);
    ASSERT_TRUE (rig.midi.isInputOpen());
    rig.midi.setMidiLearnMode (1);
    EXPECT_EQ (rig.status.last, "Press a MIDI key for tap tempo.");
    playFromDevice (rig.midi.getCatcher(), juce::MidiMessage::noteOn (1, 61, (juce::uint8)90));
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return rig.status.last == "Tap tempo is C#4."; }, 2000))
        << rig.status.last;
    EXPECT_EQ ((int)rig.settings.values["midiTap"], 61);

    playFromDevice (rig.midi.getCatcher(), juce::MidiMessage::noteOn (1, 61, (juce::uint8)90));
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return rig.taps == 1; }, 2000));

    rig.midi.learnPadNote (2);
    EXPECT_EQ (rig.status.last, "Play a key or pad on your MIDI device for pad 3");
    playFromDevice (rig.midi.getCatcher(), juce::MidiMessage::noteOn (1, 72, (juce::uint8)90));
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return rig.status.last == "Pad 3 plays from C5."; }, 2000))
        << rig.status.last;
    EXPECT_TRUE (rig.settings.values["midiPadNotes"].toString().startsWith ("-1,-1,72,-1"));

    // What was stored is what the next start reads.
    MidiRig next;
    next.settings.values = rig.settings.values;
    next.midi.openSavedInput();
    EXPECT_EQ (next.routing.padForNote (72), 2);
}
