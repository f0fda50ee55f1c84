#include "../../keys/keys-test-support.h"

#include "platform/x11-atoms.h"
#include "window/keys/keys-panel.h"
#include "window/keys/keys-views.h"
#include "window/keys/roll-panel.h"
#include "window/notes/midi-map-overlay.h"

#include <algorithm>
#include <cstdlib>

using namespace keystest;

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, int x, int y)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float> ((float)x, (float)y),
                             juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), juce::Point<float> ((float)x, (float)y),
                             juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (KeysPanel, LayoutKeepsTheEditorAndTheKeyboardInTheirShares)
{
    juce::ScopedJuceInitialiser_GUI init;
    KeyboardSynth synth;
    KeyboardSynthViews views{synth};
    auto& panel = views.getKeysPanel();
    panel.setSize (1000, 400);
    EXPECT_EQ (panel.getKeyboardTop(), 268);

    panel.setSize (80, 400);
    EXPECT_EQ (panel.noteAtPoint (75, 300), -1);

    // 1344 pixels of keys: eight octaves from note 24 at most, whatever the octave.
    panel.setSize (1344 + 80, 400);
    synth.setKeysOctave (7);
    EXPECT_EQ (panel.lowestKey(), 24);
}

TEST (KeysPanel, BlackKeysWinAboveTheirHeightAndDragsMoveTheHeldNote)
{
    juce::ScopedJuceInitialiser_GUI init;
    KeyboardSynth synth;
    KeyboardSynthViews views{synth};
    auto& panel = views.getKeysPanel();
    panel.setSize (8 + 72 + 168, 400); // one octave of keys, 24 pixels a white key
    synth.setKeysOctave (4);           // C4 at the left
    const int top = panel.getKeyboardTop();
    EXPECT_EQ (panel.noteAtPoint (72 + 24, top + 10), 61) << "upper part between C and D: C#";
    EXPECT_EQ (panel.noteAtPoint (72 + 24, top + 120), 62) << "lower part: the white key D";
    EXPECT_EQ (panel.noteAtPoint (72 + 5, top + 120), 60);

    std::vector<juce::String> events;
    panel.mouseDown (mouseAt (panel, 72 + 5, top + 120));
    EXPECT_TRUE (synth.isVoiceSounding (60));
    panel.mouseDrag (mouseAt (panel, 72 + 30, top + 120));
    EXPECT_FALSE (synth.isVoiceSounding (60));
    EXPECT_TRUE (synth.isVoiceSounding (62));
    panel.mouseUp (mouseAt (panel, 72 + 30, top + 120));
    EXPECT_FALSE (synth.isVoiceSounding (62));
}

TEST (KeysPanel, AnEditInTheOtherModelsEditorSwitchesAndShowsCustom)
{
    juce::ScopedJuceInitialiser_GUI init;
    KeyboardSynth synth;
    KeyboardSynthViews views{synth};
    auto& panel = views.getKeysPanel();
    panel.setSize (1000, 420);
    panel.setModel (2);
    EXPECT_EQ (synth.getSettings().model, 2);
    EXPECT_TRUE (panel.getModelButton (2).getToggleState());
    EXPECT_EQ (panel.getPatchBox().getText(), "Init");
    // What the 101 editor's change does while the Mega plays: its record, model 1.
    auto s = synth.getSettings();
    s.sh101.cutoff = 0.11f;
    s.model = 1;
    synth.setSettings (s);
    panel.markPatchCustom();
    panel.rebuildPatchList();
    EXPECT_EQ (panel.getPatchBox().getSelectedId(), 0);
    EXPECT_EQ (panel.getPatchBox().getTextWhenNothingSelected(), "Custom");
    EXPECT_TRUE (panel.getModelButton (1).getToggleState());

    // Stepping down from "Init" picks the first preset of the first kind folder.
    panel.setModel (1);
    auto plain = synth.getSettings();
    plain.sh101 = Sh101::Settings();
    synth.setSettings (plain);
    panel.rebuildPatchList();
    panel.stepPatch (1);
    EXPECT_EQ (panel.getSelectedFactory(), 1);
    EXPECT_TRUE (synth.getSettings().sh101.equals (Sh101::Settings::factoryPreset (1)));
}

// Map mode lights the pitch and mod wheels with the other mappable controls; a learned
// controller moves each as its own hand would, and the pitch wheel stays where it is put.
TEST (KeysPanel, TheWheelsAreMidiMappable)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    platform::internWindowManagerAtoms(); // before the first window, as the program does
    juce::ScopedJuceInitialiser_GUI init;
    KeyboardSynth synth;
    KeyboardSynthViews views{synth};
    auto& panel = views.getKeysPanel();
    juce::Component root;
    root.setSize (1000, 400);
    root.addAndMakeVisible (panel);
    panel.setBounds (root.getLocalBounds());
    MidiMap links;
    MidiMapOverlay map (root, links);
    root.addChildComponent (map);
    map.setBounds (root.getLocalBounds());
    root.setVisible (true);
    root.addToDesktop (0);

    map.setMapMode (true);
    const auto lit = map.findLitControls();
    auto isLit = [&lit] (juce::Component& c)
    { return std::any_of (lit.begin(), lit.end(), [&c] (const MidiMapOverlay::Lit& l) { return l.control == &c; }); };
    EXPECT_TRUE (isLit (panel.getPitchWheel()));
    EXPECT_TRUE (isLit (panel.getModWheel()));

    struct Case
    {
        PerformanceWheel& wheel;
        int controller;
        int value;
        std::function<float()> heard;
        float expected;
    };
    const Case cases[] = {
        {panel.getModWheel(), 1, 127, [&synth] { return synth.getModWheel(); }, 1.0f},
        {panel.getModWheel(), 1, 0, [&synth] { return synth.getModWheel(); }, 0.0f},
        {panel.getPitchWheel(), 20, 0, [&synth] { return synth.getPitchBend(); }, -1.0f},
        {panel.getPitchWheel(), 20, 127, [&synth] { return synth.getPitchBend(); }, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("CC ") + juce::String (c.controller) + " at " + juce::String (c.value));
        map.setMapMode (true);
        map.pickControl (&c.wheel);
        ASSERT_TRUE (links.takeMidi (juce::MidiMessage::controllerEvent (1, c.controller, 64)));
        map.drainNow();
        map.setMapMode (false);
        ASSERT_TRUE (links.takeMidi (juce::MidiMessage::controllerEvent (1, c.controller, c.value)));
        map.drainNow();
        EXPECT_NEAR (c.heard(), c.expected, 0.01f);
        EXPECT_NEAR (c.wheel.getMidiValue(), c.value / 127.0f, 0.01f);
    }
    root.removeFromDesktop();
}

// A 162-pixel wheel: a body of 144 over the caption, a track of 132 whose ridges roll one and a
// half pixels for each pixel of travel, a mark 2 pixels high, and the brighter edge while held.
TEST (PerformanceWheel, PaintsTheTrackTheRollingRidgesAndAThinMark)
{
    juce::ScopedJuceInitialiser_GUI init;
    float value = 0.0f;
    PerformanceWheel wheel ("Pitch");
    wheel.springsBack = true;
    wheel.getValue = [&value] { return value; };
    wheel.setValue = [&value] (float v) { value = v; };
    wheel.setSize (26, 162);
    const auto paint = [&wheel]
    {
        juce::Image image (juce::Image::ARGB, 26, 162, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        wheel.paint (g);
        return image;
    };
    const auto near = [] (juce::Colour a, juce::uint32 b)
    {
        const juce::Colour c (b);
        return std::abs (a.getRed() - c.getRed()) <= 3 && std::abs (a.getGreen() - c.getGreen()) <= 3 &&
               std::abs (a.getBlue() - c.getBlue()) <= 3;
    };
    constexpr juce::uint32 track = 0xff1c2126, ridge = 0xff2c3238, mark = 0xffe7e9ea;

    struct Case
    {
        float value;
        int markRow, ridgeRow; // the mark's top row; a ridge clear of the mark
    };
    const Case cases[] = {{0.0f, 138, 14}, {2.0f / 132.0f, 137, 17}, {0.5f, 73, 17}, {1.0f, 8, 14}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        value = c.value;
        const auto image = paint();
        EXPECT_TRUE (near (image.getPixelAt (10, c.markRow), mark));
        EXPECT_TRUE (near (image.getPixelAt (10, c.markRow + 1), mark));
        EXPECT_FALSE (near (image.getPixelAt (10, c.markRow + 2), mark)) << "a 2-pixel mark";
        EXPECT_TRUE (near (image.getPixelAt (12, c.ridgeRow), ridge));
        EXPECT_TRUE (near (image.getPixelAt (12, c.ridgeRow + 1), track));
        EXPECT_TRUE (near (image.getPixelAt (12, c.ridgeRow + 6), ridge));
    }

    // The centre marks of a wheel that springs back, beside the track.
    value = 0.0f;
    const auto rest = paint();
    EXPECT_GT (rest.getPixelAt (3, 74).getBrightness(), 0.15f);
    EXPECT_GT (rest.getPixelAt (22, 74).getBrightness(), 0.15f);

    // Held, the edge turns from 0xff22282a to 0xff3a4046.
    const auto edge = [] (const juce::Image& image)
    {
        int brightest = 0;
        for (int y = 20; y < 60; ++y) // clear of the centre marks
            brightest = juce::jmax (brightest, (int)image.getPixelAt (2, y).getBlue());
        return brightest;
    };
    const int idle = edge (rest);
    wheel.mouseDown (mouseAt (wheel, 13, 80));
    const int held = edge (paint());
    wheel.mouseUp (mouseAt (wheel, 13, 80));
    EXPECT_GT (held, idle + 8) << idle << " -> " << held;
    EXPECT_FLOAT_EQ (value, 0.5f) << "the pitch wheel springs back when let go";
}
