/*
 * Runs a MegaPanel through direct calls, triggered clicks and made-up mouse events, and checks the
 * Mega::Settings it holds. The fixture counts the begin, change and end callbacks, because one
 * user action has to arrive as one gesture for whoever listens. Many tests write panel->settings
 * directly: knobs read it live, but button states need syncFromSettings and the layout needs
 * resized afterwards. triggerClick is delivered through the message loop, so each one is followed
 * by a short run of that loop before the result is checked.
 */
#include "window/synths/mega-editor.h"

#include "platform/x11-atoms.h"
#include "rig/test-environment.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace
{
// The library initialised for the suite, with the program's look as the default.
class MegaEditorTest : public ::testing::Test
{
protected:
    // Runs once for the suite. Without a display it leaves init null, which is what makes each
    // SetUp skip and the teardown return early.
    static void SetUpTestSuite()
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            return;
        platform::internWindowManagerAtoms();
        init = new juce::ScopedJuceInitialiser_GUI();
        theme = new TundrelTheme();
        juce::LookAndFeel::setDefaultLookAndFeel (theme);
    }

    static void TearDownTestSuite()
    {
        if (init == nullptr)
            return;
        // The default look must be cleared before the theme is deleted, or the library would hold
        // a dangling pointer. The theme goes before the library itself is shut down.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        delete theme;
        delete init;
        theme = nullptr;
        init = nullptr;
    }

    void SetUp() override
    {
        if (init == nullptr)
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        panel = std::make_unique<MegaPanel>();
        panel->onBeginChange = [this] { ++begins; };
        // Keeps a copy of the settings as the listener received them, so a test can tell what was
        // sent from what the panel holds.
        panel->onChange = [this] (const Mega::Settings& s)
        {
            ++changes;
            last = s;
        };
        panel->onEndChange = [this] { ++ends; };
        panel->setSize (1200, 560);
    }

    // Builds the event the library would send, with both points relative to c. The last argument
    // marks it as a drag when the pointer is away from the press point, and clicks = 2 makes it
    // the second press of a double-click.
    static juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::Point<float> down,
                                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &c, &c, now, down, now, clicks, at != down);
    }

    // A press at one point, a drag to another and the release.
    static void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to,
                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // The move and the release keep the original press point, since a knob works out its value
        // from the distance to it.
        c.mouseDown (mouse (c, from, from, mods));
        c.mouseDrag (mouse (c, to, from, mods));
        c.mouseUp (mouse (c, to, from, mods));
    }

    MegaPanel::Knob* knob (int index) { return panel->knobs[(size_t)index].get(); }

    // Plain pointers, so that TearDownTestSuite decides when and in which order they go instead of
    // static destruction at exit.
    inline static juce::ScopedJuceInitialiser_GUI* init = nullptr;
    inline static TundrelTheme* theme = nullptr;
    std::unique_ptr<MegaPanel> panel;
    int begins = 0, changes = 0, ends = 0;
    Mega::Settings last;
};

TEST_F (MegaEditorTest, KnobsAreCreatedInTheOrderStoredMidiLinksReferTo)
{
    // Stops here on a wrong count, because knob() does not check its index. A stored link names a
    // knob by its index, so a knob inserted in the middle would shift the links of those after it.
    ASSERT_EQ (panel->knobs.size(), 47u);
    // Three common knobs come first, then the operators: eight knobs for the first at 3 to 10 and
    // seven for each of the others, from 11, 18 and 25. The voices column therefore starts at 3 +
    // 8 + 3 * 7 = 32.
    const char* expected[] = {"LFO speed", "Vibrato", "Tremolo", "Attack", "Decay",    "Sustain",
                              "Decay 2",   "Release", "Ratio",   "Detune", "Feedback", "Attack"};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (knob (i)->label, expected[i]) << i;
    EXPECT_EQ (knob (17)->label, "Detune");
    EXPECT_EQ (knob (18)->label, "Attack");
    EXPECT_EQ (knob (32)->label, "Voices");
    EXPECT_EQ (knob (38)->label, "Level");
    EXPECT_EQ (knob (39)->label, "Brightness");
    EXPECT_EQ (knob (42)->label, "Vibrato");
    EXPECT_EQ (knob (46)->label, "Release");

    // Among the panel's children, the knobs and sliders come in the same order.
    std::vector<juce::Component*> knobChildren, sliderChildren;
    for (auto* child : panel->getChildren())
    {
        // Found by type, so labels, buttons and other children in between do not disturb the
        // order.
        if (dynamic_cast<MegaPanel::Knob*> (child) != nullptr)
            knobChildren.push_back (child);
        if (dynamic_cast<MegaPanel::Slider*> (child) != nullptr)
            sliderChildren.push_back (child);
    }
    ASSERT_EQ (knobChildren.size(), 47u);
    for (size_t i = 0; i < 47; ++i)
        EXPECT_EQ (knobChildren[i], panel->knobs[i].get()) << i;
    ASSERT_EQ (sliderChildren.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (sliderChildren[i], panel->operators[i].level.get());
    // The first operator has one knob more than the others, Feedback.
    EXPECT_EQ (panel->operators[0].knobs.size(), 8u);
    EXPECT_EQ (panel->operators[3].knobs.size(), 7u);
}

TEST_F (MegaEditorTest, KnobDragMapsPixelsToTheRangeAndIsOneGesture)
{
    auto* level = panel->levelKnob;
    level->setBounds (0, 0, 60, 80);
    panel->settings.level = 0.0f;
    // 160 px upwards takes Level from 0 to 1. With Shift held the same distance gives a quarter of
    // that, 0.25.
    drag (*level, {30, 200}, {30, 40});
    EXPECT_FLOAT_EQ (panel->settings.level, 1.0f);
    EXPECT_EQ (begins, 1);
    EXPECT_EQ (ends, 1);
    // A drag may report several changes on its way, so only the begin and end counts are exact.
    EXPECT_GE (changes, 1);
    EXPECT_FLOAT_EQ (last.level, 1.0f);

    panel->settings.level = 0.0f;
    drag (*level, {30, 200}, {30, 40},
          juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_FLOAT_EQ (panel->settings.level, 0.25f);

    // 490 px down is far more than the range needs, and the value stops at 0.
    drag (*level, {30, 10}, {30, 500});
    EXPECT_FLOAT_EQ (panel->settings.level, 0.0f);
    EXPECT_EQ (begins, 3);
    EXPECT_EQ (ends, 3);
}

TEST_F (MegaEditorTest, WheelStepsAndDoubleClickReset)
{
    auto* speed = panel->lfoSpeedKnob; // 9 positions
    panel->settings.lfo = 2;
    juce::MouseWheelDetails up{};
    up.deltaY = 0.1f;
    // On a knob with fixed positions one wheel event moves one position, here from 2 to 3, and is
    // a complete gesture of its own.
    speed->mouseWheelMove (mouse (*speed, {5, 5}, {5, 5}), up);
    EXPECT_EQ (panel->settings.lfo, 3);
    EXPECT_EQ (begins, 1);
    EXPECT_EQ (ends, 1);

    auto* glide = panel->glideKnob;
    panel->settings.glide = 0.5f;
    auto down = up;
    down.deltaY = -0.1f;
    // On a continuous knob a wheel movement of -0.1 lowers the value by 0.02.
    glide->mouseWheelMove (mouse (*glide, {5, 5}, {5, 5}), down);
    EXPECT_NEAR (panel->settings.glide, 0.48f, 1e-6);
    auto tiny = up;
    // A movement this small is ignored. Scaled like the one above it would shift the value by
    // 0.0001, which the tolerance of 1e-6 would catch.
    tiny.deltaY = 0.0005f;
    glide->mouseWheelMove (mouse (*glide, {5, 5}, {5, 5}), tiny);
    EXPECT_NEAR (panel->settings.glide, 0.48f, 1e-6);

    // A double-click: the first click's own empty gesture, then the reset.
    begins = ends = 0;
    auto* bend = panel->bendKnob;
    panel->settings.bend = 0.9f;
    bend->mouseDown (mouse (*bend, {5, 5}, {5, 5}));
    bend->mouseUp (mouse (*bend, {5, 5}, {5, 5}));
    bend->mouseDown (mouse (*bend, {5, 5}, {5, 5}, juce::ModifierKeys::leftButtonModifier, 2));
    bend->mouseUp (mouse (*bend, {5, 5}, {5, 5}, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ (panel->settings.bend, 0.17f);
    EXPECT_EQ (begins, 2);
    EXPECT_EQ (ends, 2);
}

TEST_F (MegaEditorTest, VoicesColumnTexts)
{
    // getValue turns the setting into a knob position and formatValue turns that into text, so
    // these checks cover both conversions.
    panel->settings.octave = 1;
    EXPECT_EQ (panel->octaveKnob->formatValue (panel->octaveKnob->getValue()), "+1");
    panel->settings.octave = -2;
    EXPECT_EQ (panel->octaveKnob->formatValue (panel->octaveKnob->getValue()), "-2");
    EXPECT_EQ (panel->bendKnob->formatValue (panel->bendKnob->getValue()), "2.0 st");
    EXPECT_EQ (panel->glideKnob->formatValue (0.5f), "500 ms");
    EXPECT_EQ (panel->voicesKnob->formatValue (1.0f), "12");
    EXPECT_EQ (panel->velocityKnob->formatValue (0.5f), "50%");
    EXPECT_EQ (panel->lfoSpeedKnob->formatValue (1.0f), "69 Hz");
    EXPECT_EQ (panel->voicesKnob->steps, 12);
    // Twelve positions stand for 1 to 12 voices, so position 5 of 11 is the default of 6 voices.
    EXPECT_FLOAT_EQ (panel->voicesKnob->defaultValue, 5.0f / 11.0f);
    // MIDI values are quantised to the knob's positions.
    panel->voicesKnob->setMidiValue (0.52f);
    EXPECT_EQ (panel->settings.voices, 7);
}

TEST_F (MegaEditorTest, OperatorKnobsShowInvertedRegistersAndNeverRunTheMacros)
{
    // Starts on the Advanced page. The check further down that this is still false shows that
    // editing an operator does not switch to the macros.
    panel->settings.simple = false;
    auto* attack = panel->operators[0].knobs[0];
    EXPECT_EQ (attack->label, "Attack");
    EXPECT_FLOAT_EQ (attack->defaultValue, 0.0f);
    // The register runs against the knob: position 0 stores 31 and position 1 stores 0. The text
    // follows the knob, not the register.
    attack->setValue (attack->defaultValue);
    EXPECT_EQ (panel->settings.operators[0].ar, 31);
    EXPECT_EQ (attack->formatValue (attack->getValue()), "0");
    attack->setValue (1.0f);
    EXPECT_EQ (panel->settings.operators[0].ar, 0);
    EXPECT_EQ (attack->formatValue (attack->getValue()), "31");

    auto* release = panel->operators[2].knobs[4];
    EXPECT_EQ (release->label, "Release");
    EXPECT_FLOAT_EQ (release->defaultValue, 8.0f / 15.0f);

    auto* ratio = panel->operators[1].knobs[5];
    // A stored 0 is a ratio of one half and not zero, hence the special text.
    ratio->setValue (0.0f);
    EXPECT_EQ (panel->settings.operators[1].mul, 0);
    EXPECT_EQ (ratio->formatValue (ratio->getValue()), "1/2");
    auto* detune = panel->operators[1].knobs[6];
    // Seven positions cover -3 to +3, so 5/6 is position 5, or 5 - 3 = +2, and 1/6 is position 1,
    // or -2.
    detune->setValue (5.0f / 6.0f);
    EXPECT_EQ (panel->settings.operators[1].dt, 2);
    EXPECT_EQ (detune->formatValue (detune->getValue()), "+2");
    detune->setValue (1.0f / 6.0f);
    EXPECT_EQ (detune->formatValue (detune->getValue()), "-2");
    EXPECT_FALSE (panel->settings.simple);

    auto& levelSlider = *panel->operators[3].level;
    // The slider is inverted as well: full up stores 0 and shows 127.
    levelSlider.setValue (1.0f);
    EXPECT_EQ (panel->settings.operators[3].tl, 0);
    EXPECT_EQ (levelSlider.formatValue (levelSlider.getValue()), "127");
    levelSlider.setValue (0.0f);
    EXPECT_EQ (panel->settings.operators[3].tl, 127);
    EXPECT_EQ (levelSlider.formatValue (levelSlider.getValue()), "0");
}

TEST_F (MegaEditorTest, SliderClickJumpsOnlyAwayFromTheThumb)
{
    auto& slider = *panel->operators[0].level;
    slider.setBounds (0, 0, 30, 140); // track 100 px, from y 6 (full) to 106 (empty)
    ASSERT_EQ (slider.trackLength(), 100);
    panel->settings.operators[0].tl = 127; // value 0, thumb at y 106
    const auto modifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // 7 px from the thumb still counts as grabbing it, so the value must not move. The press at y
    // 98 below is 8 px away and does jump.
    slider.mouseDown (mouse (slider, {15, 99}, {15, 99}, modifiers));
    slider.mouseUp (mouse (slider, {15, 99}, {15, 99}, modifiers));
    EXPECT_EQ (panel->settings.operators[0].tl, 127);

    slider.mouseDown (mouse (slider, {15, 98}, {15, 98}, modifiers));
    EXPECT_EQ (panel->settings.operators[0].tl, 127 - 10); // 0.08 of 127 = 10.16 steps
    slider.mouseDrag (mouse (slider, {15, 47}, {15, 98}, modifiers));
    slider.mouseUp (mouse (slider, {15, 47}, {15, 98}, modifiers));
    EXPECT_EQ (panel->settings.operators[0].tl, 127 - 75); // 10/127 + 51/100 of 127 = 74.77
}

TEST_F (MegaEditorTest, EnvelopeViewStepsRepeatModesOneChangeEach)
{
    auto& view = *panel->operators[2].envelope;
    panel->settings.operators[2].ssg = 0;
    // There are nine modes, 0 to 8, so nine clicks lead back to the start.
    for (int i = 0; i < 9; ++i)
        view.mouseDown (mouse (view, {5, 5}, {5, 5}));
    EXPECT_EQ (panel->settings.operators[2].ssg, 0);
    EXPECT_EQ (begins, 9);
    EXPECT_EQ (changes, 9);
    EXPECT_EQ (ends, 9);

    panel->settings.operators[2].ssg = 8;
    view.mouseDown (mouse (view, {5, 5}, {5, 5}));
    EXPECT_EQ (panel->settings.operators[2].ssg, 0);
    // The mode is already 0, yet the choice still counts as a gesture: nine clicks, one more and
    // this call make 11.
    view.setRepeatMode (0);
    EXPECT_EQ (begins, 11);
    // Out-of-range modes are clamped to the highest, 8.
    view.setRepeatMode (40);
    EXPECT_EQ (panel->settings.operators[2].ssg, 8);

    // The Simple page's view is read-only.
    panel->simpleEnvelope->mouseDown (mouse (*panel->simpleEnvelope, {5, 5}, {5, 5}));
    EXPECT_EQ (panel->settings.operators[1].ssg, 0);
    EXPECT_FALSE (panel->simpleEnvelope->isVisible());
}

TEST_F (MegaEditorTest, WaveAndLayerButtonsApplyTheMacrosAsOneChange)
{
    // The expected state is worked out on a copy with the same macro function, so the test checks
    // that the button applies it, not what the macro computes.
    auto expected = panel->settings;
    expected.wave = 4;
    expected.applyMacro();
    panel->waveButtons[4].triggerClick();
    // triggerClick only posts the click; without running the loop the settings would still be the
    // old ones.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (panel->settings.wave, 4);
    EXPECT_TRUE (panel->settings.equals (expected));
    EXPECT_TRUE (panel->settings.simple);
    EXPECT_EQ (begins, 1);
    EXPECT_EQ (ends, 1);
    EXPECT_TRUE (last.equals (expected));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (panel->waveButtons[(size_t)i].getToggleState(), i == 4) << i;

    panel->layerButtons[2].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Added to the earlier expectation, so the wave chosen before must survive a change of layer.
    expected.layer = 2;
    expected.applyMacro();
    EXPECT_TRUE (panel->settings.equals (expected));
    EXPECT_TRUE (panel->layerButtons[2].getToggleState());
    EXPECT_FALSE (panel->layerButtons[0].getToggleState());

    // A macro knob re-derives the operators too.
    panel->brightnessKnob->setValue (0.9f);
    expected.bright = 0.9f;
    expected.applyMacro();
    EXPECT_TRUE (panel->settings.equals (expected));
}

TEST_F (MegaEditorTest, PageButtonKeepsOrReDerivesTheOperators)
{
    panel->settings = {};
    // Replacing the settings from outside does not update the buttons or what is shown, so both
    // calls are needed before checking them.
    panel->syncFromSettings();
    panel->resized();
    // The button names the page it leads to and not the one shown.
    EXPECT_EQ (panel->pageButton.getButtonText(), "Simple");
    EXPECT_TRUE (panel->lfoSpeedKnob->isVisible());
    EXPECT_FALSE (panel->brightnessKnob->isVisible());

    panel->togglePage(); // Advanced -> Simple: derive from the macros
    auto derived = Mega::Settings{};
    derived.applyMacro();
    EXPECT_TRUE (panel->settings.simple);
    EXPECT_TRUE (panel->settings.equals (derived));
    EXPECT_EQ (panel->pageButton.getButtonText(), "Advanced");
    EXPECT_TRUE (panel->brightnessKnob->isVisible());
    EXPECT_FALSE (panel->lfoSpeedKnob->isVisible());
    EXPECT_TRUE (panel->simpleEnvelope->isVisible());

    panel->togglePage(); // Simple -> Advanced: the derived operators stay
    EXPECT_FALSE (panel->settings.simple);
    // chipEquals holds although the panel is back on the Advanced page, so the comparison does not
    // depend on which page is shown.
    EXPECT_TRUE (panel->settings.chipEquals (derived));

    panel->operators[0].knobs[5]->setValue (1.0f); // an Advanced edit: Ratio 15
    EXPECT_FALSE (panel->settings.chipEquals (derived));
    panel->togglePage(); // back to Simple discards it
    EXPECT_TRUE (panel->settings.chipEquals (derived));
    // Three page switches make three gestures. The setValue in between adds none: it is the mouse
    // handling that opens and closes a gesture.
    EXPECT_EQ (begins, 3);
    EXPECT_EQ (ends, 3);
}

TEST_F (MegaEditorTest, AlgorithmArrowsWrapAndLeaveTheOperatorsAlone)
{
    panel->settings.algorithm = 0;
    const auto before = panel->settings;
    panel->prevAlgorithmButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // One step back from 0 wraps to 7, and the step forward below wraps from 7 to 0.
    EXPECT_EQ (panel->settings.algorithm, 7);
    // Unlike a wave or layer button, the arrows must not run the macros, which would overwrite the
    // operators.
    EXPECT_TRUE (panel->settings.operators == before.operators);
    panel->stepAlgorithm (1);
    EXPECT_EQ (panel->settings.algorithm, 0);
    EXPECT_EQ (begins, 2);
    EXPECT_EQ (ends, 2);
    EXPECT_EQ (changes, 2);
}

TEST_F (MegaEditorTest, OperatorGridFollowsTheAlgorithm)
{
    panel->settings.algorithm = 7;
    // The grid is worked out in resized, so it has to be called after the algorithm is changed
    // directly.
    panel->resized();
    EXPECT_TRUE (panel->emptyCells.empty());
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_EQ (panel->operators[(size_t)i].bounds.getY(), panel->operators[0].bounds.getY());
        EXPECT_GT (panel->operators[(size_t)i].bounds.getX(), panel->operators[(size_t)i - 1].bounds.getX());
    }
    // The bus line runs 8 px below the single row of operators.
    EXPECT_EQ (panel->outBusY, panel->operators[0].bounds.getBottom() + 8);

    panel->settings.algorithm = 0;
    panel->resized();
    ASSERT_EQ (panel->emptyCells.size(), 2u);
    // Algorithm 0 leaves two cells free in the first operator's column, beside the third and the
    // fourth operator.
    EXPECT_EQ (panel->emptyCells[0].getX(), panel->operators[0].bounds.getX());
    EXPECT_EQ (panel->emptyCells[0].getY(), panel->operators[2].bounds.getY());
    EXPECT_EQ (panel->emptyCells[1].getY(), panel->operators[3].bounds.getY());

    // Too short for knob rows plus the envelope: the envelope view hides.
    panel->setSize (1200, 200);
    EXPECT_FALSE (panel->operators[0].envelope->isVisible());
    panel->setSize (1200, 900);
    panel->settings.algorithm = 7;
    panel->resized();
    EXPECT_TRUE (panel->operators[0].envelope->isVisible());
}

TEST_F (MegaEditorTest, NarrowPanelGivesTheVoicesColumnTheWholeWidth)
{
    panel->setSize (150, 400);
    // The whole width of 150 px less 8 px of margins, which leaves nothing for the patch area.
    EXPECT_EQ (panel->voicesArea.getWidth(), 142);
    EXPECT_EQ (panel->patchArea.getWidth(), 0);
    for (auto& module : panel->operators)
        EXPECT_EQ (module.bounds.getWidth() <= 0 || module.bounds.getHeight() <= 0, true);
    // Painting has to cope with operator areas that are empty or of negative size.
    auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    EXPECT_TRUE (image.isValid());
}

TEST_F (MegaEditorTest, MoreBoxEditsItsOperatorAndOutlivesThePanelSafely)
{
    panel->settings.operators[1].am = 1;
    // The box reads its switch state when it is built, so the setting has to be in place before
    // that.
    auto box = std::make_unique<MegaPanel::MoreBox> (*panel, 1);
    EXPECT_EQ (box->getWidth(), 208);
    EXPECT_EQ (box->getHeight(), 110);
    // Three knobs of 64 px between margins of 8 px make up the width: 8 + 3 * 64 + 8 = 208.
    EXPECT_EQ (box->knobs[0]->getBounds(), juce::Rectangle<int> (8, 6, 64, 68));
    EXPECT_EQ (box->knobs[2]->getBounds(), juce::Rectangle<int> (136, 6, 64, 68));
    EXPECT_EQ (box->tremoloButton.getPosition(), juce::Point<int> (59, 81));
    EXPECT_TRUE (box->tremoloButton.getToggleState());

    // The knob has positions 0 to 99, so 50/99 stores exactly 50.
    box->knobs[1]->setValue (50.0f / 99.0f);
    EXPECT_EQ (panel->settings.operators[1].ksl, 50);
    EXPECT_EQ (box->knobs[1]->formatValue (box->knobs[1]->getValue()), "50");
    box->knobs[0]->mouseDown (mouse (*box->knobs[0], {5, 5}, {5, 5}, juce::ModifierKeys::leftButtonModifier, 2));
    box->knobs[2]->setValue (1.0f);
    EXPECT_EQ (panel->settings.operators[1].rs, 3);
    EXPECT_EQ (panel->settings.operators[1].vel, 0);

    box->tremoloButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (panel->settings.operators[1].am, 0);
    EXPECT_EQ (last.operators[1].am, 0);

    // The box outlives its panel from here on. It must notice that the panel is gone: its knob
    // then reads 0 and ignores new values.
    panel.reset();
    box->knobs[0]->setValue (1.0f);
    EXPECT_FLOAT_EQ (box->knobs[0]->getValue(), 0.0f);
    box->tremoloButton.triggerClick();
    // The click is only delivered while the loop runs, so without this the handler would not be
    // tried without its panel.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// The topmost row in the column span that holds a pixel as bright as the envelope's stroke.
int topmostBright (const juce::Image& image, int x0, int x1)
{
    // Scans from the top, so the first hit is the highest point of the line. The span excludes x1,
    // and -1 means no bright pixel at all, which also fails the checks that use it.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = x0; x < x1; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getRed() + c.getGreen() + c.getBlue() > 250)
                return y;
        }
    return -1;
}

TEST_F (MegaEditorTest, EnvelopeViewDrawsThePeakFromAttackAndLevel)
{
    auto& view = *panel->operators[0].envelope;
    view.setBounds (0, 0, 212, 100); // base line y 94, attack segment 54 px wide
    auto& op = panel->settings.operators[0];
    op = {};
    // With ar at 0 the line must not rise, so it stays near y 94. The check allows 3 px for the
    // thickness of the stroke.
    op.ar = 0;
    op.sl = 15; // sustain at the peak, so only the attack could rise
    auto image = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_GE (topmostBright (image, 10, 50), 91); // runs along the base line

    op.ar = 31;
    op.sl = 0;
    // A quarter of 88 px is 22 px, and 94 - 22 = 72. With tl at 0 the peak has the full height, 94
    // - 88 = 6.
    op.tl = 127; // a quarter of the 88 px height: peak at y 72
    image = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_NEAR (topmostBright (image, 10, 50), 72, 2);
    op.tl = 0;
    image = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_NEAR (topmostBright (image, 10, 50), 6, 2);
}

TEST_F (MegaEditorTest, ToneSwitchAndRetriggerAreOneChangeEach)
{
    auto& tone = *panel->toneSwitch;
    tone.setBounds (0, 0, 60, 74); // three rows of 20 px
    // y 45 falls in the third row, 40 to 59, and y 25 in the second. A press far below the last
    // row counts as the last one.
    tone.mouseDown (mouse (tone, {30, 45}, {30, 45}));
    EXPECT_EQ (panel->settings.tone, 2);
    tone.mouseDown (mouse (tone, {30, 25}, {30, 25}));
    EXPECT_EQ (panel->settings.tone, 1);
    tone.mouseDown (mouse (tone, {30, 500}, {30, 500}));
    EXPECT_EQ (panel->settings.tone, 2);
    EXPECT_EQ (begins, 3);
    EXPECT_EQ (ends, 3);

    panel->settings.retrig = true;
    // Brings the button's lit state in line with the setting, so that the click turns it off and
    // not on.
    panel->syncFromSettings();
    panel->retrigButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (panel->settings.retrig);
    EXPECT_FALSE (last.retrig);
    EXPECT_EQ (begins, 4);
    EXPECT_EQ (ends, 4);
}

TEST_F (MegaEditorTest, RepeatModeMenuChoiceIsOneChange)
{
    auto& view = *panel->operators[1].envelope;
    panel->setVisible (true);
    // Puts the panel on screen, so the menu has a window to open from.
    panel->addToDesktop (0);
    view.mouseDown (mouse (view, {5, 5}, {5, 5}, juce::ModifierKeys::rightButtonModifier));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (begins, 0); // a right-click only opens the menu
    // Closing the menu without a choice still delivers a result through the message loop, and that
    // result must not be taken for a mode.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (begins, 0);
    EXPECT_EQ (panel->settings.operators[1].ssg, 0);
    panel->removeFromDesktop();
}

// Renders both pages to PNG files in the build folder, for a look by eye.
TEST_F (MegaEditorTest, ScreenshotsOfBothPages)
{
    panel->setSize (1400, 620);
    panel->settings.algorithm = 4;
    panel->settings.operators[1].ssg = 3;
    // Algorithm and repeat mode were written directly, so buttons and layout have to catch up
    // before the picture is taken.
    panel->syncFromSettings();
    panel->resized();
    const auto advanced = panel->createComponentSnapshot (panel->getLocalBounds());
    panel->togglePage();
    const auto simple = panel->createComponentSnapshot (panel->getLocalBounds());

    for (const auto& [image, name] :
         {std::pair{advanced, "mega-editor-advanced.png"}, std::pair{simple, "mega-editor-simple.png"}})
    {
        const auto file = rig::shotFile (name);
        // The output stream appends to a file that exists, so an old picture has to go first or
        // the new one would be written behind it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (image, out));
    }
    // A section frame and bright text are there to see.
    EXPECT_EQ (advanced.getPixelAt (1, 1), juce::Colour (0xff000000));
    // voicesArea is read after the switch to the Simple page while the picture shows the Advanced
    // one, so this relies on the column keeping its place on both.
    EXPECT_EQ (advanced.getPixelAt (panel->voicesArea.getX() + 3, panel->voicesArea.getCentreY()),
               juce::Colour (0xff0c0c0c));
}
} // namespace

namespace
{
// Every shown text button of the editor holds its whole text, with the look's insets.
juce::StringArray cutButtonTexts (juce::Component& root)
{
    juce::StringArray cut;
    for (auto* child : root.getChildren())
    {
        // isVisible looks at the button's own flag and not at its parents, so a button inside a
        // hidden container is still measured.
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->isVisible())
        {
            const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
            // A tenth of the width on either side, at least 2 and at most 6 px. A button 45 px
            // wide gets 4 px a side, which leaves 37 px for the text.
            const int inset = juce::jlimit (2, 6, button->getWidth() / 10);
            if (font.getStringWidthFloat (button->getButtonText()) > (float)(button->getWidth() - 2 * inset))
                cut.add (button->getButtonText() + " (" + juce::String (button->getWidth()) + " px)");
        }
        // Goes down through the children of each child, so buttons nested at any depth are
        // measured too.
        cut.addArray (cutButtonTexts (*child));
    }
    return cut;
}
} // namespace

// At the size the Piano module gives it in a 1280 by 800 window, and wider, no button text is cut:
// "Octave down" and "Retrigger" among them.
TEST_F (MegaEditorTest, ButtonTextsAreWholeInASmallWindow)
{
    for (int width : {672, 900, 1400})
    {
        SCOPED_TRACE (width);
        panel->setSize (width, 250);
        panel->settings.simple = true;
        panel->syncFromSettings();
        panel->resized();
        // Comparing the joined names makes a failure list the cut buttons with their widths.
        EXPECT_EQ (cutButtonTexts (*panel).joinIntoString (", "), "");
    }
}
