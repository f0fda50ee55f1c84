/*
 * Drives the device panels with made-up mouse events, direct clicks and MIDI-style knob changes,
 * then checks what each action leaves in the clip, the undo history, the bus racks, the settings
 * and the status text. An edit runs from the control through its panel to the target, which is the
 * selected clip or, after setToolTarget, a bus. Undo runs the other way: the list restores its
 * state and changed() brings the panels up to date. There is no window to lay the panels out, so
 * the fixture sizes them before a test sends gestures to their controls.
 */
#include "window/devices/device-rig.h"

#include "app/shared-audio.h"
#include "devices/mic-input.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Builds a left-button event for calling a component's mouse handlers directly. Both points are
// relative to c, and down is where the press began. The last argument, at != down, tells JUCE
// whether the mouse was dragged: with both points at (30, 20) it is false, so the event counts as
// a plain click.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, down, now, clicks, at != down);
}

// Press, drag in two steps (two stores), release: one gesture.
void gesture (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    c.mouseDown (mouseAt (c, from, from));
    // For a move of (40, -40) this step is 20 right and 20 up from the press, and the next one
    // covers the full distance. The press point stays the same in each event, so a handler that
    // measures from it sees the total movement.
    c.mouseDrag (mouseAt (c, (from + to) * 0.5f, from));
    c.mouseDrag (mouseAt (c, to, from));
    c.mouseUp (mouseAt (c, to, from));
}

using devicerig::toneClip;

// The device edits on an engine of their own, one selected clip "a", the panels at a size.
class DeviceEditsTest : public ::testing::Test
{
protected:
    // The clip is added, announced and selected before the panels are reloaded, so they load a
    // real clip and not the disabled defaults. The sizes matter because the gestures are worked
    // out from the controls' width and height, which are zero until a component is laid out.
    void SetUp() override
    {
        auto& list = rig.clips();
        list.add (toneClip ("a"));
        list.changed (false);
        list.setCurrentRow (0);
        edits = rig.edits.get();
        edits->getDynamicsPanel().setSize (480, 140);
        edits->getCompPanel().setSize (480, 110);
        edits->getLimitPanel().setSize (480, 110);
        edits->getGlitchPanel().setSize (600, 160);
        edits->getFxPanel().setSize (600, 180);
        rig.devices->getEqPanel().setSize (600, 200);
        rig.devices->getDrivePanel().setSize (600, 200);
        edits->reloadFollowingPanels();
    }

    // Finds the clip again on each call, so a read after an edit or an undo sees the current
    // record. The result is dereferenced unchecked: "a" must be in the list.
    const ClipRecord& clip() { return *rig.clips().find ("a"); }
    size_t undos() { return rig.clips().getHistory().undoCount(); }
    // undoStep restores the state and changed (true) announces it, and the tests expect the panels
    // to match only after both. A test that needs undoStep's result makes the two calls itself.
    void undo()
    {
        rig.clips().undoStep();
        rig.clips().changed (true);
    }
    const juce::String& statusText() const { return rig.statusText(); }

    devicerig::DeviceRig rig;
    // Borrowed from rig.edits, which owns the object; set in SetUp and valid until the rig lets it
    // go.
    DeviceEditControls* edits = nullptr;
};
} // namespace

TEST_F (DeviceEditsTest, EveryPanelGestureIsOneUndoRecord)
{
    // One row of the table below. The functions are called inside the loop, so the control is
    // fetched after prepare has changed the panel, and the value is read from the clip as it is at
    // that moment.
    struct Case
    {
        const char* name;
        std::function<void()> prepare; // a gesture of its own before the measured one
        std::function<juce::Component&()> control;
        std::function<float()> read; // the clip's value the gesture moves
    };
    auto& e = *edits;
    // The gate keeps its values in the clip's glitch block, which is why its threshold is read
    // from glitchA. The gate and glitch rows switch their device on first; that click falls
    // outside the measured count.
    const Case cases[] = {
        {"comp thresh", [] {}, [&]() -> juce::Component& { return e.getCompPanel().getKnob (0); },
         [&] { return clip().devices.comp.compThreshold; }},
        {"comp ratio", [] {}, [&]() -> juce::Component& { return e.getCompPanel().getKnob (1); },
         [&] { return clip().devices.comp.compRatio; }},
        {"limit ceiling", [] {}, [&]() -> juce::Component& { return e.getLimitPanel().getKnob (3); },
         [&] { return clip().devices.limiter.limitCeiling; }},
        {"gate threshold", [&] { e.getDynamicsPanel().clickGate(); },
         [&]() -> juce::Component& { return e.getDynamicsPanel().getGateKnob (0); },
         [&] { return clip().devices.glitch.glitchA; }},
        {"glitch dry/wet", [&] { e.getGlitchPanel().clickKind (1); },
         [&]() -> juce::Component& { return e.getGlitchPanel().getKnob (1); },
         [&] { return clip().devices.glitch.glitchB; }},
        {"stutter grid", [&] { e.getGlitchPanel().clickKind (1); },
         [&]() -> juce::Component& { return e.getGlitchPanel().getGrid(); },
         [&] { return (float)clip().devices.glitch.glitchSteps; }},
        {"fx dry/wet", [] {}, [&]() -> juce::Component& { return e.getFxPanel().getMix(); },
         [&] { return clip().devices.fx.reverb.mix; }},
        // The first half's panels, through the same gesture.
        {"eq freq", [] {}, [&]() -> juce::Component& { return (*rig.devices).getEqPanel().getFreqKnob(); },
         [&]
         {
             // Adding up the frequencies of all bands spares the row from knowing which band the
             // knob drives: moving one band changes the sum, and undoing it gives the same sum
             // again.
             float sum = 0.0f;
             for (const auto& band : clip().devices.eq.bands)
                 sum += band.hz;
             return sum;
         }},
        {"drive amount", [] {}, [&]() -> juce::Component& { return (*rig.devices).getDrivePanel().getDriveKnob (0); },
         [&] { return clip().devices.drive.driveAmount; }},
    };
    for (const auto& c : cases)
    {
        c.prepare();
        // The value and the record count are taken after prepare, so the checks below measure the
        // gesture alone.
        const auto before = c.read();
        const auto records = undos();
        auto& control = c.control();
        ASSERT_TRUE (control.isEnabled()) << c.name;
        ASSERT_GT (control.getWidth(), 50) << c.name;
        // On a control 100 wide and 60 high the press is at (30, 30) and the gesture ends at (70,
        // -10). Moving right and up together gives horizontal and vertical controls alike
        // something to follow.
        const juce::Point<float> from{control.getWidth() * 0.3f, control.getHeight() * 0.5f};
        gesture (control, from, from + juce::Point<float> (40.0f, -40.0f));
        EXPECT_NE (c.read(), before) << c.name;
        EXPECT_EQ (undos(), records + 1) << c.name;
        // An edit still pending here would mean that the mouse release had not closed the gesture.
        EXPECT_FALSE (rig.clips().getHistory().isEditPending()) << c.name;
        // Takes back the measured gesture only; what prepare did stays in the clip for the rows
        // that follow.
        undo();
        // The comparison is exact on purpose: undo must bring back the stored value itself, not
        // one computed again from the knob.
        EXPECT_EQ (c.read(), before) << c.name;
    }
}

TEST_F (DeviceEditsTest, ClipSentencesAndLoads)
{
    auto& dyn = edits->getDynamicsPanel();
    dyn.clickComp();
    EXPECT_TRUE (clip().devices.comp.compOn);
    EXPECT_EQ (statusText(), "Compressor at -18.00 dB, 4.00:1.");
    dyn.clickLimit();
    EXPECT_EQ (statusText(), "Limiter at -3.00 dB.");
    dyn.clickGate();
    EXPECT_EQ (statusText(), "Gate on.");
    // The gate is kind 4 of the glitch block. Switching it off has to set the kind back to 0 as
    // well as clear glitchOn, as checked below.
    EXPECT_EQ (clip().devices.glitch.glitchKind, 4);
    // The gate and the glitch share the block: the Glitch panel shows it off.
    EXPECT_FALSE (edits->getGlitchPanel().isOn());
    dyn.clickGate();
    EXPECT_EQ (statusText(), "Gate off.");
    EXPECT_EQ (clip().devices.glitch.glitchKind, 0);
    EXPECT_FALSE (clip().devices.glitch.glitchOn);

    edits->getGlitchPanel().clickKind (3);
    EXPECT_EQ (statusText(), "Crush, Classic.");
    edits->getFxPanel().selectEffect (1);
    EXPECT_EQ (statusText(), "Room reverb.");

    // A clip still capturing loads as the disabled defaults.
    rig.clips().update (
        "a", [] (ClipRecord& c) { c.state = ClipState::capturing; }, ClipList::Change::state);
    edits->reloadFollowingPanels();
    EXPECT_FALSE (edits->getCompPanel().isPartEnabled());
    EXPECT_FALSE (edits->getGlitchPanel().getPowerButton().isEnabled());
    const auto records = undos();
    // The click is made although the panel's parts are disabled; an unchanged record count shows
    // that the edit was refused.
    dyn.clickComp();
    EXPECT_EQ (undos(), records);
}

TEST_F (DeviceEditsTest, ABusTargetPublishesAndSavesItsRack)
{
    edits->setToolTarget (ChainDevice::dynamics, "bus:0");
    EXPECT_EQ (edits->getDynamicsPanel().getChooser().text, "Drums");
    EXPECT_TRUE (edits->getDynamicsPanel().getChooser().lit);
    EXPECT_TRUE (edits->getLimitPanel().isPartEnabled());
    // Counted after the target is set. A bus edit goes to the rack and its settings key, so it
    // must add no undo record and leave the selected clip's limiter off.
    const auto records = undos();
    edits->getDynamicsPanel().clickLimit();
    EXPECT_TRUE (edits->busDevices (0).limiter.limitOn);
    EXPECT_FLOAT_EQ (edits->busDevices (0).limiter.limitThreshold, -3.0f);
    EXPECT_FLOAT_EQ (edits->busDevices (0).limiter.limitCeiling, -0.3f);
    EXPECT_TRUE ((*rig.devices).getBusRacks().rack (0).limiter.limitOn); // one copy of the chain
    EXPECT_EQ (statusText(), "Limiter on Drums.");
    EXPECT_EQ (undos(), records);
    EXPECT_TRUE (rig.settings.getString ("rack0").isNotEmpty());
    EXPECT_EQ (rig.settings.getString ("routeDyn"), "bus:0");
    EXPECT_FALSE (clip().devices.limiter.limitOn);

    edits->setToolTarget (ChainDevice::glitch, "bus:3");
    edits->getGlitchPanel().clickKind (3);
    EXPECT_EQ (statusText(), "Crush on Piano roll.");
    edits->getGlitchPanel().clickPower();
    EXPECT_EQ (statusText(), "Glitch off on Piano roll.");
}

TEST_F (DeviceEditsTest, VocoderStoresItsKeysAndStatus)
{
    auto& panel = edits->getVocoderPanel();
    panel.clickInput (4);
    EXPECT_EQ (statusText(), "The sequencer speaks through the Sampler. Play Sampler keys for the pitch.");
    EXPECT_EQ (rig.settings.getString ("vocoderRoute"), "seq");
    EXPECT_TRUE (rig.settings.getBool ("vocoderOn"));
    // The setting keeps the bar's own 0.75, while the state holds the formant on a scale around
    // zero: 2 * 0.75 - 1 = 0.5.
    panel.getBar (4).setValue (0.75, true); // formant 0.5
    EXPECT_NEAR (rig.settings.getNumberInRange ("vocoderFormant", 0.0, 0.0, 1.0), 0.75, 1e-6);
    EXPECT_NEAR (edits->getVocoderState().formant, 0.5f, 1e-6);
    // A second click on the input already in use switches the vocoder off.
    panel.clickInput (4);
    EXPECT_EQ (statusText(), "Vocoder off.");
    EXPECT_EQ (rig.settings.getString ("vocoderRoute"), "seq"); // the last input stays

    // Mic with no microphone chosen: the refusal, and the device untouched.
    panel.clickInput (1);
    EXPECT_EQ (statusText(), MicChoice::refusal);
}

// Note-synced delay times follow the one tempo.
TEST_F (DeviceEditsTest, TheFxPanelFollowsTheTempo)
{
    auto& fx = edits->getFxPanel();
    // The two calls differ in their second argument, and the panel has to follow the tempo with
    // either.
    rig.engine.getTempoModel().setTempo (93.0, false);
    EXPECT_DOUBLE_EQ (fx.getTempo(), 93.0);
    rig.engine.getTempoModel().setTempo (140.0, true);
    EXPECT_DOUBLE_EQ (fx.getTempo(), 140.0);
}

// An arpeggio change on a clip is one undo step on that clip, after an older edit of another:
// Ctrl+Z puts the octaves back and names that clip, which stays selected; redo brings the
// change again.
TEST_F (DeviceEditsTest, AnArpChangeOnAClipUndoesOnThatClip)
{
    auto& list = rig.clips();
    list.add (toneClip ("b"));
    list.changed (false);
    list.setCurrentRow (1); // an edit on another clip first
    edits->reloadFollowingPanels();
    edits->getDynamicsPanel().clickComp();
    ASSERT_TRUE (list.find ("b")->devices.comp.compOn);
    list.setCurrentRow (0);
    edits->reloadFollowingPanels();

    auto& arp = rig.devices->getArpPanel();
    arp.setSize (600, ArpPanel::minimumHeight);
    auto& racks = rig.devices->getBusRacks();
    // Arpeggios are looked up in the bus racks by clip id, not in the clip record. A clip without
    // an entry counts as having the default octaves, and the lookup is repeated on each call
    // because an edit or an undo may change the entry.
    auto octavesOfA = [&racks]
    {
        const auto* entry = racks.findClipArp ("a");
        return entry != nullptr ? entry->octaves : ClipArpSettings{}.octaves;
    };
    ASSERT_EQ (octavesOfA(), 2);
    const auto records = undos();
    auto& octaves = arp.getKnob (2);
    octaves.beginMidiChange();
    // The knob's 0 to 1 spans the octaves 1 to 4, so 2/3 gives 1 + 3 * 2/3 = 3. The begin and end
    // calls around it make the change one record.
    octaves.setMidiValue (2.0f / 3.0f); // 1..4: three octaves
    octaves.endMidiChange();
    ASSERT_EQ (octavesOfA(), 3);
    EXPECT_EQ (undos(), records + 1);

    // Called directly and not through undo(), because the returned status is checked. The
    // compressor edit on "b" is the older record, so this step must not reach it.
    const auto undone = list.undoStep();
    list.changed (true);
    EXPECT_EQ (undone.status, "Undid the change to Tone a.");
    EXPECT_EQ (octavesOfA(), 2);
    EXPECT_EQ (list.getCurrentId(), "a");
    EXPECT_EQ (arp.getSettings().octaves, 2) << "the panel shows the clip as it is now";
    EXPECT_TRUE (list.find ("b")->devices.comp.compOn) << "the other clip's edit stays";

    const auto redone = list.redoStep();
    list.changed (true);
    EXPECT_EQ (redone.status, "Redid the change to Tone a.");
    EXPECT_EQ (octavesOfA(), 3);
    EXPECT_EQ (arp.getSettings().octaves, 3);
}

// After an undo the EQ's knobs show the band that is lit: the band the user was editing when it
// is still on, else the first band on, not band 1 beside a lit band 4.
TEST_F (DeviceEditsTest, AfterAnUndoTheEqShowsTheBandThatIsLit)
{
    auto& eq = rig.devices->getEqPanel();
    // Selecting a band that is off also switches it on, which is the first undo record; the gain
    // gesture makes the second. The two undo() calls below take them back in reverse order.
    eq.selectBand (3); // band 4 on and shown, as its button does
    ASSERT_EQ (eq.getSelectedBand(), 3);
    ASSERT_TRUE (clip().devices.eq.bands[3].on);
    auto& gain = eq.getGainKnob();
    gesture (gain, {gain.getWidth() * 0.5f, gain.getHeight() * 0.5f},
             {gain.getWidth() * 0.5f, gain.getHeight() * 0.5f - 40.0f});
    const float raised = clip().devices.eq.bands[3].db;
    // The gain must have risen clearly, or the later check that undo lowered it would mean little.
    ASSERT_GT (raised, 0.5f);

    undo(); // the gain comes back down, band 4 stays on
    EXPECT_TRUE (eq.getBand (3).on);
    EXPECT_EQ (eq.getSelectedBand(), 3);
    // The knob's 0 to 1 covers -12 to 12 dB: 0.5 is 0 dB, and 0.75 is (1.5 - 1) * 12 = 6 dB. This
    // compares what the knob shows with what the clip holds.
    EXPECT_NEAR ((2.0f * gain.getValue() - 1.0f) * 12.0f, clip().devices.eq.bands[3].db, 0.05f);
    EXPECT_LT (clip().devices.eq.bands[3].db, raised);

    undo(); // band 4 off again: no band is lit, the knobs show band 1
    EXPECT_FALSE (eq.anyBandOn());
    EXPECT_EQ (eq.getSelectedBand(), 0);
}
