/*
 * Drives the keyboard synth and its piano roll through a whole main window, so the wiring between
 * panels, MIDI routing, output stage, undo history and clip list is tested along with the synth.
 * Tests act on the window as a user or device would, with a routed MIDI message, a bounce callback
 * or a button click, then judge by the synth's state, the status text or what is visible. Button
 * clicks take effect only once the message loop runs, so those tests pump it before checking.
 */
#include "main/main-component-controls.h"

#include "audio/midi-routing.h"
#include "main-window-test.h"
#include "ui/module-table.h"
#include "window/keys/keys-panel.h"
#include "window/keys/roll-panel.h"

#include <gtest/gtest.h>

namespace
{
class KeysControlsTest : public MainWindowTest
{
protected:
    KeyboardSynth& synth() { return main->getKeysControls().getSynth(); }
};

// Lists the first track's notes by means of Python's mido, a reader independent of the code that
// wrote the file. Only standard output is captured, so a missing mido leaves an empty string, just
// like a process that didn't start.
juce::String readWithMido (const juce::File& file)
{
    juce::ChildProcess p;
    const juce::String script = "import mido, sys\n"
                                "m = mido.MidiFile(sys.argv[1])\n"
                                "print(m.ticks_per_beat, [(x.type, x.time) for x in m.tracks[0] if x.type in "
                                "('note_on', 'note_off', 'track_name')])\n";
    if (!p.start (juce::StringArray{"/usr/bin/python3", "-c", script, file.getFullPathName()},
                  juce::ChildProcess::wantStdOut))
        return {};
    // Reading to the end of the output comes before the wait, so the child can't block on a full
    // pipe.
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (30000);
    return out.trim();
}

// The text button of that text under the component, at any depth.
juce::Button* findTextButton (juce::Component& c, const juce::String& text)
{
    for (auto* child : c.getChildren())
    {
        // Children are searched depth first and the first exact match wins. Visibility isn't
        // checked, so a button in a hidden panel is found too.
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* found = findTextButton (*child, text))
            return found;
    }
    return nullptr;
}
} // namespace

TEST_F (KeysControlsTest, ThePanelsSitInThePianoPlaceAndMidiKeysAreHeard)
{
    auto* place = main->getModuleComponent (Module::piano);
    ASSERT_NE (place, nullptr);
    EXPECT_TRUE (place->isParentOf (&main->getKeysControls().getViews().getKeysPanel()));
    EXPECT_TRUE (place->isParentOf (&main->getKeysControls().getViews().getRollPanel()));

    auto& stage = main->getOutputStage();
    stage.prepareToPlay (512, 48000.0);
    juce::AudioBuffer<float> block (2, 512);
    // The peak over 8 blocks of 512 frames, about 85 ms at 48 kHz, so a note that fades in has
    // time to pass the threshold.
    const auto render = [&]
    {
        float peak = 0.0f;
        for (int i = 0; i < 8; ++i)
        {
            block.clear();
            juce::AudioSourceChannelInfo info (&block, 0, 512);
            stage.getNextAudioBlock (info);
            peak = juce::jmax (peak, block.getMagnitude (0, 512));
        }
        return peak;
    };
    EXPECT_EQ (render(), 0.0f);
    routeMidiInput (main->getMidiRouting(), juce::MidiMessage::noteOn (1, 69, 1.0f));
    // No block is rendered between routing and this check: the key has to reach the synth within
    // the call itself.
    EXPECT_TRUE (synth().isVoiceSounding (69));
    EXPECT_GT (render(), 0.01f);
    routeMidiInput (main->getMidiRouting(), juce::MidiMessage::noteOff (1, 69));
    EXPECT_FALSE (synth().isVoiceSounding (69));
    stage.releaseResources();
}

TEST_F (KeysControlsTest, RollBouncesWriteMidiAndSayWhatIsMissing)
{
    main->getKeysControls().getViews().getRollPanel().onBounce (2);
    EXPECT_EQ (main->getStatusText(), "The piano roll is empty.");
    // Kind 1 needs a sample and none is loaded, yet the empty roll is what gets reported: that
    // check comes first.
    main->getKeysControls().getViews().getRollPanel().onBounce (1);
    EXPECT_EQ (main->getStatusText(), "The piano roll is empty.");

    synth().addNote (4, 2, 60);
    main->getKeysControls().getViews().getRollPanel().onBounce (1);
    EXPECT_EQ (main->getStatusText(), "Load a sample on the Sampler. The roll plays it from C4.");

    const auto file = main->getSaveFolder().getChildFile ("Piano Roll.mid");
    main->getKeysControls().getViews().getRollPanel().onBounce (2);
    EXPECT_EQ (main->getStatusText(), "Bounced MIDI to " + file.getFullPathName() + ".");
    ASSERT_TRUE (file.existsAsFile());
    // The first read only finds out whether mido works here; without it the content goes
    // unchecked. Times are ticks since the previous event, at 960 a beat: the note at step 4
    // starts at 960, so a step is 240 ticks, and its length of 2 steps gives 480.
    if (juce::File ("/usr/bin/python3").existsAsFile() && readWithMido (file).isNotEmpty())
        EXPECT_EQ (readWithMido (file), "960 [('track_name', 0), ('note_on', 960), ('note_off', 480)]");
}

TEST_F (KeysControlsTest, ARollEditIsOneUndoStepOfTheKeyboardKind)
{
    auto& history = main->getClipList().getHistory();
    // Counted relative to the start, so steps already in the history don't matter.
    const auto before = history.undoCount();
    synth().addNote (0, 4, 64);
    ASSERT_EQ (history.undoCount(), before + 1);
    // The note covers steps 0 to 3, so step 2 finds it by its length, not by its start.
    EXPECT_TRUE (synth().hasNoteAt (2, 64));
    EXPECT_TRUE (main->getClipList().undoStep().applied);
    EXPECT_FALSE (synth().hasNoteAt (2, 64));
}

TEST_F (KeysControlsTest, TheArpeggioToolOnTheSynthBusSwitchesTheSynthsArpeggiator)
{
    auto& devices = main->getDeviceControls();
    EXPECT_FALSE (synth().isArpOn());

    // A held key stops sounding on its own once the arpeggiator takes it, and sounds again after.
    synth().noteOn (60, 0.9f);
    ASSERT_TRUE (synth().isVoiceSounding (60));
    auto& arp = devices.getBusRacks().rack (2).arp;
    arp.on = true;
    arp.rate = 1;
    arp.gate = 0.5f;
    // The rack's fields are plain settings; publishing them is the step after which the synth is
    // expected to follow.
    devices.publishArpSettings (false);
    EXPECT_TRUE (synth().isArpOn());

    arp.on = false;
    devices.publishArpSettings (false);
    EXPECT_FALSE (synth().isArpOn());
    // No new note-on was sent since the arpeggiator took over, so this voice can come only from
    // the key still held.
    EXPECT_TRUE (synth().isVoiceSounding (60)) << "the key still held sounds as a plain note again";
    synth().noteOff (60);
}

// The section holds the keys and the roll, each behind its button: with both turned off it has
// nothing to show and closes, and opened again it shows the roll.
TEST_F (KeysControlsTest, TheSectionClosesWhenNeitherTheSynthNorThePianoIsShown)
{
    main->setSize (1600, 1000);
    main->setDeviceShown (Module::piano, true);
    ASSERT_TRUE (main->isModuleOpen (Module::piano));
    auto* place = main->getModuleComponent (Module::piano);
    ASSERT_NE (place, nullptr);
    auto* synthButton = findTextButton (*place, "Synth");
    auto* pianoButton = findTextButton (*place, "Piano");
    ASSERT_NE (synthButton, nullptr);
    ASSERT_NE (pianoButton, nullptr);
    auto& keys = main->getKeysControls().getViews().getKeysPanel();
    auto& roll = main->getKeysControls().getViews().getRollPanel();

    // triggerClick posts the click instead of running it, hence the wait below. The section opens
    // with the roll alone, so these two clicks turn the keys on and the roll off.
    synthButton->triggerClick();
    pianoButton->triggerClick();
    rig::runMessagesUntil ([&] { return keys.isVisible() && !roll.isVisible(); }, 2000);
    EXPECT_TRUE (main->isModuleOpen (Module::piano)) << "the keys alone";
    synthButton->triggerClick();
    // The wait gives up quietly after 2 s; the expectations after it decide the test.
    rig::runMessagesUntil ([&] { return !main->isModuleOpen (Module::piano); }, 2000);
    EXPECT_FALSE (main->isModuleOpen (Module::piano));
    // The section closed from within, so its own button has to follow without having been clicked.
    EXPECT_FALSE (main->getModuleButton (Module::piano)->getToggleState());
    EXPECT_FALSE (place->isVisible());

    main->setDeviceShown (Module::piano, true);
    // Checked without running the message loop: reopening must restore the roll before the call
    // returns.
    EXPECT_TRUE (roll.isVisible());
    EXPECT_FALSE (keys.isVisible());
    EXPECT_TRUE (pianoButton->getToggleState());
}

// The section grows to what the keys panel needs, so the Mega's taller editor leaves its
// keyboard inside the section, as the 101's does, with the roll under it.
TEST_F (KeysControlsTest, TheKeyboardStaysInsideTheSectionWithEitherModel)
{
    main->setSize (1920, 1160);
    main->setDeviceShown (Module::piano, true);
    auto* place = main->getModuleComponent (Module::piano);
    ASSERT_NE (place, nullptr);
    auto& keys = main->getKeysControls().getViews().getKeysPanel();
    auto* synthButton = findTextButton (*place, "Synth");
    ASSERT_NE (synthButton, nullptr);
    synthButton->triggerClick();
    rig::runMessagesUntil ([&] { return keys.isVisible(); }, 2000);

    for (const int model : {1, 2})
    {
        SCOPED_TRACE (model);
        keys.setModel (model);
        // The condition is never true, so this runs the loop for the full 100 ms and lets the new
        // model's layout settle.
        rig::runMessagesUntil ([] { return false; }, 100);
        // The keyboard's area in the panel's own coordinates: from 72 pixels in to 8 short of the
        // right edge, 90 high. It must be converted to the section's coordinates before the two
        // can be compared.
        const juce::Rectangle<int> keyboard (72, keys.getKeyboardTop(), keys.getWidth() - 80, 90);
        const auto inPlace = place->getLocalArea (&keys, keyboard);
        EXPECT_TRUE (place->getLocalBounds().contains (inPlace))
            << inPlace.toString() << " in " << place->getLocalBounds().toString();
        // The panel must also get its full minimum height, which depends on its width; a squeezed
        // panel could still lie inside the section.
        EXPECT_GE (keys.getHeight(), keys.getMinimumHeight (keys.getWidth()));
    }
}
