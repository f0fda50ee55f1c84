// The panel: value texts, switches, the on-screen keyboard, drops, the knob and the graphs.
#include "../../sampler/sampler-test-support.h"
#include "platform/x11-atoms.h"
#include "window/sampler/sample-piano-panel.h"

using namespace samplertest;

namespace
{
// The Sampler with its panel, which shows it and hands it every change.
struct PanelRig : Rig
{
    // The base class has built the model by the time the panel member binds to it, and the panel
    // is destroyed first. The size is needed before any check of geometry.
    PanelRig() { panel.setSize (900, 420); }
    SamplePiano::Panel panel{piano};
};
} // namespace

TEST (SamplerPanel, KnobValueTexts)
{
    PanelRig rig;
    auto& p = rig.panel;
    auto& m = rig.piano;
    struct Case
    {
        int knob;
        double value;
        const char* text;
    };
    // Start shows two decimals for small values and none at 25%. Cutoff is exponential, 20 Hz *
    // 1000^value: 0.5 gives 632 Hz and 0.7 gives 2.52 kHz. Env rounds before it picks a sign, so
    // 0.003 reads "0%" and not "+0%".
    const Case cases[] = {
        {SamplePiano::kLevel, 0.8, "80%"},       {SamplePiano::kStart, 0.05, "5.00%"},
        {SamplePiano::kStart, 0.25, "25%"},      {SamplePiano::kStart, 0.0, "0.00%"},
        {SamplePiano::kTune, -3, "-3"},          {SamplePiano::kFine, 12, "12 ct"},
        {SamplePiano::kAttack, 0.01, "0.01 s"},  {SamplePiano::kRoot, 57, "A3"},
        {SamplePiano::kGlide, 0, "Off"},         {SamplePiano::kGlide, 0.25, "250 ms"},
        {SamplePiano::kCutoff, 1, "20.0 kHz"},   {SamplePiano::kCutoff, 0.5, "632 Hz"},
        {SamplePiano::kCutoff, 0.7, "2.52 kHz"}, {SamplePiano::kEnv, 0.003, "0%"},
        {SamplePiano::kEnv, 0.35, "+35%"},       {SamplePiano::kEnv, -0.35, "-35%"},
        {SamplePiano::kSpeed, 0.65, "3.1 Hz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (m.knobText (c.knob, c.value), c.text) << c.value;
    // The state is set silently and the handler called by hand, so it runs at once without a
    // message loop. The handler must find the new state already in place.
    p.getButton ("Sync").setToggleState (true, juce::dontSendNotification);
    p.getButton ("Sync").onClick();
    // With Sync on, the same knob range reads as note lengths, from four bars at 0 to 1/64 at 1.
    EXPECT_EQ (m.knobText (SamplePiano::kSpeed, 0.5), "1/4");
    EXPECT_EQ (m.knobText (SamplePiano::kSpeed, 1.0), "1/64");
    EXPECT_EQ (m.knobText (SamplePiano::kSpeed, 0.0), "4 bars");
    // The second value is rounded to a whole number and shown with its sign: 12.4 becomes +12.
    EXPECT_EQ (m.rootText (57, 12.4f), "A3 +12");
    EXPECT_EQ (m.rootText (57, -7.0f), "A3 -7");
}

TEST (SamplerPanel, SwitchesChangeTheSettingsAndSave)
{
    PanelRig rig;
    auto& p = rig.panel;
    auto& m = rig.piano;
    // Here the toggle state is not set first: the handler works from the settings and then updates
    // the button, which is why both are checked.
    p.getButton ("Vib").onClick();
    EXPECT_EQ (m.getSettings().lfoTarget, 0);
    EXPECT_TRUE (p.getButton ("Vib").getToggleState());
    EXPECT_EQ (p.getKnob (SamplePiano::kDepth).getValueText(), "30%");
    p.getButton ("Vib").onClick();
    EXPECT_EQ (m.getSettings().lfoTarget, -1);
    EXPECT_FALSE (p.getButton ("Vib").getToggleState());
    // Switching the target off keeps the depth, so it returns as it was when a target is chosen
    // again.
    EXPECT_FLOAT_EQ (m.getSettings().lfoDepth, 0.3f);

    m.selectFilterType (1);
    EXPECT_TRUE (m.getSettings().filterOn);
    // Choosing the type that is already active switches the filter off; any other choice selects
    // that type.
    m.selectFilterType (1);
    EXPECT_FALSE (m.getSettings().filterOn);
    m.selectFilterType (3);
    EXPECT_EQ (m.getSettings().filterType, 3);

    int offCalls = 0;
    // Counts switching off only, so the second setOn (false) shows that a call without a change
    // does not notify.
    m.onEnabledChanged = [&offCalls] (bool on) { offCalls += on ? 0 : 1; };
    m.setOn (false);
    m.setOn (false);
    EXPECT_EQ (offCalls, 1);
    EXPECT_EQ (p.getButton ("Off").getButtonText(), "Off");
    const auto json = m.getDataFolder().getChildFile ("sampler.json").loadFileAsString();
    // A plain text search, so it depends on the writer putting one space after the colon.
    EXPECT_TRUE (json.contains ("\"on\": false"));

    // The two play modes exclude each other: 1 is reverse and 0 is forward, and lighting one must
    // clear the other.
    p.getPlayModeToggle (1).onClick();
    EXPECT_TRUE (m.getSettings().reverse);
    EXPECT_FALSE (p.getPlayModeToggle (0).getToggleState());
    p.getPlayModeToggle (0).onClick();
    EXPECT_TRUE (p.getPlayModeToggle (0).getToggleState());
    EXPECT_FALSE (m.getSettings().reverse);

    // Reset keeps the on switch and Root, and stores at once.
    p.getKnob (SamplePiano::kRoot).setValue (50, true);
    p.getKnob (SamplePiano::kLevel).setValue (0.3, true);
    p.getButton ("Reset").onClick();
    EXPECT_EQ (m.getSettings().root, 50);
    EXPECT_FLOAT_EQ (m.getSettings().level, 0.8f);
    // The switch was turned off earlier in this test and must not be turned on again by Reset.
    EXPECT_FALSE (m.getSettings().on);
    EXPECT_EQ (rig.statuses[rig.statuses.size() - 1], "Sampler reset. The sample and its Root stay.");
}

TEST (SamplerPanel, KeyboardGeometryAndNotes)
{
    PanelRig rig;
    auto& p = rig.panel;
    auto& m = rig.piano;
    struct Case
    {
        int width, highest;
    };
    // The highest start depends on how many keys fit. At 600 px there are three octaves, and 84 +
    // 36 = 120. It is 24 at both 1424 and 1600 px, so past a certain width the keys get wider
    // instead of more numerous.
    for (auto c : {Case{600, 84}, Case{1424, 24}, Case{1600, 24}, Case{400, 108}})
    {
        p.setSize (c.width, 420);
        EXPECT_EQ (p.maxKeyBase(), c.highest) << c.width;
    }
    p.setSize (600, 420);
    p.setKeyBase (48);
    // The pitch wheel lies in the same band as the keys, so its top and height serve for them too.
    const auto keys = p.getPitchWheelControl().getBounds();
    const int top = keys.getY(), h = keys.getHeight();
    // The points below are taken a few pixels from the top and bottom edges, which needs a band
    // high enough to keep them apart.
    ASSERT_GT (h, 8);
    // The keys start at x = 72 and fill 520 px with 21 white keys, about 24.8 px each.
    const double ww = 520.0 / 21.0;
    EXPECT_EQ (p.keyAt ({73, top + h - 2}), 48);
    // x = 96 is on the border of the first two white keys. Near the top that is the black key
    // between them, 49; near the bottom it would be a white one.
    EXPECT_EQ (p.keyAt ({(int)(72 + ww), top + 2}), 49);
    EXPECT_EQ (p.keyAt ({(int)(72 + ww * 1.5), top + h - 2}), 50);
    // Left of x = 72 there are no keys, and below the band there are none either; both give -1.
    EXPECT_EQ (p.keyAt ({40, top + 5}), -1);
    EXPECT_EQ (p.keyAt ({100, top + h + 1}), -1);

    // Out-of-range starts are clamped to 0 and the highest start for the present width, 84 here.
    // The button that would go further is disabled at each end.
    p.setKeyBase (200);
    EXPECT_EQ (p.getKeyBase(), 84);
    EXPECT_EQ (p.getKeyBaseLabel().getText(), "C6");
    EXPECT_FALSE (p.getButton (juce::CharPointer_UTF8 ("\xe2\x96\xb2")).isEnabled());
    p.setKeyBase (-30);
    EXPECT_EQ (p.getKeyBase(), 0);
    EXPECT_FALSE (p.getButton (juce::CharPointer_UTF8 ("\xe2\x96\xbc")).isEnabled());
}

TEST (SamplerPanel, DroppedPathsAndClips)
{
    // The ending is compared without regard to case and taken from the last path part only. Both
    // slash and backslash separate parts, so a dot in a folder name does not count as an ending.
    for (auto [path, sound] : {std::pair<const char*, bool>{"/a/b.WAV", true},
                               {"/a/b.flac", true},
                               {"/a/b.txt", false},
                               {"/a.b/c", false},
                               {"C:\\x.y\\z", false},
                               {"/a/b.opus", true}})
        EXPECT_EQ (SamplePiano::isSoundFilePath (path), sound) << path;
    PanelRig rig;
    // One sound file among the dragged files is enough to accept the drag.
    EXPECT_TRUE (rig.panel.isInterestedInFileDrag ({"/x/notes.txt", "/x/a.flac"}));
    EXPECT_FALSE (rig.panel.isInterestedInFileDrag ({"/x/notes.txt"}));
    juce::String dropped;
    rig.piano.onClipDropped = [&dropped] (const juce::String& id) { dropped = id; };
    juce::Component source;
    // The prefix is removed before the callback gets the id. It must stand at the very start: "x
    // clip:abc" is turned down below.
    rig.panel.itemDropped ({"clip:abc", &source, {}});
    EXPECT_EQ (dropped, "abc");
    EXPECT_FALSE (rig.panel.isInterestedInDragSource ({"x clip:abc", &source, {}}));
    EXPECT_TRUE (rig.panel.isInterestedInDragSource ({"clip:abc", &source, {}}));
}

TEST (SamplerPanel, KnobRangeAndMidi)
{
    SamplePiano::Knob knob ("Test", 0.001, 1.0, 0.5);
    int calls = 0;
    knob.onValueChange = [&calls] { ++calls; };
    // Clamped to the lower bound 0.001. That differs from the initial 0.5, so it is the first of
    // the two calls counted.
    knob.setValue (0.0, true);
    EXPECT_EQ (knob.getValue(), 0.001);
    knob.setValue (5.0, true);
    EXPECT_EQ (knob.getValue(), 1.0);
    // One millionth below the present 1.0 is treated as no change, so the count stays at 2.
    knob.setValue (1.0 - 0.000001, true);
    EXPECT_EQ (calls, 2);
    SamplePiano::Knob root ("Root", 0, 127, 60);
    // 60 of a range of 127 is 0.472. The way back is clamped, so 1.5 lands on 127 rather than
    // outside the range.
    EXPECT_NEAR (root.getMidiValue(), 0.472, 0.001);
    root.setMidiValue (1.5f);
    EXPECT_EQ (root.getValue(), 127.0);
}

TEST (SamplerPanel, EnvelopeGraphLayoutAndDrag)
{
    PanelRig rig;
    auto& p = rig.panel;
    auto& m = rig.piano;
    // Set with notification, since the graph draws from the settings the knobs write to.
    p.getKnob (SamplePiano::kAttack).setValue (0.25, true);
    p.getKnob (SamplePiano::kDecay).setValue (0.5, true);
    p.getKnob (SamplePiano::kSustain).setValue (0.5, true);
    p.getKnob (SamplePiano::kRelease).setValue (2.0, true);
    auto& graph = p.getEnvGraph();
    graph.setSize (200, 120);
    const auto l = graph.getLayout();
    // Heights run from y = 8 at full level to y = 96 at zero, so a sustain of 0.5 lies at 96 - 0.5
    // * 88 = 52. Dots 1 and 2 share that height because they bound the sustain.
    const juce::Point<float> want[] = {{32.5f, 8.0f}, {77.5f, 52.0f}, {145.0f, 52.0f}, {190.0f, 96.0f}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (l.dots[i].x, want[i].x, 0.01f) << i;
        EXPECT_NEAR (l.dots[i].y, want[i].y, 0.01f) << i;
    }
    // A dot can be grabbed from some way off: 13.9 px still counts. The next point is about 39 px
    // from the nearest dot and hits nothing.
    EXPECT_EQ (graph.dotAt ({77.5f, 52.0f + 13.9f}), 1);
    EXPECT_EQ (graph.dotAt ({100.0f, 20.0f}), -1);
    // 632.456 Hz is the cutoff itself at knob value 0.5. There the gain is 0.5 without resonance,
    // -6.02 dB, and 25 with full resonance, 27.96 dB. With the filter off the response is exactly
    // 0 dB.
    EXPECT_NEAR (SamplePiano::FilterGraph::responseDb (632.456, 0.5, 0.0, 0, 0, true), -6.02, 0.05);
    EXPECT_NEAR (SamplePiano::FilterGraph::responseDb (632.456, 0.5, 1.0, 0, 0, true), 27.96, 0.05);
    EXPECT_EQ (SamplePiano::FilterGraph::responseDb (632.456, 0.5, 1.0, 0, 0, false), 0.0);
}

TEST (SamplerPanel, ALitSwitchReadsApartFromAnUnlitOne)
{
    PanelRig rig;
    auto& p = rig.panel;
    auto& m = rig.piano;
    p.setSize (900, 420);
    // Default settings: the Sampler is on and Poly is lit; Mono and Load are not.
    const auto ring = [] (juce::Button& b)
    {
        // One size for all buttons, so the sampled pixels fall on the same parts: the middle of
        // the top edge for the ring and a point just inside the left edge for the fill.
        b.setSize (56, 26);
        const auto image = b.createComponentSnapshot (b.getLocalBounds(), true, 1.0f);
        return std::pair<juce::Colour, juce::Colour> (image.getPixelAt (b.getWidth() / 2, 0),
                                                      image.getPixelAt (3, b.getHeight() / 2));
    };
    // Sums the differences of the three channels, from 0 to 765. The channels are promoted to int
    // before the subtraction, so a negative difference survives until abs.
    const auto distance = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
               std::abs (a.getBlue() - b.getBlue());
    };
    for (const char* lit : {"On", "Poly"})
    {
        SCOPED_TRACE (lit);
        ASSERT_TRUE (p.getButton (lit).getToggleState());
        for (const char* unlit : {"Mono", "Load"})
        {
            SCOPED_TRACE (unlit);
            ASSERT_FALSE (p.getButton (unlit).getToggleState());
            const auto on = ring (p.getButton (lit)), off = ring (p.getButton (unlit));
            // The tolerance of 12 allows for smoothing at the edge yet is far smaller than the gap
            // between the two ring colours.
            EXPECT_LE (distance (on.first, juce::Colour (0xffe7e9ea)), 12) << "a lit switch is ringed bright";
            EXPECT_LE (distance (off.first, juce::Colour (0xff6e7681)), 12) << "an unlit one dimly";
            EXPECT_GE (distance (on.second, off.second), 20) << "and their fills differ";
        }
    }
    // The icon switches share the frame: Forward is lit from the start.
    EXPECT_EQ (ring (p.getPlayModeToggle (0)).first, ring (p.getButton ("Poly")).first);
}

// The panel follows what changes in the model from elsewhere: a sample set and cleared, the
// strip's start, the slices and a settings file read at start.
TEST (SamplerPanel, ShowsWhatTheModelSays)
{
    PanelRig rig;
    auto& p = rig.panel;
    auto& m = rig.piano;
    EXPECT_EQ (p.getNameLabel().getText(), "Drop a sample");
    // Two seconds of a 440 Hz sine; the Root knob must then show the matching note, A4.
    m.setSample (sine (440.0, 48000.0, 96000), 48000.0, "tone");
    EXPECT_EQ (p.getNameLabel().getText(), "tone");
    EXPECT_EQ (p.getKnob (SamplePiano::kRoot).getValueText(), "A4");
    m.setStartKnob (0.25f);
    // Compared with the model's own value, so the check does not depend on how a start position is
    // rounded.
    EXPECT_EQ (p.getKnob (SamplePiano::kStart).getValue(), m.getControlValue (SamplePiano::kStart));
    EXPECT_EQ (p.getKnob (SamplePiano::kStart).getValueText(), "25%");
    m.setSlicing (true);
    m.setSliceMode (6);
    EXPECT_TRUE (p.getButton ("Slice").getToggleState());
    EXPECT_EQ (p.getSliceModeBox().getSelectedId(), 6);
    EXPECT_EQ (p.getSliceCountLabel().getText(), "16 slices");
    // The synchronous notification runs the change handler before the call returns, so the slices
    // can be checked on the next line.
    p.getSliceModeBox().setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (m.getSlices().size(), 8u);
    EXPECT_EQ (p.getSliceCountLabel().getText(), "8 slices");

    m.setKeyBase (60);
    {
        // A second model on the same data folder stands in for a new start of the program. Its
        // panel is built before the settings are loaded, so it has to follow the load instead of
        // reading the values once when built.
        SamplePiano again;
        again.setDataFolder (m.getDataFolder());
        again.setFormatManager (&rig.formats);
        SamplePiano::Panel shown (again);
        shown.setSize (900, 420);
        again.loadSamplerJson();
        EXPECT_EQ (shown.getKeyBaseLabel().getText(), "C4");
        EXPECT_EQ (shown.getKnob (SamplePiano::kStart).getValueText(), "25%");
        EXPECT_EQ (shown.getNameLabel().getText(), "tone");
    }
    m.clearSample();
    EXPECT_EQ (p.getNameLabel().getText(), "Drop a sample");
}

// The panel's poller runs only while it shows, and nothing of the Sampler polls once it is
// closed and has settled.
TEST (SamplerPanel, AHiddenPanelWakesNothing)
{
    platform::internWindowManagerAtoms();
    PanelRig rig;
    // The tick is shared by the whole process, so these checks also count on earlier tests having
    // left nothing running.
    const auto ticking = [] { return DisplayTick::shared().getSource() != DisplayTick::Source::idle; };
    juce::Component window;
    window.setSize (900, 420);
    // Added hidden, unlike with addAndMakeVisible, so the window can be on screen while the panel
    // is not.
    window.addChildComponent (rig.panel);
    window.addToDesktop (0);
    window.setVisible (true);
    EXPECT_FALSE (ticking());
    rig.panel.setVisible (true);
    EXPECT_TRUE (ticking());
    rig.panel.setVisible (false);
    EXPECT_FALSE (ticking());
    window.removeFromDesktop();
}
