/*
 * Drives the device panels of a whole main window and checks what reaches the clip, the session
 * settings and the audio output. The fixture selects one silent clip, "a"; the undo test then
 * moves one control per panel, presses the undo key and compares the stored value with the knob.
 * The limiter tests aim the dynamics panel at "bus:0", put loud noise on a pad and measure the
 * peak that comes out, by pulling the output stage by hand and through a real device callback.
 * Renders by hand keep one order: publish the bus settings, prepare the stage, trigger the pad,
 * pull blocks, release.
 */
#include "main/daemon-output.h"
#include "main/main-component-controls.h"
#include "main/main-window-test.h"
#include "window/devices/device-rig.h"

#include "app/settings-store.h"
#include "app/shared-audio.h"
#include "window/drums/edit-panel.h"

#include <cmath>
#include <functional>

namespace
{
using devicerig::toneClip;

// The device edits where the window is the point: its undo key, and the drums on a bus.
class DeviceEditsWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // When the base leaves main null, the early return below leaves edits null as well.
        MainWindowTest::SetUp();
        if (main == nullptr)
            return;
        // The list is filled before the table is told, and updateContent comes before selectRow,
        // because a JUCE list box ignores the selection of a row it does not yet count.
        auto& list = main->getClipList();
        list.add (toneClip ("a"));
        list.changed (false);
        list.setCurrentRow (0);
        main->getClipControls().getTable().updateContent();
        main->getClipControls().getTable().selectRow (0);
        edits = &main->getDeviceEditControls();
        edits->getDynamicsPanel().setSize (480, 140);
        edits->getCompPanel().setSize (480, 110);
        edits->getLimitPanel().setSize (480, 110);
        edits->getGlitchPanel().setSize (600, 160);
        edits->getFxPanel().setSize (600, 180);
        main->getDeviceControls().getEqPanel().setSize (600, 200);
        main->getDeviceControls().getDrivePanel().setSize (600, 200);
        // Runs last, once the clip is selected and the panels have their sizes.
        edits->reloadFollowingPanels();
    }

    // Looks the clip up again on each call, so a read after an undo sees what the list holds then.
    // The result is dereferenced unchecked: "a" must be in the list.
    const ClipRecord& clip() { return *main->getClipList().find ("a"); }

    MainComponent::DeviceEditControls* edits = nullptr;
};
} // namespace

// An undo rewrites the clip under the panels: every panel shows the restored value at once, so the
// next touch of any of its controls stores that value and not the undone one. The panels that edit
// a tool of their own (Vocoder, XY filter, Auto-Tune, Arp) keep what they hold through an undo of
// another panel's edit.
TEST_F (DeviceEditsWindowTest, UndoReloadsEveryPanelSoTheNextTouchKeepsTheRestoredValue)
{
    // One row per control. The controls are given as functions, not references, so that they are
    // fetched after prepare has chosen the EQ band or the glitch kind.
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        // moved is the control whose edit gets undone, nudged a neighbour on the same panel that
        // is touched afterwards. Rows with undoable false leave nudged empty, and calling it there
        // would throw.
        std::function<MidiMappable&()> moved, nudged;
        std::function<juce::String()> read; // what the target holds of the moved control
        // False for tools whose values are read from the session or from the panel's own state
        // instead of the clip; there the undo key must change nothing.
        bool undoable = true;
    };
    auto& e = *edits;
    auto& d = main->getDeviceControls();
    auto& editPanel = main->getDrumControls().getViews().getEditPanel();
    // Stored floats are compared as text with four decimals, so all rows can share one string
    // comparison.
    auto text = [] (float v) { return juce::String (v, 4); };
    // Each read has to name the field its moved control writes: the EQ row selects band 3 and
    // reads bands[3], the glitch row moves knob 1 and reads glitchB. A wrong pairing stops at the
    // ASSERT_NE in the loop.
    const Case cases[] = {
        {"EQ gain", [&] { d.getEqPanel().selectBand (3); },
         [&]() -> MidiMappable& { return d.getEqPanel().getGainKnob(); },
         [&]() -> MidiMappable& { return d.getEqPanel().getQKnob(); },
         [&] { return text (clip().devices.eq.bands[3].db); }},
        {"Color drive", [] {}, [&]() -> MidiMappable& { return d.getDrivePanel().getDriveKnob (0); },
         [&]() -> MidiMappable& { return d.getDrivePanel().getDriveKnob (1); },
         [&] { return text (clip().devices.drive.driveAmount); }},
        {"Dynamics threshold", [] {}, [&]() -> MidiMappable& { return e.getCompPanel().getKnob (0); },
         [&]() -> MidiMappable& { return e.getCompPanel().getKnob (1); },
         [&] { return text (clip().devices.comp.compThreshold); }},
        {"FX mix", [] {}, [&]() -> MidiMappable& { return e.getFxPanel().getMix(); },
         [&]() -> MidiMappable& { return e.getFxPanel().getA(); }, [&] { return text (clip().devices.fx.reverb.mix); }},
        {"Glitch dry/wet", [&] { e.getGlitchPanel().clickKind (1); },
         [&]() -> MidiMappable& { return e.getGlitchPanel().getKnob (1); },
         [&]() -> MidiMappable& { return e.getGlitchPanel().getKnob (0); },
         [&] { return text (clip().devices.glitch.glitchB); }},
        {"drum pad editor volume", [] {}, [&]() -> MidiMappable& { return editPanel.volume; },
         [&]() -> MidiMappable& { return editPanel.attack; }, [&] { return text (clip().editVolume); }},
        {"Vocoder mix", [] {}, [&]() -> MidiMappable& { return e.getVocoderPanel().getBar (0); }, nullptr,
         [&] { return sessionGetString ("vocoderMix") + "|" + text (e.getVocoderState().mix); }, false},
        {"XY filter", [] {}, [&]() -> MidiMappable& { return d.getXyFilterPanel().getKnob (0); }, nullptr,
         [&] { return sessionGetString ("xyFilter"); }, false},
        {"Auto-Tune", [] {}, [&]() -> MidiMappable& { return d.getAutoTunePanel().getKnob (0); }, nullptr,
         [&] { return sessionGetString ("autoTune"); }, false},
        {"Arp rate", [] {}, [&]() -> MidiMappable& { return d.getArpPanel().getKnob (1); }, nullptr,
         [&] { return juce::String (d.previewArpFor ("a").rate); }, false},
    };
    const auto ctrlZ = juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0);
    // One complete gesture. The test presses the undo key once and expects the old value, so the
    // three calls together must count as a single undo step.
    auto move = [] (MidiMappable& control, float to)
    {
        control.beginMidiChange();
        control.setMidiValue (to);
        control.endMidiChange();
    };
    // The rows share one window and one clip, and a nudge is not undone, so each row takes its own
    // values from before the move.
    for (const auto& c : cases)
    {
        c.prepare();
        // With an empty history the undo key can reach only the edits this row makes.
        main->getClipList().getHistory().clear();
        auto& moved = c.moved();
        const auto before = c.read();
        const auto shownBefore = moved.getMidiValue();
        // Jumps to the far side, at least 0.45 away: 0.2 goes to 0.95 and 0.7 to 0.05. The
        // assertion below confirms that the stored value changed, since otherwise the undo check
        // would pass without an undo.
        move (moved, shownBefore < 0.5f ? 0.95f : 0.05f);
        const auto after = c.read();
        const auto shownAfter = moved.getMidiValue();
        ASSERT_NE (after, before) << c.name;

        if (c.undoable)
        {
            ASSERT_TRUE (main->handleWindowKey (ctrlZ)) << c.name;
            EXPECT_EQ (c.read(), before) << c.name;
            EXPECT_NEAR (moved.getMidiValue(), shownBefore, 1e-4) << c.name << ": the panel shows the undone value";
            auto& nudged = c.nudged();
            // Moves by 0.1 towards the other half, 0.3 to 0.4 or 0.95 to 0.85, so the nudge stays
            // inside the 0 to 1 range.
            move (nudged, nudged.getMidiValue() < 0.5f ? nudged.getMidiValue() + 0.1f : nudged.getMidiValue() - 0.1f);
            // A panel still holding the undone value would store it along with the nudged one, and
            // this read would no longer equal before.
            EXPECT_EQ (c.read(), before) << c.name << ": the next touch wrote the undone value back";
        }
        else
        {
            // An undoable edit of another panel, taken back: this panel keeps its own.
            auto& eq = d.getEqPanel().getFreqKnob();
            // Moves by at least 0.3 either way (0.3 goes to 0.8, 0.6 to 0.2), so the undo key has
            // a real edit to take back.
            move (eq, eq.getMidiValue() < 0.5f ? 0.8f : 0.2f);
            ASSERT_TRUE (main->handleWindowKey (ctrlZ)) << c.name;
            // Compared with after, not before. The Vocoder row's text joins the session string and
            // the live state, so both copies have to survive.
            EXPECT_EQ (c.read(), after) << c.name;
            EXPECT_NEAR (moved.getMidiValue(), shownAfter, 1e-4) << c.name;
        }
    }
}

// Renders the same pad with the limiter off and on. The dry peak must exceed full scale, or a low
// wet peak would say nothing about the limiter.
TEST_F (DeviceEditsWindowTest, ADrumsBusLimiterHoldsTheCeiling)
{
    edits->setToolTarget (ChainDevice::dynamics, "bus:0");
    edits->getDynamicsPanel().clickLimit(); // threshold -3 dB, ceiling -0.3 dB
    ASSERT_TRUE (edits->busDevices (0).limiter.limitOn);

    // A pad far louder than full scale on the drums bus.
    ClipRecord loud = toneClip ("pad");
    juce::Random random (7);
    // Maps 0..1 to twice full scale: a random 0.75 becomes (1.5 - 1) * 2 = 1.0, and 0 becomes -2.
    for (int i = 0; i < loud.audio->getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            loud.audio->setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 2.0f);
    auto& rack = main->getDrumControls().getRack();
    rack.setPadSample (0, *loud.audio, 48000.0, "Loud", {});
    rack.refreshPlaybackCopies();

    auto& stage = main->getOutputStage();
    // Measures the peak over 12 blocks of 512, 6144 frames, which is longer than the pad's 4800.
    auto render = [&] (bool limited)
    {
        // A copy, so switching the limiter off for the dry render leaves the bus's own settings as
        // they were.
        auto settings = edits->busDevices (0);
        settings.limiter.limitOn = limited;
        stage.publishBusDevices (0, settings, true);
        stage.prepareToPlay (512, 48000.0);
        juce::AudioBuffer<float> block (2, 512);
        float peak = 0.0f;
        rack.triggerPad (0, 1.0f);
        for (int b = 0; b < 12; ++b)
        {
            // Cleared before each pull so that no peak can come from the previous block's samples.
            block.clear();
            juce::AudioSourceChannelInfo info (&block, 0, 512);
            stage.getNextAudioBlock (info);
            peak = juce::jmax (peak, block.getMagnitude (0, 512));
        }
        rack.stopPad (0);
        // Pulls 40 more blocks, about 427 ms, and ignores them, so the next render does not begin
        // on the tail of this one.
        for (int b = 0; b < 40; ++b)
        {
            block.clear();
            juce::AudioSourceChannelInfo info (&block, 0, 512);
            stage.getNextAudioBlock (info);
        }
        stage.releaseResources();
        return peak;
    };
    const float dry = render (false);
    const float wet = render (true);
    ASSERT_GT (dry, 1.0f);
    // The -0.3 dB ceiling is 10^(-0.3 / 20), about 0.966 of full scale. The lower bound after it
    // keeps silence from passing as limited.
    EXPECT_LE (wet, 0.966f);
    EXPECT_GT (wet, 0.5f);
}

// The same Drums limiter, played for real through the window's device callback into the test
// daemon's sink: what the callback handed the device holds the ceiling (its peak read by sox),
// and is the stage's offline render of the same pad, block for block.
TEST_F (DeviceEditsWindowTest, ADrumsBusLimiterHoldsTheCeilingOnTheDaemonsSink)
{
    // Missing tools or a missing default device skip the test, while a daemon that has its tools
    // and does not start fails it.
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
        GTEST_SKIP() << "missing " << missing;
    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    const auto name = daemon_output::useAlsaDefault (main->getDeviceManager());
    if (name.isEmpty())
        GTEST_SKIP() << "no ALSA default device";

    edits->setToolTarget (ChainDevice::dynamics, "bus:0");
    edits->getDynamicsPanel().clickLimit(); // threshold -3 dB, ceiling -0.3 dB
    ASSERT_TRUE (edits->busDevices (0).limiter.limitOn);
    // The peak limits below are worked out from this ceiling, so a changed default should stop
    // here first.
    ASSERT_FLOAT_EQ (edits->busDevices (0).limiter.limitThreshold, -3.0f);
    ASSERT_FLOAT_EQ (edits->busDevices (0).limiter.limitCeiling, -0.3f);

    // Half a second of noise at twice full scale on pad 1.
    juce::AudioBuffer<float> loud (2, 24000);
    juce::Random random (11);
    for (int i = 0; i < loud.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            loud.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 2.0f);
    auto& rack = main->getDrumControls().getRack();
    rack.setPadSample (0, loud, 48000.0, "Loud", {});
    rack.refreshPlaybackCopies();

    rig::LiveOutput live;
    // The trigger is handed over as a callable, so play decides when the pad starts. An error
    // fails the test; a device that did not pull in time only skips it.
    const auto played = daemon_output::play (*engine, name, live, 48000, [&] { rack.triggerPad (0, 1.0f); });
    ASSERT_TRUE (played.error.isEmpty()) << played.error;
    ASSERT_TRUE (live.neverWaited());
    if (!played.pulled)
        GTEST_SKIP() << "the device was too late to judge: " << live.describe();
    const auto& rendered = live.rendered();
    const float peak = rendered.getMagnitude (0, live.framesCollected());
    EXPECT_GT (peak, 0.5f); // the pad played
    EXPECT_LE (peak, 0.966f);

    // The stage offline, in the device's blocks, from the same state: the same pad, limited.
    auto& stage = main->getOutputStage();
    stage.publishBusDevices (0, edits->busDevices (0), true);
    // Uses the size of the device's first block, or 1024 when none was recorded, so the offline
    // render is cut the same way.
    const int block = live.blocks().empty() ? 1024 : live.blocks().front().frames;
    stage.prepareToPlay (block, 48000.0);
    juce::AudioBuffer<float> offline (2, block * 30);
    rack.triggerPad (0, 1.0f);
    for (int b = 0; b < 30; ++b)
    {
        // Each block renders into its own stretch, so with 1024 frames block 2 starts at 2048.
        // Only that region is cleared, which keeps the blocks already rendered.
        juce::AudioSourceChannelInfo info (&offline, b * block, block);
        info.clearActiveBufferRegion();
        stage.getNextAudioBlock (info);
    }
    stage.releaseResources();
    const auto match = rig::matchRendered (offline, 0, 24000, rendered, live.framesCollected());
    EXPECT_GT (match.correlation, 0.999) << match.describe();
    EXPECT_GT (match.worstWindow, 0.999) << match.describe();

    // Asked through a shell because command is a shell builtin; no output means no sox. The check
    // sits this late so that everything above has already been judged without it.
    juce::ChildProcess which;
    if (!which.start ("sh -c \"command -v sox\"") || which.readAllProcessOutput().trim().isEmpty())
        GTEST_SKIP() << "no sox to read the peak";
    // Cut to the collected frames, so the file sox reads holds nothing else.
    juce::AudioBuffer<float> heard (2, live.framesCollected());
    for (int ch = 0; ch < 2; ++ch)
        heard.copyFrom (ch, 0, rendered, ch, 0, live.framesCollected());
    const auto file = root.get().getChildFile ("drums-limited.wav");
    ASSERT_TRUE (rig::writeWavFile (file, heard, rig::PulseDaemon::sampleRate));
    juce::ChildProcess sox;
    // The stat effect writes its report to stderr, so that stream has to be captured too.
    ASSERT_TRUE (sox.start (juce::StringArray{"sox", file.getFullPathName(), "-n", "stat"},
                            juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto report = sox.readAllProcessOutput();
    // Starts below any real amplitude, so a report without the expected lines fails the check
    // after the loop. Both extremes count: 0.91 and -0.96 give 0.96.
    double most = -1.0;
    for (const auto& line : juce::StringArray::fromLines (report))
        if (line.startsWith ("Maximum amplitude") || line.startsWith ("Minimum amplitude"))
            most = std::max (most, std::abs (line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue()));
    ASSERT_GE (most, 0.0) << report;
    EXPECT_LE (most, 0.966) << report;
    EXPECT_GT (most, 0.5) << report;
}
