#include "desktop-window-test.h"
#include "main/main-component-controls.h"
#include "ui/module-table.h"
#include "window/keys/roll-panel.h"

#include "app/shared-audio.h"
#include "audio/metronome.h"
#include "keys/keyboard-synth.h"
#include "platform/x11-window-image.h"
#include "rig/message-loop.h"
#include "sampler/sample-piano.h"
#include "window/drums/drum-panels.h"
#include "window/master/beat-panel.h"
#include "window/notes/midi-tools-panel.h"

#include <cmath>

namespace
{
ClipRecord sineClip (const juce::String& id, double seconds, double hz = 220.0)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Sine " + id;
    clip.state = ClipState::ready;
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    const int frames = (int)std::lround (seconds * clip.sampleRate);
    clip.audio = makeSharedBuffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = (float)(0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / clip.sampleRate));
        clip.audio->setSample (0, i, v);
        clip.audio->setSample (1, i, v);
    }
    clip.cropEnd = frames;
    clip.lengthSeconds = seconds;
    return clip;
}

class InstrumentWindowTest : public DesktopWindowTest
{
protected:
    void addClip (ClipRecord clip)
    {
        main->getClipList().editRecords().push_back (std::move (clip));
        main->getClipList().changed (false);
        pump (30);
    }

    juce::Button& moduleButton (int module)
    {
        auto* button = main->getModuleButton (module);
        EXPECT_NE (button, nullptr);
        return *button;
    }

    // A module's button, scrolled into view in the tool column and clicked with the mouse.
    void clickModuleButton (int module)
    {
        auto& button = moduleButton (module);
        if (auto* viewport = button.findParentComponentOfClass<juce::Viewport>())
            viewport->setViewPosition (0, juce::jmax (0, button.getY() - 10));
        pump (20);
        ASSERT_TRUE (button.isShowing()) << main->getModuleTitle (module);
        click (button);
    }
};
} // namespace

// With the beat playing the Looper button stays lit while its section is closed; a click on it
// then opens the section (it used to close it for good), and transport Stop stops the beat.
TEST_F (InstrumentWindowTest, TheLooperButtonReopensItsSectionAndStopEndsTheBeat)
{
    addClip (sineClip ("beat", 2.0));
    auto& looper = main->getLooperControls();
    clickModuleButton (Module::looper);
    ASSERT_TRUE (main->isModuleOpen (Module::looper));
    looper.setBeatFromClip ("beat");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return looper.isBeatLoaded(); })); // read on the analysis pool
    click (looper.getBeatPanel().getPlayButton());
    ASSERT_TRUE (main->getOutputStage().getLooperBeat().isPlaying()) << main->getStatusText();

    clickModuleButton (Module::looper);
    EXPECT_FALSE (main->isModuleOpen (Module::looper));
    pump (250); // the beat panel's tick
    EXPECT_TRUE (moduleButton (Module::looper).getToggleState()) << "lit while the beat plays";

    clickModuleButton (Module::looper);
    EXPECT_TRUE (main->isModuleOpen (Module::looper)) << "a click on the lit button opens the section";
    clickModuleButton (Module::looper);
    EXPECT_FALSE (main->isModuleOpen (Module::looper));

    click (main->getAudioControls().getTransportButton (MainComponent::AudioControls::stopButton));
    EXPECT_FALSE (main->getOutputStage().getLooperBeat().isPlaying()) << "transport Stop stops the beat";
    EXPECT_EQ (main->getStatusText(), "Stopped");
    pump (250);
    EXPECT_FALSE (moduleButton (Module::looper).getToggleState());
}

// Transport Stop while the drum sequence plays a kick on every beat: the sequencer stops, its
// play button shows it, and the output is silent from the block after the one that takes the stop.
TEST_F (InstrumentWindowTest, TransportStopStopsTheDrumSequence)
{
    auto& rack = main->getDrumControls().getRack();
    rack.setHear (false);
    juce::AudioBuffer<float> kick (1, 48000);
    for (int i = 0; i < kick.getNumSamples(); ++i)
        kick.setSample (0, i, 0.5f * std::sin ((float)i * 0.02f));
    rack.setPadSample (0, kick, 48000.0, "Kick", {});
    for (int s = 0; s < 16; s += 4)
        rack.setStep (0, 0, s, true);
    clickModuleButton (Module::seq);
    auto& play = main->getDrumControls().getViews().getSeqPanel().play;
    ASSERT_TRUE (play.isShowing());
    click (play);
    ASSERT_TRUE (rack.isPlaying()) << main->getStatusText();
    EXPECT_TRUE (play.getToggleState());

    auto& stage = main->getOutputStage();
    stage.prepareToPlay (480, 48000.0);
    juce::AudioBuffer<float> block (2, 480);
    const auto render = [&]
    {
        block.clear();
        juce::AudioSourceChannelInfo info (&block, 0, 480);
        stage.getNextAudioBlock (info);
        return juce::jmax (block.getMagnitude (0, 0, 480), block.getMagnitude (1, 0, 480));
    };
    float playing = 0.0f;
    for (int i = 0; i < 100; ++i)
        playing = juce::jmax (playing, render());
    ASSERT_GT (playing, 0.01f) << "the sequence sounds";

    click (main->getAudioControls().getTransportButton (MainComponent::AudioControls::stopButton));
    EXPECT_FALSE (rack.isPlaying()) << "transport Stop stops the drum sequence";
    EXPECT_EQ (main->getStatusText(), "Stopped");
    pump (100);
    EXPECT_FALSE (play.getToggleState()) << "the sequencer shows it stopped";
    render(); // the block that takes the stop
    float after = 0.0f;
    for (int i = 0; i < 100; ++i) // a second: the next kick would have come after 500 ms
        after = juce::jmax (after, render());
    EXPECT_EQ (after, 0.0f);
}

// B, Space, and the clipboard chords reach the sequencer and the roll, pressed on the keyboard.
TEST_F (InstrumentWindowTest, InstrumentHotkeysPlayTheSequencerAndTheRoll)
{
    auto& rack = main->getDrumControls().getRack();
    auto& synth = main->getKeysControls().getSynth();
    auto& roll = main->getKeysControls().getViews().getRollPanel();
    auto& seq = main->getDrumControls().getViews().getSeqPanel();
    const juce::KeyPress b ('b', 0, 'b'), space (juce::KeyPress::spaceKey, 0, ' ');
    const juce::KeyPress copy ('c', juce::ModifierKeys::commandModifier, 0),
        paste ('v', juce::ModifierKeys::commandModifier, 0);

    // B: one pencil for the sequencer and the roll, off and on again.
    const bool wasOn = seq.isPencilOn() || roll.isPencilOn();
    key (b);
    EXPECT_NE (seq.isPencilOn(), wasOn);
    EXPECT_EQ (roll.isPencilOn(), seq.isPencilOn());
    key (b);
    EXPECT_EQ (seq.isPencilOn(), wasOn);
    EXPECT_EQ (roll.isPencilOn(), wasOn);

    // Space with Seq open starts and stops the sequencer.
    clickModuleButton (Module::seq);
    ASSERT_TRUE (main->isModuleOpen (Module::seq));
    key (space);
    EXPECT_TRUE (rack.isPlaying()) << main->getStatusText();
    key (space);
    EXPECT_FALSE (rack.isPlaying());

    // Ctrl+C with Seq open speaks of steps, and copies the selected ones; Ctrl+V puts them back.
    key (copy);
    EXPECT_EQ (main->getStatusText(), "Select notes or steps to copy.");
    rack.setStep (0, 0, 0, true);
    rack.setStep (1, 0, 2, true);
    seq.setSelection (0, 1, 0, 3);
    key (copy);
    EXPECT_EQ (main->getStatusText(), "Copied 2 steps.");
    seq.clearSelection();
    key (paste);
    EXPECT_EQ (main->getStatusText(), "Pasted 2 steps.");

    // With the roll open and notes selected the same keys copy notes.
    clickModuleButton (Module::seq);
    clickModuleButton (Module::piano);
    ASSERT_TRUE (main->isModuleOpen (Module::piano));
    synth.addNote (0, 2, 60);
    roll.setSelection (synth.getRollNotes());
    key (copy);
    EXPECT_EQ (main->getStatusText(), "Copied 1 note.");
}

// The drum take waits for the one-bar count-in when the count-in is on, as the roll's does.
TEST_F (InstrumentWindowTest, DrumRecordingWaitsForTheCountIn)
{
    auto& rack = main->getDrumControls().getRack();
    auto& audio = main->getAudioControls();
    auto& tick = audio.getCountInTick();
    tick.setToggleState (true, juce::dontSendNotification);
    tick.onClick();
    clickModuleButton (Module::seq);
    auto& record = main->getDrumControls().getViews().getSeqPanel().record;
    ASSERT_TRUE (record.isShowing());
    click (record);
    EXPECT_FALSE (rack.isRecording()) << "the take waits for the count-in";
    EXPECT_EQ (main->getStatusText(), "Count-in: one bar, then recording starts.");

    // The metronome counts the bar in on the program's own clock: 4/4 at 120 BPM is 96000 samples,
    // a beat 24000.
    auto& stage = main->getOutputStage();
    stage.prepareToPlay (480, 48000.0);
    main->setMetronomeOn (false);
    BeatClock::runningMask().store (0);
    juce::AudioBuffer<float> block (2, 480);
    int startedAt = -1;
    for (int done = 0; done < 48000 * 3 && startedAt < 0; done += 480)
    {
        juce::AudioSourceChannelInfo info (&block, 0, 480);
        stage.getNextAudioBlock (info);
        audio.pollCountIn();
        if (rack.isRecording())
            startedAt = done + 480;
    }
    // The take starts in the count-in's last beat, and the beat grid holds its first step to beat 0.
    EXPECT_GE (startedAt, 72000);
    EXPECT_LE (startedAt, 96000 + 480);
    EXPECT_EQ (main->getStatusText(), "Recording the drums.");
    rack.setRecording (false);
}

// Learn takes the notes played on the synth's and the Sampler's own keys into Custom (the MIDI
// input has a way of its own).
TEST_F (InstrumentWindowTest, ScaleLearnTakesTheNotesThatArePlayed)
{
    auto& tools = main->getNoteControls().getToolsPanel();
    tools.getLearnButton().triggerClick();
    pump (50);
    ASSERT_TRUE (tools.isLearnOn());
    auto& synth = main->getKeysControls().getSynth();
    synth.noteOn (62, 0.8f); // D, as the keys panel plays it
    synth.noteOff (62);
    synth.noteOn (66, 0.8f); // F sharp
    synth.noteOff (66);
    main->getSamplerControls().getPiano().noteOn (69, 0.8f); // A, on the Sampler
    main->getSamplerControls().getPiano().noteOff (69);
    ASSERT_TRUE (waitFor ([&] { return tools.getSettings().customMask != 4095; }));
    pump (120);
    const int key = tools.getSettings().key;
    int expected = 0;
    for (int note : {62, 66, 69})
        expected |= 1 << (((note - key) % 12 + 12) % 12);
    EXPECT_EQ (tools.getSettings().scale, 13);
    EXPECT_EQ (tools.getSettings().customMask, expected);
}

// To Drums empties the rack, puts each slice (faded) on its pad under the sample's name, shows the
// rack and says so; one undo brings the old pads back. A clip dropped on a loaded pad names it.
TEST_F (InstrumentWindowTest, ToDrumsPutsTheNamedSlicesOnAnEmptiedRackAndShowsIt)
{
    auto& rack = main->getDrumControls().getRack();
    const auto old = sineClip ("old", 0.2);
    for (int pad = 0; pad < 5; ++pad)
        rack.loadPadFromClip (pad, old.audio, 0, old.audio->getNumSamples(), 48000.0, "Old " + juce::String (pad + 1),
                              {});
    ASSERT_TRUE (waitFor ([&] { return rack.isIdle() && rack.getPadName (4) == "Old 5"; })); // cut on the pool
    main->getClipList().getHistory().clear();

    auto& piano = main->getSamplerControls().getPiano();
    const auto sample = sineClip ("s", 1.0);
    piano.setSample (*sample.audio, 48000.0, "Loop.take.wav");
    ASSERT_TRUE (waitFor ([&] { return piano.isIdle(); })); // the engine's pools work the sample out
    piano.setSlicing (true);
    piano.setSlices ({0, 12000, 24000, 36000});
    if (main->isModuleOpen (Module::drums))
        clickModuleButton (Module::drums);
    ASSERT_FALSE (main->isModuleOpen (Module::drums));
    clickModuleButton (Module::sampler);
    auto* toDrums = findButton (main->getSamplerControls().getPanel(), "To Drums");
    ASSERT_NE (toDrums, nullptr);
    ASSERT_TRUE (waitFor ([&] { return toDrums->isShowing() && toDrums->isEnabled(); }));
    click (*toDrums);

    EXPECT_EQ (main->getStatusText(), "4 slices are on pads 1 to 4. Undo puts the old pads back.");
    EXPECT_TRUE (main->isModuleOpen (Module::drums)) << "the rack is shown";
    for (int pad = 0; pad < 4; ++pad)
    {
        const auto sound = rack.getPadSound (pad);
        EXPECT_EQ (sound.name, "Loop.take " + juce::String (pad + 1));
        ASSERT_NE (sound.sample, nullptr);
        EXPECT_EQ (sound.sample->getNumSamples(), 12000);
        EXPECT_EQ (sound.sample->getSample (0, 0), 0.0f) << "faded in";
        EXPECT_NEAR (sound.sample->getSample (0, 11999), 0.0f, 0.5f / 192.0f) << "faded out";
    }
    EXPECT_EQ (rack.getPadSound (4).sample, nullptr) << "the pads past the slices are emptied";

    key (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    for (int pad = 0; pad < 5; ++pad)
        EXPECT_EQ (rack.getPadSound (pad).name, "Old " + juce::String (pad + 1));

    addClip (sineClip ("clip", 0.1));
    rack.onPadClipDrop (2, "clip");
    EXPECT_TRUE (waitFor ([&] { return rack.getPadSound (2).name == "Sine clip"; })) << "cut on the work pool";
    EXPECT_EQ (main->getStatusText(), "Pad 3: Sine clip.");
}

// A reload of the EQ (an undo, another clip) shows its new curve on the screen at once, with the
// pointer still.
TEST_F (InstrumentWindowTest, TheEqCurveRedrawsOnAReloadWithoutTheMouse)
{
    auto clip = sineClip ("eq", 0.5);
    addClip (clip);
    main->getClipList().setCurrentRow (0);
    main->getClipList().changed (false);
    clickModuleButton (Module::eq);
    auto& eq = main->getDeviceControls().getEqPanel();
    ASSERT_TRUE (waitFor ([&] { return eq.isShowing(); }));
    mouse ({2.0f, (float)window->getHeight() - 2.0f}, {});
    pump (300);
    auto* peer = window->getPeer();
    const auto curve = window->getLocalArea (&eq, eq.curveView().toNearestInt());
    auto grab = [&]
    {
        const auto pixels = platform::readWindowPixels ((unsigned long)peer->getNativeHandle());
        std::vector<uint32_t> part;
        for (int y = curve.getY(); y < curve.getBottom() && y < pixels.height; ++y)
            for (int x = curve.getX(); x < curve.getRight() && x < pixels.width; ++x)
                part.push_back (pixels.argb[(size_t)(y * pixels.width + x)]);
        return part;
    };
    const auto before = grab();
    ASSERT_FALSE (before.empty());

    auto& record = main->getClipList().editRecords()[0];
    record.devices.eq.bands[3].on = true;
    record.devices.eq.bands[3].db = 12.0f;
    record.devices.eq.on = true;
    main->getDeviceControls().loadEqFromTarget();
    EXPECT_TRUE (waitFor ([&] { return grab() != before; })) << "the curve on the screen shows the +12 dB bell";
}

// A drum pad shown in the waveform strip takes the transport's play and pause; a click on a clip
// row (the highlighted one too) gives the strip back to that clip, and Play then plays the clip.
TEST_F (InstrumentWindowTest, AClickedClipRowTakesTheStripBackFromAPad)
{
    addClip (sineClip ("e5", 1.0, 659.27));
    addClip (sineClip ("tone", 2.0));
    auto& rack = main->getDrumControls().getRack();
    const auto pad = sineClip ("padtone", 0.5);
    rack.loadPadFromClip (0, pad.audio, 0, pad.audio->getNumSamples(), 48000.0, "padtone", {});
    ASSERT_TRUE (waitFor ([&] { return rack.isIdle() && rack.getPadName (0) == "padtone"; }));
    auto& table = main->getClipControls().getTable();
    const auto row = [&] (int r) { return at (table, table.getCellPosition (1, r, true).getCentre().toFloat()); };
    click (row (0));
    auto& strip = main->getStripControls();
    ASSERT_EQ (strip.getShownKind(), "e5");

    rack.onPadSelected (0);
    ASSERT_EQ (strip.getShownKind(), "pad-0");
    auto& transport = main->getAudioControls();
    auto& preview = main->getPreviewControls();
    click (transport.getTransportButton (MainComponent::AudioControls::playButton));
    EXPECT_EQ (main->getStatusText(), "Playing pad 1.");
    EXPECT_FALSE (preview.isPreviewPlaying()) << "the pad plays, not the highlighted clip";
    click (transport.getTransportButton (MainComponent::AudioControls::pauseButton));
    EXPECT_EQ (main->getStatusText(), "Pad 1 stopped.");
    // Space is the pad's too: it plays the pad, and stops it while it sounds.
    const juce::KeyPress space (juce::KeyPress::spaceKey, 0, ' ');
    key (space);
    EXPECT_EQ (main->getStatusText(), "Playing pad 1.");
    EXPECT_FALSE (preview.isPreviewPlaying());
    if (waitFor ([&] { return rack.getPadPlayPosition (0) >= 0.0; })) // where the window has an output
    {
        key (space);
        EXPECT_EQ (main->getStatusText(), "Pad 1 stopped.");
    }

    for (const int r : {0, 1}) // the highlighted row, then another one
    {
        rack.onPadSelected (0);
        ASSERT_EQ (strip.shownPad, 0);
        click (row (r));
        const auto id = main->getClipList().idAt (r);
        EXPECT_EQ (strip.getShownKind(), id) << "row " << r;
        EXPECT_EQ (strip.shownPad, -1);
        click (transport.getTransportButton (MainComponent::AudioControls::playButton));
        EXPECT_TRUE (preview.isPreviewPlaying()) << main->getStatusText();
        EXPECT_EQ (preview.getPreviewClipId(), id);
        click (transport.getTransportButton (MainComponent::AudioControls::stopButton));
    }
}

// A pad shown in the strip with Loop lit repeats in the drum player (the window's timer starts no
// repeat), and the transport's Stop ends it and says so.
TEST_F (InstrumentWindowTest, ALoopedPadInTheStripRepeatsUntilTheTransportStop)
{
    auto& rack = main->getDrumControls().getRack();
    const auto pad = sineClip ("padtone", 0.05);
    rack.loadPadFromClip (0, pad.audio, 0, pad.audio->getNumSamples(), 48000.0, "padtone", {});
    ASSERT_TRUE (waitFor ([&] { return rack.isIdle() && rack.getPadName (0) == "padtone"; }));
    auto& strip = main->getStripControls();
    rack.onPadSelected (0);
    ASSERT_EQ (strip.getShownKind(), "pad-0");
    auto& transport = main->getAudioControls();
    click (transport.getTransportButton (MainComponent::AudioControls::loopButton));
    EXPECT_EQ (main->getStatusText(), "Looping pad 1: Play repeats it until Stop.");
    click (transport.getTransportButton (MainComponent::AudioControls::playButton));
    EXPECT_EQ (main->getStatusText(), "Looping pad 1.");
    EXPECT_EQ (rack.getPlayer().loopingPads(), 1) << "the player repeats the pad";
    if (waitFor ([&] { return rack.getPadPlayPosition (0) >= 0.0; })) // where the window has an output
    {
        // Twenty repeats of the 50 ms pad later it still sounds.
        pump (1000);
        EXPECT_GE (rack.getPadPlayPosition (0), 0.0);
    }
    click (transport.getTransportButton (MainComponent::AudioControls::stopButton));
    EXPECT_EQ (main->getStatusText(), "Stopped");
    EXPECT_EQ (rack.getPlayer().loopingPads(), 0);
    click (transport.getTransportButton (MainComponent::AudioControls::stopButton));
    EXPECT_EQ (main->getStatusText(), "Nothing to stop");
}
