/*
 * Drives a Sh101Panel by calling its controls' mouse handlers with hand-built events, then checks
 * the settings, the layout and the change notifications. The fixture starts JUCE once for the
 * suite and builds a fresh panel for each test, whose callbacks feed the begin, change and end
 * counters and the last settings reported. Tests find controls by section title and label, and
 * often give them fixed bounds so that pixel positions map to known values. Without an X display
 * the tests are skipped.
 */
#include "window/synths/sh101-editor.h"
#include "window/synths/synth-editor-values.h"

#include "platform/x11-atoms.h"
#include "rig/test-environment.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace
{
// The library initialised for the suite, with the program's look as the default.
class Sh101EditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // With no display nothing is created and init stays null, which SetUp and
        // TearDownTestSuite both read as "not started".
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
        // The order matters: JUCE must drop its pointer to the theme before the theme is deleted,
        // and the theme must go while the library is still initialised.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        delete theme;
        delete init;
        theme = nullptr;
        init = nullptr;
    }

    void SetUp() override
    {
        // Skipping here also keeps the test body from running, so the tests can use panel without
        // a null check.
        if (init == nullptr)
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        panel = std::make_unique<Sh101Panel>();
        panel->onBeginChange = [this] { ++begins; };
        panel->onChange = [this] (const Sh101::Settings& s)
        {
            ++changes;
            last = s;
        };
        panel->onEndChange = [this] { ++ends; };
        // The layout keeps 4 px free at the left and right, so 808 leaves 800 px for the sections.
        panel->setSize (808, 400);
    }

    // Builds an event in the component's own coordinates. The same time serves for the event and
    // the press, and the event counts as dragged when the position differs from the press point.
    // Pass 2 clicks for a double-click.
    static juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::Point<float> down,
                                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &c, &c, now, down, now, clicks, at != down);
    }

    // The handlers run directly and in one jump, so the result is ready on return and no message
    // loop is needed. The press point stays at the start throughout, as in a real gesture.
    static void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to,
                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        c.mouseDown (mouse (c, from, from, mods));
        c.mouseDrag (mouse (c, to, from, mods));
        c.mouseUp (mouse (c, to, from, mods));
    }

    // Keeps the order of panel->controls, which is the order the fader test pins.
    std::vector<Sh101Panel::Fader*> faders() const
    {
        std::vector<Sh101Panel::Fader*> list;
        for (auto& c : panel->controls)
            if (auto* f = dynamic_cast<Sh101Panel::Fader*> (c.get()))
                list.push_back (f);
        return list;
    }

    // Returns the first control that matches title, label and type, or null when none does. The
    // panel keeps ownership. Labels are looked up per section, so different sections may reuse
    // one.
    template <typename T> T* control (const juce::String& section, const juce::String& label) const
    {
        for (auto& s : panel->sections)
            if (s->title == section)
                for (auto* c : s->controls)
                    if (c->label == label)
                        if (auto* t = dynamic_cast<T*> (c))
                            return t;
        return nullptr;
    }

    // A row is the set of sections sharing an exact top y. Sections without width are left out,
    // and titles come in the order of panel->sections.
    std::vector<juce::String> rowTitles (int y) const
    {
        std::vector<juce::String> titles;
        for (auto& s : panel->sections)
            if (s->bounds.getY() == y && s->bounds.getWidth() > 0)
                titles.push_back (s->title);
        return titles;
    }

    // Static because the suite set-up is static and the library outlives the single tests.
    inline static juce::ScopedJuceInitialiser_GUI* init = nullptr;
    inline static TundrelTheme* theme = nullptr;
    std::unique_ptr<Sh101Panel> panel;
    int begins = 0, changes = 0, ends = 0;
    Sh101::Settings last;
};

TEST_F (Sh101EditorTest, SectionsFlowIntoBalancedRows)
{
    // Natural widths in section order. The first five total 743 and fit in 800, while adding the
    // sixth would need 945. The last four total 806, slightly over, yet are still expected to
    // share one row.
    const int expected[] = {102, 126, 109, 178, 228, 202, 64, 248, 292};
    ASSERT_EQ (panel->sections.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ (panel->naturalWidth (*panel->sections[i]), expected[i]) << panel->sections[i]->title;

    EXPECT_EQ (rowTitles (2), (std::vector<juce::String>{"Portamento", "Bender", "Modulator", "VCO", "Source Mixer"}));
    const int second = panel->sections[5]->bounds.getY();
    EXPECT_GT (second, 2);
    EXPECT_EQ (rowTitles (second), (std::vector<juce::String>{"VCF", "VCA", "Envelope", "Voices"}));
    // The last section of a row reaches the right edge.
    EXPECT_EQ (panel->sections[4]->bounds.getRight(), 4 + 800);

    // 592 px remain here, so three rows are expected: the first four sections (515), the next
    // three (494) and the last two (540).
    panel->setSize (600, 400);
    EXPECT_EQ (rowTitles (2), (std::vector<juce::String>{"Portamento", "Bender", "Modulator", "VCO"}));
    EXPECT_EQ (panel->sections[7]->bounds.getY(), panel->sections[8]->bounds.getY());
    EXPECT_GT (panel->sections[7]->bounds.getY(), panel->sections[6]->bounds.getY());

    // All nine sections need 1549 px, which fits in the 1592 available, so they form one row.
    panel->setSize (1600, 200);
    EXPECT_EQ (rowTitles (2).size(), 9u);

    // Very wide: sections grow by at most 1.6 and leave room at the right.
    panel->setSize (4000, 200);
    // 102 * 1.6 is 163.2, rounded to 163. Even with all nine at that limit the row is about 2480
    // px wide, well short of 3900.
    EXPECT_EQ (panel->sections[0]->bounds.getWidth(), juce::roundToInt (102 * 1.6));
    EXPECT_LT (panel->sections[8]->bounds.getRight(), 3900);

    // Very narrow: nothing negative.
    panel->setSize (60, 30);
    for (auto& c : panel->controls)
        EXPECT_GE (c->getWidth(), 0);
}

TEST_F (Sh101EditorTest, FadersAreCreatedInMidiLinkOrder)
{
    // Inserting, removing or moving a fader shifts the indices after it, which the count and the
    // three labels are there to catch.
    const auto list = faders();
    ASSERT_EQ (list.size(), 22u);
    EXPECT_EQ (list[0]->label, "Time");
    EXPECT_EQ (list[21]->label, "Level");
    EXPECT_EQ (list[6]->label, "PW");
    int faderChildren = 0;
    for (auto* child : panel->getChildren())
    {
        // Other children are passed over; the faders among them must come in the same order as in
        // panel->controls.
        if (auto* f = dynamic_cast<Sh101Panel::Fader*> (child))
        {
            EXPECT_EQ (f, list[(size_t)faderChildren++]);
        }
    }
    EXPECT_EQ (faderChildren, 22);
}

TEST_F (Sh101EditorTest, FaderDragClickAndMidi)
{
    auto* res = control<Sh101Panel::Fader> ("VCF", "Res");
    ASSERT_NE (res, nullptr);
    // These bounds replace the panel's own layout. With a 100 px track, value 0 sits at y 107 and
    // value 1 at y 7, so one pixel is worth 0.01.
    res->setBounds (0, 0, 34, 140);
    ASSERT_EQ (res->trackLength(), 100);
    panel->settings.resonance = 0.0f; // thumb at y 107
    drag (*res, {17, 107}, {17, 7});
    EXPECT_FLOAT_EQ (panel->settings.resonance, 1.0f);
    EXPECT_EQ (begins, 1);
    EXPECT_EQ (ends, 1);
    EXPECT_FLOAT_EQ (last.resonance, 1.0f);

    panel->settings.resonance = 0.0f;
    // With shift held the same 100 px moves the value by a quarter as much. The drag starts from 0
    // although the last one ended at 1, so the fader must read the panel's settings at the press.
    drag (*res, {17, 107}, {17, 7},
          juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_FLOAT_EQ (panel->settings.resonance, 0.25f);

    panel->settings.resonance = 0.0f;
    // A press 8 px from the thumb grabs it without moving it. At 9 px the value jumps to the
    // pointer: (107 - 98) / 100 = 0.09.
    res->mouseDown (mouse (*res, {17, 99}, {17, 99}));
    res->mouseUp (mouse (*res, {17, 99}, {17, 99}));
    EXPECT_FLOAT_EQ (panel->settings.resonance, 0.0f);
    res->mouseDown (mouse (*res, {17, 98}, {17, 98}));
    res->mouseUp (mouse (*res, {17, 98}, {17, 98}));
    EXPECT_NEAR (panel->settings.resonance, 0.09f, 1e-6);

    // A double-click restores the default. A plain press at y 50 would have given 0.57 instead.
    res->mouseDown (mouse (*res, {17, 50}, {17, 50}, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ (panel->settings.resonance, 0.15f);
    EXPECT_EQ (res->formatValue (res->getValue()), "15%");

    auto* poly = control<Sh101Panel::Fader> ("Voices", "Poly");
    ASSERT_NE (poly, nullptr);
    EXPECT_EQ (poly->steps, 16);
    // The 16 steps are numbered 0 to 15 while voices count from 1, so step 8 means 9 voices and
    // the default of 8 voices is step 7.
    poly->setMidiValue (0.5f);
    EXPECT_EQ (panel->settings.voices, 9); // 7.5 of 15 rounds to even 8
    EXPECT_FLOAT_EQ (poly->getMidiValue() * 15.0f, 8.0f);
    poly->setValue (poly->defaultValue);
    EXPECT_EQ (panel->settings.voices, 8);
    EXPECT_EQ (poly->formatValue (1.0f), "16");
    auto* unison = control<Sh101Panel::Fader> ("Voices", "Unison");
    unison->setValue (unison->defaultValue);
    EXPECT_EQ (panel->settings.unison, 1);
    EXPECT_EQ (unison->formatValue (1.0f), "8");

    auto* cutoff = control<Sh101Panel::Fader> ("VCF", "Freq");
    EXPECT_EQ (cutoff->formatValue (0.0f), "20 Hz");
    EXPECT_EQ (cutoff->formatValue (1.0f), "18.0 kHz");
    EXPECT_EQ (control<Sh101Panel::Fader> ("Portamento", "Time")->formatValue (0.25f), "125 ms");
}

TEST_F (Sh101EditorTest, SwitchClicksPickOrCycle)
{
    auto* mode = control<Sh101Panel::Switch> ("Portamento", "Mode");
    ASSERT_NE (mode, nullptr);
    mode->setBounds (0, 0, 48, 120); // list of 60 px from y 17
    const auto span = mode->listSpan();
    EXPECT_EQ (span, juce::Range<int> (17, 77));
    // The list's 60 px hold three options of 20 px, so y 70 falls in the last one, index 2. The
    // press alone makes the whole begin, change and end sequence; no release is sent.
    mode->mouseDown (mouse (*mode, {20, 70}, {20, 70}));
    EXPECT_EQ (panel->settings.portaMode, 2);
    EXPECT_EQ (begins, 1);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (ends, 1);
    mode->mouseDown (mouse (*mode, {20, 110}, {20, 110})); // the label: next option, wrapping
    EXPECT_EQ (panel->settings.portaMode, 0);
    mode->mouseDown (mouse (*mode, {20, 110}, {20, 110}));
    EXPECT_EQ (panel->settings.portaMode, 1);
}

TEST_F (Sh101EditorTest, EnvelopeGraphDragsAndResets)
{
    auto* graph = control<Sh101Panel::EnvGraph> ("Envelope", "Env");
    ASSERT_NE (graph, nullptr);
    graph->setBounds (0, 0, 200, 126);
    panel->settings.decay = 0.9f;
    panel->settings.sustain = 0.2f;

    const float stages[4] = {panel->settings.attack, 0.9f, 0.2f, panel->settings.release};
    // The stages go in as attack, decay, sustain, release and must equal the panel's settings, or
    // the computed dots would not lie where the graph looks for them.
    const auto geo = SynthEditor::envGraphGeometry (200, 126, stages);
    // Dot 1 carries both decay and sustain, so a double-click on it resets the two together. It is
    // a complete gesture that leaves no dot active, hence one begin and one end without a release.
    graph->mouseDown (mouse (*graph, geo.dots[1], geo.dots[1], juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ (panel->settings.decay, 0.35f);
    EXPECT_FLOAT_EQ (panel->settings.sustain, 0.6f);
    EXPECT_EQ (graph->activeDot, -1);
    EXPECT_EQ (begins, 1);
    EXPECT_EQ (ends, 1);

    // The sustain dot moves the level only.
    const float now[4] = {panel->settings.attack, 0.35f, 0.6f, panel->settings.release};
    // The reset moved the dots, so their positions are worked out again. They stay valid for both
    // drags below, since the first one changes no value.
    const auto g2 = SynthEditor::envGraphGeometry (200, 126, now);
    drag (*graph, g2.dots[2], g2.dots[2] + juce::Point<float> (30.0f, 0.0f));
    EXPECT_FLOAT_EQ (panel->settings.decay, 0.35f);
    EXPECT_NEAR (panel->settings.sustain, 0.6f, 1e-5);
    // The decay dot dragged down lowers the sustain.
    drag (*graph, g2.dots[1], g2.dots[1] + juce::Point<float> (0.0f, 19.0f));
    EXPECT_NEAR (panel->settings.sustain, 0.35f, 1e-5);
    EXPECT_NEAR (panel->settings.decay, 0.35f, 1e-5);
    EXPECT_EQ (begins, 3);
    EXPECT_EQ (ends, 3);
    // A press that misses every dot starts nothing.
    graph->mouseDown (mouse (*graph, {190, 10}, {190, 10}));
    EXPECT_EQ (begins, 3);
    EXPECT_EQ (graph->formatStage (2, 0.6f), "60%");
}

TEST_F (Sh101EditorTest, FilterEnvelopeSwitchesOnWithinTheSameGesture)
{
    EXPECT_TRUE (panel->ampButton.getToggleState());
    EXPECT_FALSE (panel->filterButton.getToggleState());
    EXPECT_FALSE (panel->filterOnButton.isVisible());
    panel->filterButton.triggerClick();
    // triggerClick posts its click as a message, so the loop has to run before the result can be
    // seen.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (panel->ampButton.getToggleState());
    EXPECT_TRUE (panel->filterButton.getToggleState());
    EXPECT_TRUE (panel->filterOnButton.isVisible());
    // Changing which envelope is shown edits nothing. The counters only go up, so a zero sum means
    // that none of the callbacks fired.
    EXPECT_EQ (begins + changes + ends, 0);
    EXPECT_FALSE (panel->filterOnButton.getToggleState());

    auto* graph = control<Sh101Panel::EnvGraph> ("Envelope", "Env");
    graph->setBounds (0, 0, 200, 126);
    // The same graph now shows the filter's stages, so the dots must be computed from those.
    const float stages[4] = {panel->settings.fAttack, panel->settings.fDecay, panel->settings.fSustain,
                             panel->settings.fRelease};
    const auto geo = SynthEditor::envGraphGeometry (200, 126, stages);
    const float ampRelease = panel->settings.release;
    // One drag both raises the filter release and turns the filter envelope on. The single begin
    // and end below prove that the two belong to one gesture, and the amp release must not move.
    drag (*graph, geo.dots[3], geo.dots[3] + juce::Point<float> (20.0f, 0.0f));
    EXPECT_TRUE (panel->settings.filterEnv);
    EXPECT_TRUE (last.filterEnv);
    EXPECT_TRUE (panel->filterOnButton.getToggleState());
    EXPECT_GT (panel->settings.fRelease, 0.3f);
    EXPECT_FLOAT_EQ (panel->settings.release, ampRelease);
    EXPECT_EQ (begins, 1);
    EXPECT_EQ (ends, 1);

    panel->filterOnButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (panel->settings.filterEnv);
    EXPECT_EQ (begins, 2);
    EXPECT_EQ (ends, 2);

    panel->ampButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (panel->filterOnButton.isVisible());
    // Back on the amp page, the graph reads the amp release again, which the filter drag left
    // alone.
    EXPECT_FLOAT_EQ (graph->getStage (3), ampRelease);
}

TEST_F (Sh101EditorTest, OwnerWritesSettingsAndSyncs)
{
    auto preset = Sh101::Settings::factoryPreset (3);
    // The button starts switched off, so forcing this on makes the sync visible whatever the
    // preset holds.
    preset.filterEnv = true;
    panel->settings = preset;
    panel->syncFromSettings();
    EXPECT_TRUE (panel->filterOnButton.getToggleState());
    EXPECT_FLOAT_EQ (control<Sh101Panel::Fader> ("VCF", "Freq")->getValue(), preset.cutoff);
    EXPECT_EQ (control<Sh101Panel::Switch> ("Modulator", "Wave")->getIndex(), preset.lfoWave);
    // Syncing must stay silent, or an owner that writes settings would get its own change reported
    // back.
    EXPECT_EQ (begins + changes + ends, 0);
}

TEST_F (Sh101EditorTest, Screenshot)
{
    panel->setSize (1000, 360);
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    const auto file = rig::shotFile ("sh101-editor.png");
    // FileOutputStream appends to an existing file, so an old picture has to be removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
    // The first row of sections starts at y 2, so this pixel belongs to the background, which must
    // be opaque black.
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colour (0xff000000));
}
} // namespace
