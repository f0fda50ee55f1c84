/*
 * Drives the knob controls and a few small widgets directly, without a window: values, MIDI calls
 * and synthetic mouse events go in, and callbacks, state and rendered pixels are checked. Most
 * knob tests follow one pattern: set up a knob quietly, attach a recorder to its callbacks, act,
 * then compare the value with what was reported. Drag tests keep the order press, drag, release,
 * because a drag is measured from the point and value at the press. The drawing tests compare
 * single pixels or small areas with fixed colours, within a tolerance.
 */
#include "ui-test-helpers.h"
#include "ui/arc-knob.h"
#include "ui/knob-hand.h"
#include "ui/live-ticker.h"
#include "ui/record-dot.h"
#include "ui/tool-knob.h"

using uitest::mouse;

namespace
{
// Takes over the three callbacks of a knob and logs what they report. The callbacks capture this
// object's address, so it must not be copied or moved while the knob can still fire. Attaching it
// after the set-up keeps set-up changes out of the log.
struct Recorder
{
    explicit Recorder (ToolKnob& knob)
    {
        knob.onChange = [this] (float v) { changes.push_back (v); };
        knob.onPress = [this] { ++presses; };
        knob.onRelease = [this] { ++releases; };
    }

    std::vector<float> changes;
    int presses = 0, releases = 0;
};

// The left button has to be included, since these modifiers replace the plain left-button ones in
// a drag event.
const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
} // namespace

TEST (ToolKnob, RangeIsKeptValid)
{
    ToolKnob knob;
    EXPECT_EQ (knob.getMinimum(), 0.0f);
    EXPECT_EQ (knob.getMaximum(), 1.0f);

    // An empty range is widened: with minimum and maximum both 5, the maximum becomes 5 + 0.0001.
    // The default of 9 is then clamped to that new maximum, and the current value, 0 until now, is
    // pulled into the range.
    knob.setRange (5.0f, 5.0f, 9.0f, 0.0f);
    EXPECT_FLOAT_EQ (knob.getMaximum(), 5.0001f);
    EXPECT_FLOAT_EQ (knob.getDefaultValue(), 5.0001f);
    EXPECT_GE (knob.getValue(), 5.0f);
    EXPECT_LE (knob.getValue(), 5.0001f);

    Recorder r (knob);
    // The default of -3 lies below the new minimum and is clamped to 0.
    knob.setRange (0.0f, 10.0f, -3.0f, 0.0f);
    EXPECT_EQ (knob.getDefaultValue(), 0.0f);
    EXPECT_TRUE (r.changes.empty()); // clamping on a range change never notifies
}

TEST (ToolKnob, SetValueSnapsClampsAndNotifiesOnRealChanges)
{
    struct Case
    {
        float min, max, step, start, input;
        bool notify;
        float expected;
        bool called;
    };
    // A step of 0 turns snapping off. With step 0.25, 0.3 is 1.2 steps and goes to 0.25, while 0.4
    // is 1.6 steps and goes to 0.5. The callback depends on the value after snapping and clamping,
    // so an input that lands on the current value stays silent.
    const Case cases[] = {
        {0.0f, 1.0f, 0.25f, 0.0f, 0.3f, true, 0.25f, true},
        {0.0f, 1.0f, 0.25f, 0.25f, 0.3f, true, 0.25f, false}, // same value after snapping
        {0.0f, 1.0f, 0.25f, 0.0f, 0.4f, true, 0.5f, true},
        {0.0f, 1.0f, 0.0f, 0.0f, 1.7f, true, 1.0f, true},
        {0.0f, 1.0f, 0.0f, 0.5f, -3.0f, true, 0.0f, true},
        {0.0f, 1.0f, 0.0f, 0.5f, 0.500005f, true, 0.5f, false}, // within 0.00001
        {0.0f, 1.0f, 0.0f, 0.0f, 0.7f, false, 0.7f, false},
        {-12.0f, 12.0f, 1.0f, 0.0f, 3.4f, true, 3.0f, true},
        {20.0f, 300.0f, 0.5f, 20.0f, 120.2f, true, 120.0f, true},
    };

    for (const auto& c : cases)
    {
        ToolKnob knob;
        knob.setRange (c.min, c.max, c.min, c.step);
        // Set without notifying and before the recorder is attached, so the log holds nothing but
        // the effect of the call under test.
        knob.setValue (c.start, false);
        Recorder r (knob);
        knob.setValue (c.input, c.notify);
        EXPECT_FLOAT_EQ (knob.getValue(), c.expected) << c.input;
        EXPECT_EQ (r.changes.size(), c.called ? 1u : 0u) << c.input;
        if (c.called && !r.changes.empty())
        {
            EXPECT_FLOAT_EQ (r.changes[0], c.expected);
        }
    }
}

TEST (ToolKnob, MidiCallsActLikeTheMouse)
{
    ToolKnob knob;
    knob.setRange (0.0f, 1.0f, 0.0f, 0.25f);
    Recorder r (knob);

    knob.beginMidiChange();
    EXPECT_EQ (r.presses, 1);
    // MIDI positions run from 0 to 1 and pass through the same snapping and clamping as other
    // values: 0.3 lands on 0.25, and repeating it is no change. Together with the clamped 1.7 and
    // -3.0 below, that makes three reported changes from four calls.
    knob.setMidiValue (0.3f);
    ASSERT_EQ (r.changes.size(), 1u);
    EXPECT_FLOAT_EQ (r.changes[0], 0.25f);
    knob.setMidiValue (0.3f);
    EXPECT_EQ (r.changes.size(), 1u);
    EXPECT_FLOAT_EQ (knob.getMidiValue(), 0.25f);

    knob.setMidiValue (1.7f);
    EXPECT_FLOAT_EQ (knob.getValue(), 1.0f);
    knob.setMidiValue (-3.0f);
    EXPECT_FLOAT_EQ (knob.getValue(), 0.0f);
    EXPECT_EQ (r.changes.size(), 3u);

    knob.endMidiChange();
    EXPECT_EQ (r.releases, 1);

    ToolKnob wide;
    wide.setRange (-24.0f, 24.0f, 0.0f, 0.0f);
    wide.setValue (12.0f, false);
    // The position is the share of the range: (12 + 24) / 48 = 0.75. In the other direction, 0.25
    // * 48 - 24 = -12.
    EXPECT_FLOAT_EQ (wide.getMidiValue(), 0.75f);
    wide.setMidiValue (0.25f);
    EXPECT_FLOAT_EQ (wide.getValue(), -12.0f);

    // Without callbacks nothing breaks.
    ToolKnob bare;
    bare.beginMidiChange();
    bare.setMidiValue (0.5f);
    bare.endMidiChange();
    EXPECT_FLOAT_EQ (bare.getValue(), 0.5f);
}

TEST (ToolKnob, MidiMapReachesItThroughTheInterface)
{
    // The MIDI map holds plain components and casts them to the interface.
    ToolKnob knob;
    knob.setRange (0.0f, 10.0f, 0.0f, 1.0f);
    Recorder r (knob);
    juce::Component* control = &knob;
    auto* mappable = dynamic_cast<MidiMappable*> (control);
    ASSERT_NE (mappable, nullptr);

    mappable->beginMidiChange();
    // Scaled to 0..10 with step 1, these become 1, 1.2, 5, 5 and 9.6, which snap to 1, 1, 5, 5 and
    // 10. The two repeats are not reported, so three changes remain.
    for (float p : {0.1f, 0.12f, 0.5f, 0.5f, 0.96f})
        mappable->setMidiValue (p);
    mappable->endMidiChange();

    EXPECT_EQ (r.presses, 1);
    EXPECT_EQ (r.releases, 1);
    EXPECT_EQ (r.changes, (std::vector<float>{1.0f, 5.0f, 10.0f}));
    EXPECT_FLOAT_EQ (mappable->getMidiValue(), 1.0f);
}

TEST (ToolKnob, DragSweepsTheRange)
{
    // dy is in pixels, and negative means up. The knob starts at 0 with the range 0..1, so the
    // expected value is the upward distance divided by 150, or by 600 with Shift, and then
    // clamped.
    struct Case
    {
        float dy;
        bool shift;
        float expected;
        bool dragged;
    };
    const Case cases[] = {
        {-150.0f, false, 1.0f, true},                                               // 150 px up: the whole range
        {-75.0f, false, 0.5f, true},          {-600.0f, true, 1.0f, true},          // 600 px with Shift
        {-150.0f, true, 0.25f, true},         {-300.0f, false, 1.0f, true},         // clamped
        {1.0f, false, 0.0f, false},                                                 // from 0, down is clamped
        {-1.0f, false, 1.0f / 150.0f, false}, {-1.4f, false, 1.0f / 150.0f, false}, // rounded to whole pixels
    };

    for (const auto& c : cases)
    {
        ToolKnob knob;
        knob.setSize (60, 60);
        Recorder r (knob);
        const juce::Point<float> down (30.0f, 30.0f);
        knob.mouseDown (mouse (knob, down, down));
        EXPECT_EQ (r.presses, 1);
        knob.mouseDrag (mouse (knob, down.translated (0.0f, c.dy), down,
                               c.shift ? shift : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, true));
        EXPECT_NEAR (knob.getValue(), c.expected, 1.0e-5f) << c.dy << " shift " << c.shift;
        // Being dragged is separate from the value changing: a move of one pixel already alters
        // the value but does not yet count as a drag.
        EXPECT_EQ (knob.isDragged(), c.dragged) << c.dy;
        // A downward move from 0 is clamped back to 0, so nothing changed and nothing is reported.
        EXPECT_EQ (r.changes.size(), c.expected > 0.0f ? 1u : 0u) << c.dy;

        knob.mouseUp (mouse (knob, down.translated (0.0f, c.dy), down));
        EXPECT_EQ (r.releases, 1);
        EXPECT_FALSE (knob.isDragged());
    }
}

TEST (ToolKnob, DragDownLowersFromTheStartValue)
{
    ToolKnob knob;
    knob.setSize (60, 60);
    knob.setRange (0.0f, 2.0f, 0.0f, 0.0f);
    knob.setValue (1.0f, false);
    Recorder r (knob);
    const juce::Point<float> down (30.0f, 30.0f);
    knob.mouseDown (mouse (knob, down, down));
    knob.mouseDrag (
        mouse (knob, {30.0f, 31.0f}, down, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, true));
    // The range spans 2, so one pixel is worth 2 / 150, about 0.0133.
    EXPECT_NEAR (knob.getValue(), 1.0f - 2.0f / 150.0f, 1.0e-5f);
    EXPECT_FALSE (knob.isDragged());
    knob.mouseDrag (
        mouse (knob, {30.0f, 60.0f}, down, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, true));
    // The distance counts from the press, not from the previous event: 30 pixels down from the
    // start value 1.0 is 1.0 - 0.4 = 0.6. Adding up event by event would give the same here, but
    // rounding each small move could let the value drift.
    EXPECT_NEAR (knob.getValue(), 1.0f - 2.0f * 30.0f / 150.0f, 1.0e-5f);
    EXPECT_TRUE (knob.isDragged());
    // The same position again is no real change.
    knob.mouseDrag (
        mouse (knob, {30.0f, 60.0f}, down, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, true));
    EXPECT_EQ (r.changes.size(), 2u);
}

TEST (ToolKnob, DoubleClickResetsAndBlocksDragging)
{
    ToolKnob knob;
    knob.setSize (60, 60);
    knob.setRange (0.0f, 1.0f, 0.5f, 0.0f);
    knob.setValue (0.9f, false);
    Recorder r (knob);

    const juce::Point<float> down (30.0f, 30.0f);
    // The last argument is the click count; 2 makes this press a double click. The reset to the
    // default happens on the press itself and is reported like any other change.
    knob.mouseDown (mouse (knob, down, down, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2));
    EXPECT_FLOAT_EQ (knob.getValue(), 0.5f);
    ASSERT_EQ (r.changes.size(), 1u);
    EXPECT_FLOAT_EQ (r.changes[0], 0.5f);

    // Without the block, these 30 pixels up would add 30 / 150 and move the value to 0.7.
    knob.mouseDrag (
        mouse (knob, {30.0f, 0.0f}, down, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2, true));
    EXPECT_FLOAT_EQ (knob.getValue(), 0.5f);
    knob.mouseUp (mouse (knob, {30.0f, 0.0f}, down));

    // After release a new single press drags again.
    knob.mouseDown (mouse (knob, down, down));
    knob.mouseDrag (
        mouse (knob, {30.0f, 15.0f}, down, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, true));
    // 15 pixels up add 15 / 150 = 0.1 to the default of 0.5. The count of two presses below shows
    // that the double click was reported as a press as well.
    EXPECT_FLOAT_EQ (knob.getValue(), 0.6f);
    EXPECT_EQ (r.presses, 2);
}

TEST (ToolKnob, DisabledKnobIgnoresTheMouse)
{
    ToolKnob knob;
    knob.setSize (60, 60);
    knob.setEnabled (false);
    Recorder r (knob);
    const juce::Point<float> down (30.0f, 30.0f);
    knob.mouseDown (mouse (knob, down, down));
    knob.mouseDrag (
        mouse (knob, {30.0f, 0.0f}, down, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, true));
    knob.mouseUp (mouse (knob, {30.0f, 0.0f}, down));
    EXPECT_EQ (knob.getValue(), 0.0f);
    // None of the counts can be negative, so a sum of 0 means that no callback ran at all.
    EXPECT_EQ (r.presses + r.releases + (int)r.changes.size(), 0);
}

TEST (ToolKnob, DisabledKnobDrawsOnlyItsGreyTrack)
{
    ToolKnob knob;
    knob.setSize (60, 60);
    knob.setCaption ("Mix");
    // At 0.75 the value arc starts at 210 degrees and runs past 270, so the ring's left side would
    // be light if a disabled knob still drew it. That is what makes the grey pixel checked there
    // meaningful.
    knob.setValue (0.75f, false);

    // Knob area 60 - 14 - 13 = 33 px high; the knob is 32 px at x 14, y 0.5.
    const juce::Rectangle<int> knobArea (14, 0, 32, 33);
    const juce::Rectangle<int> valueRow (0, 46, 60, 14);

    const auto enabled = uitest::render (knob);
    EXPECT_TRUE (uitest::anyPixelNear (enabled, knobArea, 0xffe7e9ea, 4));
    EXPECT_LE (uitest::colourDistance (uitest::brightestPixel (enabled, valueRow), juce::Colour (0xffe7e9ea)), 4);

    knob.setEnabled (false);
    const auto disabled = uitest::render (knob);
    // The left of the ring (270 degrees) is on the track: centre (30, 16.5), radius 14.14.
    EXPECT_TRUE (uitest::pixelIs (disabled, 16, 16, 0xff3a4046, 4));
    // The tolerance is far wider than the 4 used for the enabled knob, so pixels where the light
    // colour is partly blended would be caught too.
    EXPECT_FALSE (uitest::anyPixelNear (disabled, knobArea, 0xffe7e9ea, 60));
    EXPECT_LE (uitest::colourDistance (uitest::brightestPixel (disabled, valueRow), juce::Colour (0xff6e7681)), 4);
}

TEST (ToolKnob, TextFromValueAndLowKnobArea)
{
    ToolKnob knob;
    knob.setSize (60, 34); // knob area 7 px: texts only
    // Replaces the value text, so 1.0 is shown as "100%".
    knob.textFromValue = [] (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + "%"; };
    knob.setValue (1.0f, false);
    const auto image = uitest::render (knob);
    // No track grey may appear in the strip above the texts, while the value row, now at y 20 to
    // 34, must still be drawn.
    EXPECT_FALSE (uitest::anyPixelNear (image, {0, 0, 60, 7}, 0xff3a4046, 4));
    EXPECT_TRUE (uitest::anyPixelNear (image, {0, 20, 60, 14}, 0xffe7e9ea, 4));
}

TEST (ArcKnob, BipolarKnobAtCentreShowsOnlyThePointer)
{
    auto draw = [] (float p, bool bipolar)
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        // A known opaque background makes the expected pixel colours independent of transparency.
        g.fillAll (juce::Colours::black);
        paintArcKnob (g, {0.0f, 0.0f, 40.0f, 40.0f}, p, false, true, false, bipolar);
        return image;
    };

    // s 40: t 3, r 18; the ring covers x 0.5..3.5 at the left (270 degrees).
    const auto centre = draw (0.5f, true);
    EXPECT_TRUE (uitest::pixelIs (centre, 2, 20, 0xff3a4046, 4));
    EXPECT_TRUE (uitest::pixelIs (centre, 20, 8, 0xffe7e9ea, 4)); // pointer straight up
    EXPECT_TRUE (uitest::pixelIs (centre, 20, 3, 0xffe7e9ea, 4));

    const auto unipolar = draw (0.5f, false);
    EXPECT_TRUE (uitest::pixelIs (unipolar, 2, 20, 0xffe7e9ea, 4)); // value arc from 210 degrees

    // Not-a-number reads as 0: pointer at 210 degrees, no value arc at the top.
    const auto nan = draw (std::numeric_limits<float>::quiet_NaN(), false);
    EXPECT_TRUE (uitest::pixelIs (nan, 20, 2, 0xff3a4046, 4));

    juce::Image tiny (juce::Image::ARGB, 7, 7, true);
    {
        juce::Graphics g (tiny);
        paintArcKnob (g, {0.0f, 0.0f, 7.0f, 7.0f}, 1.0f, true, true, false, false);
    }
    // At 7 pixels the knob is too small to be drawn. The tolerance of 200 makes this strict, since
    // dim traces of the light colour would also count as near.
    EXPECT_FALSE (uitest::anyPixelNear (tiny, tiny.getBounds(), 0xffe7e9ea, 200));
}

TEST (KnobHand, CursorsAndListener)
{
    juce::Component c;
    {
        KnobHand hand (c);
        EXPECT_EQ (c.getMouseCursor(), KnobHand::openHand());
        // The handler is called directly, so no real mouse input is needed. Pressing closes the
        // hand and releasing opens it again.
        hand.mouseDown (uitest::mouse (c, {}, {}));
        EXPECT_EQ (c.getMouseCursor(), KnobHand::closedHand());
        hand.mouseUp (uitest::mouse (c, {}, {}));
        EXPECT_EQ (c.getMouseCursor(), KnobHand::openHand());
    }

    // Outline black, inside white, corners clear.
    const auto open = KnobHand::makeHandImage (false);
    EXPECT_EQ (open.getWidth(), 48);
    EXPECT_TRUE (uitest::pixelIs (open, 24, 32, 0xffffffff, 2));
    EXPECT_EQ (open.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_TRUE (uitest::anyPixelNear (open, open.getBounds(), 0xff000000, 2));
}

TEST (SmallParts, LiveTickerAndRecordDot)
{
    LiveTicker ticker;
    ticker.timerCallback(); // empty callback is fine
    int ticks = 0;
    ticker.onTick = [&ticks] { ++ticks; };
    ticker.startTimerHz (30);
    // Timer callbacks arrive through the message loop, so the test has to pump it. At 30 Hz two
    // ticks need well under 100 ms; the limit of 3000 ms keeps a slow machine from failing and a
    // dead timer from hanging the test.
    for (int waited = 0; ticks < 2 && waited < 3000; waited += 50)
        uitest::pumpMessages (50);
    // The callback refers to a local counter, so the timer has to stop before this function
    // returns.
    ticker.stopTimer();
    EXPECT_GE (ticks, 2);

    RecordDot dot ("Record");
    EXPECT_EQ (dot.getName(), "Record");
    EXPECT_EQ (dot.getButtonText(), "Rec");
    // A click does not flip the toggle state by itself, so whoever uses the dot has to set its on
    // state.
    EXPECT_FALSE (dot.getClickingTogglesState());
    EXPECT_FALSE (dot.getMouseClickGrabsKeyboardFocus());
    EXPECT_EQ (dot.findColour (juce::TextButton::textColourOffId).getARGB(), 0xff9197a1u);
    EXPECT_EQ (dot.findColour (juce::TextButton::textColourOnId).getARGB(), 0xffe7e9eau);
    EXPECT_EQ (dot.findColour (juce::TextButton::buttonColourId).getARGB(), 0xff0c0c0cu);
}
