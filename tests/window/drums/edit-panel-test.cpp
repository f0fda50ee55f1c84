#include "../../drums/drum-test-support.h"

#include "ui/theme.h"
#include "window/drums/drum-views.h"
#include "window/drums/edit-panel.h"

#include <vector>

using namespace drumtest;

namespace
{
struct Widgets : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    TundrelTheme theme;
    Widgets() { juce::LookAndFeel::setDefaultLookAndFeel (&theme); }
    ~Widgets() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    static juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::Point<float> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                 juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                                 down, now, 1, at != down);
    }

    // Press at from, drag to to, release there.
    static void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
    {
        c.mouseDown (event (c, from, from));
        c.mouseDrag (event (c, to, from));
        c.mouseUp (event (c, to, from));
    }

    static void click (juce::Component& c, juce::Point<float> at = {10.0f, 10.0f}) { drag (c, at, at); }
};

// A pad rack whose changes are counted, and the hooks of a clip the panel can be pointed at.
struct Panel : Widgets
{
    DrumRack rack;
    DrumRackViews views{rack};
    int records = 0;
    std::vector<juce::String> statuses;

    bool clipSelected = false;
    DrumRack::SampleEdit clip;
    bool clipEditOn = true;
    int clipBegins = 0, clipEnds = 0;
    juce::String dropped;

    void SetUp() override
    {
        rack.setHear (false);
        rack.onChange = [this] (const DrumRack::Snapshot&) { ++records; };
        rack.onStatus = [this] (const juce::String& s, StatusKind) { statuses.push_back (s); };
        rack.setPadSample (2, tone (48000), 48000.0, "Kick", {});
        rack.selectPad (2);
        views.getEditPanel().setSize (420, 200);
        records = 0;
    }

    void hookClip (const juce::String& name)
    {
        clipSelected = true;
        rack.isEditingClip = [this] { return clipSelected; };
        rack.getClipEdit = [this] { return clip; };
        rack.onClipEditBegin = [this] { ++clipBegins; };
        rack.onClipEditEnd = [this] { ++clipEnds; };
        rack.setClipEdit = [this] (DrumRack::SampleEdit e)
        {
            clip = e;
            clipEditOn = true;
        };
        rack.isClipEditOn = [this] { return clipEditOn; };
        rack.setClipEditOn = [this] (bool on) { clipEditOn = on; };
        rack.getEditTargetName = [this, name] { return clipSelected ? name : juce::String(); };
        rack.onEditPanelClipDrop = [this] (const juce::String& id) { dropped = id; };
        views.getEditPanel().showTarget();
    }

    DrumEditPanel& panel() { return views.getEditPanel(); }
    juce::String lastStatus() const { return statuses.empty() ? juce::String() : statuses.back(); }
};
} // namespace

TEST_F (Widgets, KnobsDragEightPixelsAStepOrTheRangeIn120)
{
    ArcKnob stepped, smooth;
    stepped.configure ("Transpose", {}, -24.0f, 24.0f, 1.0f, 0.0f);
    smooth.configure ("Level", {}, 0.0f, 1.0f, 0.0f, 0.0f);
    for (auto* k : {&stepped, &smooth})
        k->setSize (40, 50);

    drag (stepped, {20, 20}, {20, -60});
    EXPECT_FLOAT_EQ (stepped.getValue(), 10.0f);
    drag (smooth, {20, 20}, {20, -40});
    EXPECT_NEAR (smooth.getValue(), 0.5f, 1e-6f);

    // A stepped knob never holds a value between steps, and clamps before and after snapping.
    stepped.setValue (3.4f, false);
    EXPECT_FLOAT_EQ (stepped.getValue(), 3.0f);
    stepped.setValue (99.0f, false);
    EXPECT_FLOAT_EQ (stepped.getValue(), 24.0f);
    EXPECT_FLOAT_EQ (stepped.getMidiValue(), 1.0f);
    stepped.setMidiValue (-0.5f);
    EXPECT_FLOAT_EQ (stepped.getMidiValue(), 0.0f);
    stepped.setMidiValue (1.5f);
    EXPECT_FLOAT_EQ (stepped.getValue(), 24.0f);
}

TEST_F (Widgets, TwoShortClicksResetAndReleaseTwice)
{
    ArcKnob knob;
    knob.configure ("Pan", {}, -1.0f, 1.0f, 0.0f, 0.0f);
    knob.setSize (40, 50);
    int releases = 0;
    knob.onRelease = [&] { ++releases; };
    knob.setValue (0.6f, false);
    click (knob);
    click (knob);
    EXPECT_FLOAT_EQ (knob.getValue(), 0.0f);
    EXPECT_EQ (releases, 2);

    // A drag of 4 px or more between the clicks forgets the first one.
    knob.setValue (0.6f, false);
    click (knob);
    drag (knob, {10, 10}, {10, 14});
    click (knob);
    EXPECT_NE (knob.getValue(), 0.0f);

    knob.resetOnDoubleClick = false;
    knob.setValue (0.6f, false);
    click (knob);
    click (knob);
    EXPECT_FLOAT_EQ (knob.getValue(), 0.6f);

    // The 400 ms window, on the widget's own clock.
    ShortClickMemory memory{4};
    EXPECT_FALSE (memory.release ({0, 0}, 1000));
    EXPECT_TRUE (memory.release ({3, -3}, 1400));
    EXPECT_FALSE (memory.release ({0, 0}, 2000));
    EXPECT_FALSE (memory.release ({0, 0}, 2401));
}

TEST_F (Widgets, EnvelopeDotsMoveInTheirOwnColumns)
{
    EditEnvelope env;
    env.setSize (400, 124); // columns of 100 px; levels between y 12 and 112
    std::vector<std::array<float, 4>> changes;
    env.onChange = [&] (float a, float d, float s, float r) { changes.push_back ({a, d, s, r}); };

    // The decay dot starts at its column's left edge on the sustain line (full level at y 12).
    const auto decayAt = env.dotPosition (EditEnvelope::decayDot);
    EXPECT_EQ (decayAt, juce::Point<float> (100.0f, 12.0f));
    drag (env, decayAt, {150.0f, 72.0f});
    ASSERT_FALSE (changes.empty());
    EXPECT_NEAR (env.getDecay(), 2.0f * 0.25f, 1e-5f); // half the column: q 0.5, 2 q²
    EXPECT_NEAR (env.getSustain(), 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ (env.getAttack(), 0.0f);

    // The sustain dot moves only up and down.
    const auto sustainAt = env.dotPosition (EditEnvelope::sustainDot);
    drag (env, sustainAt, {sustainAt.x + 40.0f, 112.0f});
    EXPECT_FLOAT_EQ (env.getSustain(), 0.0f);
    EXPECT_FLOAT_EQ (env.dotPosition (EditEnvelope::sustainDot).x, sustainAt.x);

    // Nothing starts 17 px away from every dot.
    changes.clear();
    drag (env, {250.0f, 40.0f}, {260.0f, 30.0f});
    EXPECT_TRUE (changes.empty());

    // A double click on the sustain dot brings it back to full and leaves the others.
    const auto s = env.dotPosition (EditEnvelope::sustainDot);
    click (env, s);
    click (env, s);
    EXPECT_FLOAT_EQ (env.getSustain(), 1.0f);
    EXPECT_NEAR (env.getDecay(), 0.5f, 1e-5f);
}

TEST (EditTexts, ValuesAndCutLaws)
{
    struct Case
    {
        juce::String got, want;
    };
    const Case cases[] = {
        {formatEditTime (0.0004f), "0"},
        {formatEditTime (0.0006f), "1ms"},
        {formatEditTime (0.999f), "999ms"},
        {formatEditTime (1.0f), "1.00s"},
        {formatEditTime (-1.0f), "0"},
        {formatCutHertz (9.0f), "Off"},
        {formatCutHertz (9999.0f), "10.0k"},
        {formatCutHertz (12345.0f), "12k"},
        {formatCutHertz (15944.6f), "16k"},
        {formatCutHertz (999.6f), "1000"},
        {formatCutHertz (1500.0f), "1.5k"},
        {formatEditPan (-0.004f), "C"},
        {formatEditPan (-0.35f), "L35"},
        {formatEditPan (1.0f), "R100"},
        {formatEditPercent (0.8f), "80%"},
        {formatEditPercent (1.4f), "100%"},
        {formatEditSemitones (7), "+7 st"},
        {formatEditSemitones (0), "0 st"},
        {formatEditSemitones (-30), "-24 st"},
        {formatEditCents (-20.4f), "-20 ct"},
        {formatEditCents (20.0f), "+20 ct"},
        {formatCutHertz (lowCutHertz (0.0009f)), "Off"},
        {formatCutHertz (highCutHertz (0.0f)), "Off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.got, c.want);
    EXPECT_NEAR (lowCutHertz (1.0f), 5881.0f, 1.0f);
    EXPECT_NEAR (highCutHertz (1.0f), 500.0f, 0.01f);
}

TEST_F (Panel, APadGestureIsOneChangeWithItsSentence)
{
    EXPECT_EQ (panel().getHeaderText(), "Pad 3  Kick");
    EXPECT_FALSE (panel().on.isVisible());
    EXPECT_FALSE (panel().width.isEnabled());

    // Volume from 100% to 80%: 120 px cover the range, so 24 px down.
    drag (panel().volume, {20, 20}, {20, 44});
    EXPECT_NEAR (rack.getPadSound (2).volume, 0.8f, 1e-5f);
    EXPECT_EQ (records, 1);
    EXPECT_EQ (lastStatus(), "Pad 3 volume 80%.");

    // Volume ignores double clicks.
    click (panel().volume);
    click (panel().volume);
    EXPECT_NEAR (rack.getPadSound (2).volume, 0.8f, 1e-5f);

    // Number A to 1.5 s writes the attack alone and moves the envelope's attack dot.
    auto& a = panel().numberA;
    a.onPress();
    a.setValue (1.5f, true);
    a.onRelease();
    EXPECT_NEAR (rack.getPadSound (2).attack, 1.5f, 1e-4f);
    EXPECT_NEAR (panel().envelope.getAttack(), 1.5f, 1e-4f);
    EXPECT_FLOAT_EQ (rack.getPadSound (2).sustain, 1.0f);
    EXPECT_EQ (records, 2);
    EXPECT_EQ (lastStatus(), "Pad 3 attack 1.50s.");

    // Reset is one change of every value.
    rack.setPadPan (2, 0.3f);
    panel().showTarget();
    records = 0;
    panel().resetEdit();
    const auto s = rack.getPadSound (2);
    EXPECT_FLOAT_EQ (s.volume, 1.0f);
    EXPECT_FLOAT_EQ (s.pan, 0.0f);
    EXPECT_FLOAT_EQ (s.attack, 0.0f);
    EXPECT_EQ (records, 1);
    EXPECT_EQ (lastStatus(), "Edit reset.");

    // A pad without a name shows its number alone.
    rack.selectPad (5);
    EXPECT_EQ (panel().getHeaderText(), "Pad 6");
}

TEST_F (Panel, AClipTargetTakesWholeEditsThroughTheHooks)
{
    clip.reverse = true;
    clipEditOn = false;
    hookClip ("Loop");
    EXPECT_EQ (panel().getHeaderText(), "Clip > Loop");
    EXPECT_TRUE (panel().width.isEnabled());
    EXPECT_TRUE (panel().on.isVisible());
    EXPECT_EQ (panel().on.getButtonText(), "Off");

    struct Turn
    {
        ArcKnob& knob;
        float value;
        juce::String sentence;
    };
    const Turn turns[] = {
        {panel().transpose, 3.0f, "Transpose +3 st."},
        {panel().fine, -20.0f, "Fine -20 ct."},
        {panel().pan, -0.35f, "Pan L35."},
        {panel().width, 1.5f, "Width 150%."},
        {panel().volume, 0.5f, "Volume 50%."},
    };
    for (const auto& t : turns)
    {
        t.knob.onPress();
        t.knob.setValue (t.value, true);
        t.knob.onRelease();
        EXPECT_EQ (lastStatus(), t.sentence);
    }
    EXPECT_EQ (clip.transpose, 3);
    EXPECT_FLOAT_EQ (clip.fine, -20.0f);
    EXPECT_NEAR (clip.pan, -0.35f, 1e-6f);
    EXPECT_FLOAT_EQ (clip.width, 1.5f);
    EXPECT_TRUE (clip.reverse); // the panel has no control for it
    EXPECT_TRUE (clipEditOn);   // turning a knob turned the edits back on
    EXPECT_EQ (panel().on.getButtonText(), "On");
    EXPECT_EQ (clipBegins, 5);
    EXPECT_EQ (clipEnds, 5);
    EXPECT_EQ (records, 0); // the pad was never touched
    EXPECT_FLOAT_EQ (rack.getPadSound (2).volume, 1.0f);

    panel().resetEdit();
    EXPECT_EQ (clipBegins, 6);
    EXPECT_EQ (clipEnds, 6);
    EXPECT_EQ (clip.transpose, 0);
    EXPECT_FLOAT_EQ (clip.width, 1.0f);

    // On switches the clip's edits and the button follows.
    panel().on.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (clipEditOn);
    EXPECT_EQ (panel().on.getButtonText(), "Off");

    // Only clip drags are taken.
    juce::DragAndDropTarget::SourceDetails clipDrag (juce::var ("clip:abc"), nullptr, {});
    juce::DragAndDropTarget::SourceDetails other (juce::var ("pad:3"), nullptr, {});
    EXPECT_TRUE (panel().isInterestedInDragSource (clipDrag));
    EXPECT_FALSE (panel().isInterestedInDragSource (other));
    panel().itemDropped (clipDrag);
    EXPECT_EQ (dropped, "abc");

    // Back on the pad: the On button hides and Width goes back to 100%.
    clipSelected = false;
    panel().showTarget();
    EXPECT_FALSE (panel().on.isVisible());
    EXPECT_FLOAT_EQ (panel().width.getValue(), 1.0f);
    EXPECT_EQ (panel().getHeaderText(), "Pad 3  Kick");
}
