/*
 * Runs the MIDI tools, the MIDI map, the note grabber panel and the MIDI settings window together
 * on a real engine, without the main window. Each test writes a session.json, calls start() to
 * build the controls from it, and then plays messages in through the catcher or calls the panels'
 * callbacks. Results are read where the rest of the program would find them: the published
 * settings slots, the routing's atomics, the status line and the stored file. Messages arrive on a
 * thread of their own, so work meant for the message thread has to be drained or run by the test
 * before it is checked.
 */
#include "window/notes/note-controls.h"

#include "app/folders.h"
#include "app/life-steps.h"
#include "app/settings-access.h"
#include "app/settings-store.h"
#include "app/test-folders.h"
#include "audio/audio-start-settings.h"
#include "audio/midi-catch.h"
#include "audio/midi-controls.h"
#include "engine/engine.h"
#include "rig/fake-midi-ports.h"
#include "rig/midi-note-log.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"
#include "window/notes/midi-map-overlay.h"
#include "window/notes/midi-panel.h"
#include "window/notes/midi-tools-panel.h"
#include "window/notes/note-grabber-panel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
// The window's module places, inside the window component the MIDI map covers.
struct PlaceHost final : ModuleHost
{
    void installModulePanel (int module, std::unique_ptr<juce::Component> panel) override
    {
        // Panels of other modules are destroyed on return, as nothing takes them over.
        if (module != Module::midi)
            return;
        midiPlace = std::move (panel);
        // The window only shows the panel and does not own it; midiPlace keeps it alive.
        window.addAndMakeVisible (*midiPlace);
    }
    void hintOnHover (juce::Component&, const juce::String&) override {}
    juce::Component& getWindowComponent() override { return window; }

    std::unique_ptr<juce::Component> midiPlace;
    juce::Component window;
};

// The MIDI tools on an engine and MIDI input of their own, with no main window, over a
// session.json written by the test.
class NoteControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before anything asks for the library folder, so that settings are read and
        // written inside the temporary folder and not the user's own.
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
        host.window.setSize (1400, 900);
    }
    void TearDown() override
    {
        notesControls.reset();
        midi.reset();
        // Put back only after the controls are gone, so nothing they do while closing lands in the
        // user's folders.
        setFolderBases (platform::systemFolderBases());
    }
    // Calling this twice needs stop() in between: midi is replaced first, while the old
    // notesControls was built on the one being destroyed. Without text the file stays as it is,
    // which is how a test restarts with its stored settings.
    void start (const juce::String& sessionJson = {})
    {
        // The last case's changes are in the file before this case's settings replace it.
        flushSessionWrites();
        if (sessionJson.isNotEmpty())
            session().replaceWithText (sessionJson);
        // The MIDI notes of the settings, as the window sets them at start.
        engine.getMidiRouting().drumBaseNote = readMidiStart().drumBaseNote;
        midi = std::make_unique<MidiControls> (engine.getMidiRouting(), settings, statusRecord, steps,
                                               MidiControls::Links{});
        notesControls = std::make_unique<NoteControls> (engine.getMidiRouting(), *midi, engine.getClipList(),
                                                        engine.getTempoModel(), settings, statusRecord, host,
                                                        NoteControls::Links{});
    }
    void stop()
    {
        // The reverse of the order in start(), since the note controls were given a reference to
        // midi.
        notesControls.reset();
        midi.reset();
    }
    juce::File session() const { return getLibraryFolder().getChildFile ("session.json"); }
    // What the file holds once the writes still on the disk pool are in.
    juce::var stored (const juce::String& key) const
    {
        flushSessionWrites();
        return juce::JSON::parse (session())[juce::Identifier (key)];
    }
    NoteControls& notes() { return *notesControls; }
    const juce::String& status() const { return statusRecord.last; }

    // As the open device does: the catcher called from a thread of its own.
    void playFromDevice (std::initializer_list<juce::MidiMessage> messages)
    {
        std::vector<juce::MidiMessage> list (messages);
        auto& catcher = midi->getCatcher();
        std::thread device (
            [&]
            {
                for (const auto& m : list)
                    catcher.handleIncomingMidiMessage (nullptr, m);
            });
        // Joining means the catcher has handled the whole list when this returns, though what it
        // queued for the message thread is still waiting.
        device.join();
    }

    rig::TempFolder root;
    Engine engine{root / "audio-device.xml"};
    SessionSettings settings;
    StatusRecord statusRecord;
    LifeSteps steps;
    PlaceHost host;
    std::unique_ptr<MidiControls> midi;
    std::unique_ptr<NoteControls> notesControls;
};
} // namespace

TEST_F (NoteControlsTest, StoredToolSettingsArePublishedAndChangesStoredAndSaid)
{
    // The fields run from the scale switch, the key and the scale to the mask; the eighth is the
    // inversion and the tenth the octave. Here the scale is on, the key is 9 and the octave is 1.
    start (R"({"midiFx": "1,9,0,4095,0,0,3,0,0,1"})");
    MidiFxSettings read;
    ASSERT_TRUE (tryReadMidiFxSettings (notes().getSynthSlot(), read));
    EXPECT_TRUE (read.scaleOn);
    EXPECT_EQ (read.key, 9);
    EXPECT_EQ (read.octave, 1);
    EXPECT_EQ (notes().getToolsPanel().getSettings(), read);
    ASSERT_NE (host.midiPlace, nullptr);
    EXPECT_TRUE (host.midiPlace->isParentOf (&notes().getToolsPanel()));

    auto s = read;
    s.inversion = 2;
    const auto before = status();
    notes().applyMidiFxSettings (s);
    // A new inversion is stored but does not touch the status line.
    EXPECT_EQ (status(), before);
    EXPECT_EQ (stored ("midiFx").toString(), "1,9,0,4095,0,0,3,2,0,1");

    s.chordOn = true;
    s.chord = 14;
    s.scale = 5;
    notes().applyMidiFxSettings (s);
    // The chord and the scale changed in one go, and the line tells only of the chord.
    EXPECT_EQ (status(), "Chord: Power. Each key plays the chord.");
    s.scaleOn = false;
    notes().applyMidiFxSettings (s);
    EXPECT_EQ (status(), "Scale off.");
    // The sampler has a slot of its own and must get the same settings as the synth.
    ASSERT_TRUE (tryReadMidiFxSettings (notes().getSamplerSlot(), read));
    EXPECT_EQ (read, s);
}

TEST_F (NoteControlsTest, UnlinkedControllersReachTheInstrumentsAndLinkedOnesMoveTheirControl)
{
    start();
    auto& routing = engine.getMidiRouting();
    rig::MidiNoteLog played (routing);

    // Nothing is linked: the pedal and the mod wheel go to the instruments.
    playFromDevice ({juce::MidiMessage::controllerEvent (1, 64, 100), juce::MidiMessage::controllerEvent (1, 1, 127)});
    // take() also empties the log, so each check sees only what was played since the last one.
    EXPECT_EQ (played.take(), "sampler pedal down");
    EXPECT_TRUE (routing.sustainDown.load());
    EXPECT_FLOAT_EQ (routing.synthModWheel.load(), 1.0f);
    EXPECT_FLOAT_EQ (routing.samplerModWheel.load(), 1.0f);

    // The Sensitivity knob of the note grabber learns CC 7.
    auto& knob = notes().getNoteGrabberPanel().getSensitivityKnob();
    auto& map = notes().getMapOverlay();
    // A reference to the live list, so the link shows up in it after the drain. Like the knob and
    // the map above, it ends with stop(), and the part after the restart fetches everything anew.
    const auto& links = notes().getMidiMap().getLinks();
    notes().setMidiMapMode (true);
    map.pickControl (&knob);
    playFromDevice ({juce::MidiMessage::controllerEvent (1, 7, 0)});
    map.drainNow();
    ASSERT_EQ (links.size(), 1u);
    EXPECT_EQ (links[0].mapId, 263);
    notes().setMidiMapMode (false);
    EXPECT_EQ (status(), "Map off. 1 control is linked to MIDI.");
    EXPECT_EQ (stored ("midiLinks").toString(), "263=" + links[0].controlPath);

    // The two messages part ways: CC 7 is kept for the knob and is absent from the log, while CC
    // 64 passes through to the sampler.
    playFromDevice ({juce::MidiMessage::controllerEvent (1, 7, 127), juce::MidiMessage::controllerEvent (1, 64, 0)});
    map.drainNow();
    EXPECT_FLOAT_EQ (knob.getValue(), 1.0f);
    EXPECT_EQ (played.take(), "sampler pedal up"); // the pedal is still not linked

    // The link comes back with the next start and still drives the knob.
    stop();
    // Started without text, so the link can only come from what the first run stored.
    start();
    ASSERT_EQ (notes().getMidiMap().getLinks().size(), 1u);
    playFromDevice ({juce::MidiMessage::controllerEvent (1, 7, 0)});
    notes().getMapOverlay().drainNow();
    EXPECT_FLOAT_EQ (notes().getNoteGrabberPanel().getSensitivityKnob().getValue(), 0.0f);
}

TEST_F (NoteControlsTest, TheMidiWindowShowsTheRouterAndClosingEndsLearn)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    start (R"({"midiDrum": 120})");
    notes().showMidiWindow();
    auto* panel = notes().getMidiPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getDeviceBox().getText(), "None");
    // Note 120 reads C9 here, and G9 is 127, the highest note MIDI has.
    EXPECT_EQ (panel->getDrumValue().getText(), "C9  to  G9");
    const auto usualHelp = panel->getHelp().getText();
    EXPECT_TRUE (usualHelp.startsWith ("Tap uses one key.")) << usualHelp;
    panel->getDrumLearn().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Learn mode is 1 for the tap key, 2 for the drum keys and 0 when nothing is listening.
    EXPECT_EQ (engine.getMidiRouting().learnMode.load(), 2);
    EXPECT_EQ (panel->getDrumLearn().getButtonText(), "Listening");
    // Listening with Device "None": the window says no input is open and what to do.
    EXPECT_TRUE (panel->getHelp().getText().startsWith ("No MIDI input is open")) << panel->getHelp().getText();
    EXPECT_TRUE (status().startsWith ("No MIDI input is open")) << status();
    // Only one of the two can listen, so starting this one switches the drum button off.
    panel->getTapLearn().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (engine.getMidiRouting().learnMode.load(), 1);
    EXPECT_FALSE (panel->getDrumLearn().getToggleState());
    EXPECT_EQ (panel->getTapLearn().getButtonText(), "Listening");

    // Escape closes the window only without a modifier. With Shift the key is left for others.
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_NE (notes().getMidiWindow(), nullptr);
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (notes().getMidiWindow(), nullptr);
    EXPECT_EQ (notes().getMidiPanel(), nullptr);
    // Closing has to end listening as well, or the next key played would still be taken as the
    // learned one.
    EXPECT_EQ (engine.getMidiRouting().learnMode.load(), 0);

    // With an input open, Listening needs no hint.
    auto shared = std::make_shared<rig::FakeMidiPorts::Shared>();
    midi->setPorts (std::make_unique<rig::FakeMidiPorts> (shared));
    midi->openMidiInput ("Test Keys", false);
    ASSERT_TRUE (midi->isInputOpen());
    notes().showMidiWindow();
    // The earlier panel was destroyed with its window, so its pointer must not be used again.
    panel = notes().getMidiPanel();
    ASSERT_NE (panel, nullptr);
    panel->getTapLearn().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (panel->getTapLearn().getButtonText(), "Listening");
    // The same click as before, but with an input open the help text stays as it was and the
    // status line asks for the key.
    EXPECT_EQ (panel->getHelp().getText(), usualHelp);
    EXPECT_EQ (status(), "Press a MIDI key for tap tempo.");
}

TEST_F (NoteControlsTest, KeysTargetAndRecordArpAreStored)
{
    start();
    auto& tools = notes().getToolsPanel();
    tools.onKeysTarget (1);
    EXPECT_EQ (engine.getMidiRouting().keysTarget.load(), 1);
    EXPECT_EQ (status(), "A MIDI keyboard plays the Sampler.");
    // 2 is not a target, so it falls back to 0, the synth, and 0 is also what gets stored.
    tools.onKeysTarget (2);
    EXPECT_EQ (engine.getMidiRouting().keysTarget.load(), 0);
    EXPECT_EQ ((int)stored ("midiKeysTarget"), 0);
    EXPECT_EQ (status(), "A MIDI keyboard plays the synth.");
    tools.onRecordArpNotes (false);
    EXPECT_FALSE ((bool)stored ("rollRecordsArp"));
}

// Learn on: the keys a MIDI keyboard plays become the custom scale, from the key up, and the
// instruments hear the notes unbent while it lasts.
TEST_F (NoteControlsTest, LearnTakesTheScaleFromMidiKeys)
{
    start();
    rig::MidiNoteLog played (engine.getMidiRouting());
    auto& tools = notes().getToolsPanel();
    auto s = tools.getSettings();
    s.key = 2; // D
    s.scaleOn = true;
    // Setting the panel does not report a change, so the settings are handed to the controls
    // separately to be published.
    tools.setSettings (s);
    notes().applyMidiFxSettings (s);

    tools.getLearnButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (status(), "Learn: play the notes of your scale on any keyboard. Click Learn again when you are done.");
    MidiFxSettings heard;
    ASSERT_TRUE (tryReadMidiFxSettings (notes().getSynthSlot(), heard));
    // Only the published copy has the scale off. The user's own switch is kept and comes back when
    // Learn ends.
    EXPECT_FALSE (heard.scaleOn);

    playFromDevice (
        {juce::MidiMessage::noteOn (1, 62, (juce::uint8)90), juce::MidiMessage::noteOn (1, 66, (juce::uint8)90),
         juce::MidiMessage::noteOn (1, 69, (juce::uint8)90), juce::MidiMessage::noteOn (1, 81, (juce::uint8)90)});
    // The pitches are the ones played, and 90 / 127 is 0.71.
    EXPECT_EQ (played.take(), "synth 62 0.71,synth 66 0.71,synth 69 0.71,synth 81 0.71");
    // Heard once the message thread runs what the MIDI thread posted, as its wake does.
    runPostedMidi (engine.getMidiRouting());
    tools.takeLearnedNotes();
    EXPECT_EQ (tools.getSettings().scale, 13);
    // Counted from D, the keys 62, 66 and 69 are 0, 4 and 7. Note 81 is the A an octave higher and
    // sets bit 7 a second time.
    EXPECT_EQ (tools.getSettings().customMask, (1 << 0) | (1 << 4) | (1 << 7)); // D, F#, A above D

    tools.getLearnButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (tryReadMidiFxSettings (notes().getSynthSlot(), heard));
    EXPECT_TRUE (heard.scaleOn);
    EXPECT_EQ (heard.scaleMask(), (1 << 0) | (1 << 4) | (1 << 7));
    // 145 is 1 + 16 + 128, the three learned bits.
    EXPECT_EQ (stored ("midiFx").toString(), "1,2,13,145,0,0,0,0,0,0");
}

// The note grabber's Use in Scale hands its key and scale to the MIDI tools and leaves the
// Scale switch as it was, saying which scale is there and whether Scale is on to use it.
TEST_F (NoteControlsTest, UseInScaleKeepsTheScaleSwitchAndSaysSo)
{
    struct Case
    {
        const char* midiFx;
        int root, scale, mask;
        bool scaleOn;
        int storedScale;
        const char* said;
    };
    // A scale of -1 means custom and takes the mask, of which the low 12 bits are kept: 0xFAB5
    // becomes 0xAB5. With a scale named, the mask of 0 is not used. Root 14 is held at 11, which
    // is B, and does not wrap round to 2. Where no sentence is given, the expected one is put
    // together from the key and scale names.
    const Case cases[] = {
        {"0,0,0,4095,0,0,3,0,0,1", 9, -1, 0x1AB5 | 0xF000, false, customScaleIndex,
         "MIDI Scale is now A Custom. Turn Scale on to keep the keys in it."},
        {"1,0,0,4095,0,0,3,0,0,1", 2, -1, 0x0AB5, true, customScaleIndex, "MIDI Scale is now D Custom."},
        {"1,0,0,4095,0,0,3,0,0,1", 7, 1, 0, true, 1, nullptr},
        {"0,0,0,4095,0,0,3,0,0,1", 14, 1, 0, false, 1, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.midiFx + juce::String (" root ") + juce::String (c.root));
        // Each case starts from its own stored settings, so a scale left by the one before cannot
        // make it pass.
        start (juce::String (R"({"midiFx": ")") + c.midiFx + "\"}");
        auto& grabber = notes().getNoteGrabberPanel();
        ASSERT_TRUE (grabber.onUseInScale);
        grabber.onUseInScale (c.root, c.scale, c.mask);
        const auto& s = notes().getMidiFxSettings();
        EXPECT_EQ (s.scaleOn, c.scaleOn);
        EXPECT_EQ (s.key, juce::jlimit (0, 11, c.root));
        EXPECT_EQ (s.scale, c.storedScale);
        if (c.scale < 0)
            EXPECT_EQ (s.customMask, c.mask & 0xfff);
        // The panel, the stored choice and the published slot must agree, or the user would see
        // one scale and hear another.
        EXPECT_EQ (notes().getToolsPanel().getSettings(), s);
        const juce::String named =
            juce::String ("MIDI Scale is now ") + pitchClassName (s.key) + " " + getScaleInfo (c.storedScale).name;
        EXPECT_EQ (status(), c.said != nullptr
                                 ? juce::String (c.said)
                                 : (c.scaleOn ? named + "." : named + ". Turn Scale on to keep the keys in it."));
        MidiFxSettings published;
        ASSERT_TRUE (tryReadMidiFxSettings (notes().getSynthSlot(), published));
        EXPECT_EQ (published, s);
        // Takes the controls down so that the next case can start on a new file.
        stop();
    }
}
