/*
 * Plays MIDI messages into the main component from a separate thread and checks where they end up.
 * The catcher routes notes, bends and the pedal, a note log stands in for the instruments, and
 * what concerns the window reaches the message thread later, so those checks run the message loop
 * first. A test calls start() with the session text it wants, which builds a new component on a
 * folder of its own. The last test puts fake ports in place of the real ones to open, change and
 * unplug devices.
 */
#include "app/test-folders.h"
#include "audio/midi-controls.h"
#include "main/main-component-controls.h"
#include "main/main-window-test.h"
#include "window/notes/midi-tools-panel.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "rig/fake-midi-ports.h"
#include "rig/midi-note-log.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
// Has to run before the component is made, because the session file written here is what it starts
// from. An empty text writes no file, so the defaults apply.
void useTempFolders (const rig::TempFolder& root, const juce::String& sessionJson)
{
    flushSessionWrites(); // the last test's changes go to its own file
    useTestFolders (root.get());
    getLibraryFolder().createDirectory();
    if (sessionJson.isNotEmpty())
        getLibraryFolder().getChildFile ("session.json").replaceWithText (sessionJson);
}

// Hands messages to a catcher from a thread of its own, as a MIDI input does.
void playFromDevice (juce::MidiInputCallback& catcher, std::initializer_list<juce::MidiMessage> messages)
{
    // A copy the thread can refer to; it lives until the join below.
    std::vector<juce::MidiMessage> list (messages);
    std::thread device (
        [&catcher, &list]
        {
            for (const auto& m : list)
                catcher.handleIncomingMidiMessage (nullptr, m);
        });
    // Once this returns, every message has been through the catcher, so the note log can be read
    // at once. Work posted to the message thread still waits for the loop to run.
    device.join();
}

// Runs the message loop until the status line reads the text or two seconds pass.
bool waitForStatus (MainComponent& main, const juce::String& text, int ms = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)ms;
    while (main.getStatusText() != text && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // Compared once more, so a text that arrived in the last turn of the loop still counts.
    return main.getStatusText() == text;
}

// A main window on temporary folders with a log of what the instruments would hear. Nothing is
// built in SetUp, so each test chooses its own session through start().
class MidiInputWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    void TearDown() override
    {
        // The component goes before the folders are set back, so whatever it writes while closing
        // still lands in the test's folder.
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }
    // Can be called repeatedly in one test. The old component is closed before the folders change,
    // and the earlier folders stay on disk until the test ends.
    void start (const juce::String& sessionJson)
    {
        main.reset();
        roots.push_back (std::make_unique<rig::TempFolder>());
        useTempFolders (*roots.back(), sessionJson);
        main = std::make_unique<MainComponent>();
        ASSERT_TRUE (waitForClipList (*main));
        // What the instruments hear, in place of the engine's own.
        ears = std::make_unique<rig::MidiNoteLog> (main->getMidiRouting());
    }
    MainComponent::MidiControls& midi() { return main->getMidiControls(); }

    // Declared first, so JUCE is up before the other members are made and shuts down after they
    // are destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<std::unique_ptr<rig::TempFolder>> roots;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<rig::MidiNoteLog> ears;
};
} // namespace

TEST_F (MidiInputWindow, TheSettingsChooseWhereNotesBendAndThePedalGo)
{
    struct Case
    {
        const char* session;
        const char* heard; // note 60 down, CC 64 down
    };
    // A pad is the note minus midiDrum: 60 - 60 is pad 0, while 60 - 40 = 20 is past the last pad
    // and falls to the keys. In the second case 60 - 50 would be pad 10, but the third entry of
    // midiPadNotes gives the note to pad 2. The level is the velocity, 100 / 127 = 0.79.
    const Case cases[] = {
        {R"({"midiDrum": 60, "midiDrums": true})", "pad 0 0.79,sampler pedal down"},
        {R"({"midiDrum": 50, "midiDrums": true, "midiPadNotes": "-1,-1,60"})", "pad 2 0.79,sampler pedal down"},
        {R"({"midiDrum": 40, "midiDrums": true})", "KEYS 60 0.79,sampler pedal down"}, // 60 is past pad 16
        {R"({"midiDrums": false, "midiKeys": true})", "KEYS 60 0.79,sampler pedal down"},
        {R"({"midiDrums": false, "midiKeys": false})", "sampler pedal down"},
    };
    for (const auto& c : cases)
    {
        start (c.session);
        // The keys go to the sampler or the synth by a setting the cases leave alone, so the
        // expected text takes the name from the routing.
        const bool sampler = main->getMidiRouting().keysTarget.load() == 1;
        const auto expected = juce::String (c.heard).replace ("KEYS", sampler ? "sampler" : "synth");
        playFromDevice (midi().getCatcher(),
                        {juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), juce::MidiMessage::pitchWheel (1, 0x3000),
                         juce::MidiMessage::controllerEvent (1, 64, 127)});
        EXPECT_EQ (ears->take(), expected) << c.session;
        // 0x3000 is 12288, and the wheel rests at 8192: (12288 - 8192) / 8192 = 0.5. Both
        // instruments get the bend, whichever one the keys play.
        EXPECT_FLOAT_EQ (main->getMidiRouting().synthPitchBend.load(), 0.5f);
        EXPECT_FLOAT_EQ (main->getMidiRouting().samplerPitchBend.load(), 0.5f);
    }

    // The tap note taps the tempo on the message thread and plays nothing.
    start (R"({"midiTap": 60})");
    playFromDevice (midi().getCatcher(), {juce::MidiMessage::noteOn (1, 60, (juce::uint8)100)});
    // The note arrived on the device thread; the sentence appears only once the message loop runs.
    EXPECT_TRUE (waitForStatus (*main, "Tap again to set the tempo.")) << main->getStatusText();
    EXPECT_EQ (ears->take(), "");
}

TEST_F (MidiInputWindow, AStoredDeviceThatIsNotThereIsSaidWhenChosenAndNothingStops)
{
    start (R"({"midiDevice": "Keystation 49"})");
    // At the start a missing device is passed over quietly: the status line keeps its usual
    // greeting.
    EXPECT_FALSE (midi().isInputOpen());
    EXPECT_EQ (main->getStatusText(),
               "Play a sound on the page and it is captured. Record is for a microphone or other input.");
    EXPECT_EQ (sessionGetString ("midiDevice"), "Keystation 49"); // kept for when it is plugged in

    midi().openMidiInput (sessionGetString ("midiDevice"), true);
    EXPECT_EQ (main->getStatusText(), "That MIDI device is not available.");
    EXPECT_FALSE (midi().isInputOpen());

    // Still running: the catcher routes, the settings are written, None turns the input off.
    playFromDevice (midi().getCatcher(), {juce::MidiMessage::noteOn (1, 62, (juce::uint8)90)});
    EXPECT_TRUE (ears->take().isNotEmpty());
    // An empty name is the None choice, and it also clears the stored device.
    midi().openMidiInput ({}, true);
    EXPECT_EQ (main->getStatusText(), "MIDI input off.");
    EXPECT_EQ (sessionGetString ("midiDevice"), "");
}

TEST_F (MidiInputWindow, LearnModesSayWhatToPressAndStoreWhatWasPressed)
{
    start ({});
    // Mode 1 learns the tap note, 2 the first note of the drum rack, and 0 turns learning off.
    midi().setMidiLearnMode (1);
    EXPECT_EQ (main->getStatusText(), "No MIDI input is open: choose your keyboard under Device in the MIDI window, "
                                      "then press a MIDI key for tap tempo.");
    // The catcher is fed directly, so a note can be learned although no input is open.
    playFromDevice (midi().getCatcher(), {juce::MidiMessage::noteOn (1, 61, (juce::uint8)90)});
    // Note 60 is C4 in these names, so 61 is C#4, and further down 48 is C3 and 72 is C5.
    EXPECT_TRUE (waitForStatus (*main, "Tap tempo is C#4.")) << main->getStatusText();
    EXPECT_EQ (sessionGetIntInRange ("midiTap", -1, -1, 127), 61);
    EXPECT_EQ (ears->take(), ""); // the learned note is not played

    midi().setMidiLearnMode (2);
    EXPECT_EQ (main->getStatusText(), "No MIDI input is open: choose your keyboard under Device in the MIDI window, "
                                      "then press the MIDI key for pad 1.");
    playFromDevice (midi().getCatcher(), {juce::MidiMessage::noteOn (1, 48, (juce::uint8)90)});
    EXPECT_TRUE (waitForStatus (*main, "Drum rack starts at C3.")) << main->getStatusText();
    EXPECT_EQ (sessionGetIntInRange ("midiDrum", 36, 0, 127), 48);

    midi().setMidiLearnMode (1);
    midi().setMidiLearnMode (0);
    EXPECT_EQ (main->getStatusText(), "MIDI learn off.");
    EXPECT_EQ (main->getMidiRouting().learnMode.load(), 0);

    // Pads count from 0 here and from 1 in the sentences: 2 is pad 3, the third entry of
    // midiPadNotes.
    midi().learnPadNote (2);
    EXPECT_EQ (main->getStatusText(), "Choose a MIDI device in Options > MIDI, then play a key for pad 3");
    playFromDevice (midi().getCatcher(), {juce::MidiMessage::noteOn (1, 72, (juce::uint8)90)});
    EXPECT_TRUE (waitForStatus (*main, "Pad 3 plays from C5.")) << main->getStatusText();
    EXPECT_TRUE (sessionGetString ("midiPadNotes").startsWith ("-1,-1,72,-1")) << sessionGetString ("midiPadNotes");
    playFromDevice (midi().getCatcher(), {juce::MidiMessage::noteOn (1, 72, (juce::uint8)90)});
    // Counted from the learned base, 72 - 48 = 24 is past the last pad, so only the note learned
    // for this pad can make it play. The level is 90 / 127 = 0.71.
    EXPECT_EQ (ears->take(), "pad 2 0.71");

    // The settings read at the next start are the ones written.
    flushSessionWrites();
    // Read before start() below, which moves the library folder to a new place.
    const auto written = getLibraryFolder().getChildFile ("session.json").loadFileAsString();
    start (written);
    EXPECT_EQ (main->getMidiRouting().tapNote.load(), 61);
    EXPECT_EQ (main->getMidiRouting().drumBaseNote.load(), 48);
    EXPECT_EQ (main->getMidiRouting().padForNote (72), 2);
}

// The scale Learn hears the keys a MIDI keyboard plays through what the MIDI thread posts, once
// the message thread wakes; a pad's note is no key.
TEST_F (MidiInputWindow, ScaleLearnHearsTheKeysOfTheMidiKeyboard)
{
    start ({});
    auto& tools = main->getNoteControls().getToolsPanel();
    tools.getLearnButton().triggerClick(); // the click comes on the message loop
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_TRUE (tools.isLearnOn());
    playFromDevice (midi().getCatcher(), {juce::MidiMessage::noteOn (1, 62, (juce::uint8)90),
                                          juce::MidiMessage::noteOn (10, 37, (juce::uint8)90),
                                          juce::MidiMessage::noteOn (1, 66, (juce::uint8)90)});
    // Learning does not silence the keys. With the drum base at 36, note 37 is pad 1, and 62 and
    // 66 lie past the pads.
    EXPECT_EQ (ears->take(), "synth 62 0.71,pad 1 0.71,synth 66 0.71");
    const int key = tools.getSettings().key;
    // One bit for each semitone above the scale's key. With key 0, notes 62 and 66 give bits 2 and
    // 6, a mask of 4 + 64 = 68. Note 37 would add bit 1, so a pad taken for a key fails the check.
    const int expected = (1 << ((62 - key) % 12 + 12) % 12) | (1 << ((66 - key) % 12 + 12) % 12);
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (tools.getSettings().customMask != expected && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (tools.getSettings().customMask, expected);
}

TEST_F (MidiInputWindow, AChosenDevicePlaysAndAnUnpluggedOneIsSaidAndClosed)
{
    start ({});
    // Held by the test as well as by the ports, so the count of open ports can still be read after
    // the component is gone.
    auto shared = std::make_shared<rig::FakeMidiPorts::Shared>();
    midi().setPorts (std::make_unique<rig::FakeMidiPorts> (shared));

    midi().openMidiInput ("Test Keys", true); // a name finds its device too
    EXPECT_EQ (main->getStatusText(), "Listening to the MIDI device Test Keys.");
    ASSERT_TRUE (midi().isInputOpen());
    EXPECT_EQ (sessionGetString ("midiDevice"), "Test Keys");
    ASSERT_NE (shared->callback, nullptr);
    // Played through the callback the port was opened with, not through getCatcher(), so this
    // covers the connection from the device too.
    playFromDevice (*shared->callback, {juce::MidiMessage::noteOn (1, 36, (juce::uint8)90)});
    EXPECT_EQ (ears->take(), "pad 0 0.71");

    // Choosing another device closes the first.
    midi().openMidiInput ("24-0", true);
    EXPECT_EQ (main->getStatusText(), "Listening to the MIDI device Pads.");
    // A count of 1 after the second opening means that the first port was let go.
    EXPECT_EQ (shared->openPorts.load(), 1);

    // Unplugged: the timer notices within its 2 s check, closes the port and keeps the choice.
    shared->devices.remove (1);
    // The wait is 5 s because the device is only looked for every 2 s.
    EXPECT_TRUE (waitForStatus (*main, "The MIDI device Pads was disconnected.", 5000)) << main->getStatusText();
    EXPECT_FALSE (midi().isInputOpen());
    EXPECT_EQ (shared->openPorts.load(), 0);
    // The choice stays stored in the form it was made, here the identifier and not the name.
    EXPECT_EQ (sessionGetString ("midiDevice"), "24-0");

    // The window closes with a device open and lets it go.
    midi().openMidiInput ("20-0", false);
    EXPECT_EQ (shared->openPorts.load(), 1);
    main.reset();
    EXPECT_EQ (shared->openPorts.load(), 0);
}
