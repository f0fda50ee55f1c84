/*
 * Drives a knob and a target menu directly: mouse events, MIDI values and a settable clock go in,
 * and the tests read back the value, the text and the gesture callbacks. Where gestures are
 * counted, the recorder is attached after the range is set, so the setup is left out of the
 * counts. The chooser test builds the list of choices first, then puts it on a chip and feeds that
 * chip menu results.
 */
#include "device-test-helpers.h"
#include "window/devices/comp-knob.h"
#include "window/devices/target-chooser.h"

#include <gtest/gtest.h>

#include <vector>

using devtest::mouse;

namespace
{
struct Gestures
{
    // The callbacks hold this, so the recorder must stay where it was built for as long as the
    // knob can call it; a copy would receive nothing.
    explicit Gestures (CompKnob& knob)
    {
        knob.onValueChange = [this] (float v) { values.push_back (v); };
        knob.onDragStart = [this] { ++starts; };
        knob.onDragEnd = [this] { ++ends; };
    }
    std::vector<float> values;
    int starts = 0, ends = 0;
};

struct FakeClock
{
    juce::uint32 t = 1000;
    void attach (CompKnob& knob)
    {
        knob.clock = [this] { return t; };
    }
};
} // namespace

TEST (CompKnob, RangeSnapAndTinyChanges)
{
    CompKnob knob;
    // Bad arguments are repaired in setRange: the maximum 1 rises to the minimum 5, the interval 0
    // becomes 0.1, and the default 9 is clamped to 5.
    knob.setRange (5.0f, 1.0f, 0.0f, 9.0f);
    EXPECT_EQ (knob.getMinimum(), 5.0f);
    EXPECT_EQ (knob.getMaximum(), 5.0f);
    EXPECT_FLOAT_EQ (knob.getInterval(), 0.1f);
    EXPECT_EQ (knob.getDoubleClickValue(), 5.0f);
    EXPECT_EQ (knob.getValue(), 5.0f);

    CompKnob thresh;
    thresh.setRange (-24.0f, 0.0f, 0.1f, -3.0f);
    Gestures g (thresh);
    thresh.setSnap (0.01f);
    thresh.setValue (-3.004f, true);
    EXPECT_NEAR (thresh.getValue(), -3.0f, 1e-5);
    thresh.setValue (-3.00004f, true); // within 0.00005
    EXPECT_EQ (g.values.size(), 1u);
    // With snap 0 the value is kept as given: -3.004 stays, although the range's interval is 0.1.
    thresh.setSnap (0.0f);
    thresh.setValue (-3.004f, false);
    EXPECT_NEAR (thresh.getValue(), -3.004f, 1e-5);
    EXPECT_EQ (g.values.size(), 1u); // a load never notifies
    thresh.setSnap (-1.0f);
    EXPECT_EQ (thresh.getSnap(), 0.0f);
}

TEST (CompKnob, ContinuousDragCoversTheRangeIn150Pixels)
{
    CompKnob knob;
    knob.setBounds (0, 0, 60, 70);
    knob.setRange (-24.0f, 0.0f, 0.1f, -3.0f);
    knob.setValue (-18.0f, false);
    Gestures g (knob);
    // 75 px up is half of 150, so half of the 24 span: -18 + 12 = -6.
    devtest::drag (knob, {30, 30}, {30, -45});
    EXPECT_NEAR (knob.getValue(), -6.0f, 1e-4);
    EXPECT_EQ (g.starts, 1);
    EXPECT_EQ (g.ends, 1);

    devtest::drag (knob, {30, 30}, {30, 330});
    EXPECT_EQ (knob.getValue(), -24.0f);

    // A plain click changes nothing, but is a gesture.
    const auto before = g.values.size();
    devtest::click (knob);
    EXPECT_EQ (g.values.size(), before);
    EXPECT_EQ (g.starts, 3);
    EXPECT_EQ (g.ends, 3);
}

TEST (CompKnob, DoubleClicksPairedOrSlow)
{
    struct Case
    {
        juce::uint32 gap;
        bool resets;
    };
    // Only the clock moves between the two clicks: 300 ms pairs them and resets 0.2 to the default
    // 0.7, 500 ms leaves two single clicks.
    for (const auto c : {Case{300, true}, Case{500, false}})
    {
        CompKnob knob;
        FakeClock clock;
        clock.attach (knob);
        knob.setBounds (0, 0, 60, 70);
        knob.setRange (0.0f, 1.0f, 0.01f, 0.7f);
        knob.setValue (0.2f, false);
        Gestures g (knob);
        devtest::click (knob);
        clock.t += c.gap;
        devtest::click (knob);
        EXPECT_EQ (knob.getValue() == 0.7f, c.resets) << c.gap;
        EXPECT_EQ (g.starts, g.ends);
    }

    // A paired double-click resets at the press and is one gesture of its own.
    CompKnob knob;
    knob.setBounds (0, 0, 60, 70);
    knob.setRange (0.0f, 1.0f, 0.01f, 0.7f);
    Gestures g (knob);
    knob.mouseDown (mouse (knob, {10, 10}, {10, 10}, 2));
    EXPECT_FLOAT_EQ (knob.getValue(), 0.7f);
    EXPECT_EQ (g.ends, 1);
    // The gesture ended at the press, so this 110 px drag must not move the value and the release
    // must not report a second end.
    knob.mouseDrag (mouse (knob, {10, -100}, {10, 10}, 2));
    knob.mouseUp (mouse (knob, {10, -100}, {10, 10}, 2));
    EXPECT_FLOAT_EQ (knob.getValue(), 0.7f);
    EXPECT_EQ (g.starts, 1);
    EXPECT_EQ (g.ends, 1);
}

TEST (CompKnob, SteppedClickWrapsOnlyUnder128Positions)
{
    struct Case
    {
        float maximum, start, expected;
    };
    // 0 to 3 has 4 positions, so a click at 3 wraps to 0; 0 to 200 has 201, so a click at the top
    // stays there.
    for (const auto c : {Case{3.0f, 3.0f, 0.0f}, Case{200.0f, 200.0f, 200.0f}, Case{3.0f, 1.0f, 2.0f}})
    {
        CompKnob knob;
        knob.setBounds (0, 0, 60, 70);
        knob.setRange (0.0f, c.maximum, 1.0f, 0.0f);
        knob.setStepped();
        knob.setValue (c.start, false);
        devtest::click (knob);
        EXPECT_EQ (knob.getValue(), c.expected) << c.maximum;
    }

    CompKnob knob;
    knob.setBounds (0, 0, 60, 70);
    knob.setRange (0.0f, 10.0f, 1.0f, 0.0f);
    knob.setStepped();
    knob.setValue (2.0f, false);
    devtest::drag (knob, {30, 40}, {30, 7}); // 33 px up: two steps, no click step
    EXPECT_EQ (knob.getValue(), 4.0f);
}

TEST (CompKnob, MidiChangeIsAGesture)
{
    CompKnob knob;
    knob.setRange (-12.0f, 12.0f, 0.1f, 0.0f);
    knob.setValue (6.0f, false);
    Gestures g (knob);
    // (6 + 12) / 24 = 0.75, and the other way 0.25 gives -12 + 6 = -6.
    EXPECT_FLOAT_EQ (knob.getMidiValue(), 0.75f);
    knob.beginMidiChange();
    knob.setMidiValue (1.5f);
    knob.setMidiValue (0.25f);
    knob.endMidiChange();
    EXPECT_FLOAT_EQ (knob.getValue(), -6.0f);
    EXPECT_EQ (g.starts, 1);
    EXPECT_EQ (g.ends, 1);
    EXPECT_EQ (g.values.size(), 2u);

    // A range of zero width has no proportion to compute, so it reads as 0, and setting it leaves
    // the value at 2.
    CompKnob flat;
    flat.setRange (2.0f, 2.0f, 0.1f, 2.0f);
    flat.setValue (2.0f, false);
    EXPECT_EQ (flat.getMidiValue(), 0.0f);
    flat.setMidiValue (0.8f);
    EXPECT_EQ (flat.getValue(), 2.0f);
}

TEST (CompKnob, DialAndBipolarDrawing)
{
    CompKnob knob;
    knob.setSize (60, 35);
    EXPECT_TRUE (knob.getDialArea().isEmpty());
    knob.setSize (60, 36);
    EXPECT_EQ (knob.getDialArea().getWidth(), 8);
    knob.setSize (60, 80);
    EXPECT_EQ (knob.getDialArea().getWidth(), 32);

    knob.setRange (-12.0f, 12.0f, 0.1f, 0.0f);
    EXPECT_TRUE (knob.isBipolar());
    // Zero has to lie inside the range; touching it at one end is not enough, even with a default
    // of 0.
    knob.setRange (-24.0f, 0.0f, 0.1f, 0.0f);
    EXPECT_FALSE (knob.isBipolar());
    knob.setRange (1.0f, 20.0f, 0.1f, 4.0f);
    EXPECT_FALSE (knob.isBipolar());

    EXPECT_EQ (knob.getValueText(), juce::String (knob.getValue(), 2));
    // The 1.0 shows that setRange left the value at the minimum rather than moving it to the
    // default 4.
    knob.textFromValue = [] (float v) { return juce::String (v, 1) + ":1"; };
    EXPECT_EQ (knob.getValueText(), "1.0:1");
}

TEST (TargetChooser, MenuShowsSixBusesAfterASeparator)
{
    const auto none = makeTargetChoices (-1, {});
    ASSERT_EQ (none.values.size(), 8);
    EXPECT_EQ (none.values.joinIntoString (","), "follow,|,bus:0,bus:1,bus:3,bus:4,bus:5,bus:6");
    EXPECT_EQ (none.labels.joinIntoString (","), "Selected clip,|,Drums,Seq,Piano roll,Sampler,Looper,Vocoder");
    EXPECT_EQ (none.shown, "Clip");
    EXPECT_EQ (none.current, "follow");
    EXPECT_FALSE (none.pinned);

    const auto kick = makeTargetChoices (-1, "Kick");
    EXPECT_EQ (kick.labels[0], "Selected clip: Kick");
    EXPECT_EQ (kick.shown, "Kick");

    const auto looper = makeTargetChoices (5, "Kick");
    EXPECT_EQ (looper.shown, "Looper");
    EXPECT_EQ (looper.current, "bus:5");
    EXPECT_TRUE (looper.pinned);

    // Bus 2 has a name but is not offered in the menu, so the current key matches no entry.
    const auto synth = makeTargetChoices (2, {});
    EXPECT_EQ (synth.shown, "Synth");
    EXPECT_FALSE (synth.values.contains (synth.current)); // nothing ticked

    ClipChip chip;
    applyTargetChoices (chip, looper);
    EXPECT_TRUE (chip.lit);
    EXPECT_EQ (chip.text, "Looper");
    juce::String picked;
    chip.onPick = [&] (const juce::String& key) { picked = key; };
    // Menu results count from 1: 2 is the "|" at index 1 and is ignored, 8 is the key at index 7.
    chip.handleMenuResult (2); // the separator
    EXPECT_TRUE (picked.isEmpty());
    chip.handleMenuResult (8);
    EXPECT_EQ (picked, "bus:6");
}
