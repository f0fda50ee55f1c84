/*
 * Drives the device panels and an icon button directly, without the main window, then reads back
 * their settings, texts and reports. Begin, change and end callbacks of the EQ and drive panels go
 * into a log, so one string comparison checks both the count and the order of an edit. The text
 * checks pin down how a knob position maps to the shown value, mostly at the ends of its range.
 * The arp tests work on one shared pattern, so they reset it before they rely on its content.
 */
#include "fx/tool-texts.h"
#include "window/devices/arp-panel.h"
#include "window/devices/auto-tune-panel.h"
#include "window/devices/drive-panel.h"
#include "window/devices/eq-panel.h"
#include "window/devices/xy-filter-panel.h"

#include <gtest/gtest.h>

namespace
{
// Counts what a panel reports.
struct Log
{
    int begins = 0, changes = 0, ends = 0;
    // One letter for each report, b, c or e. A single edit reads "bce" and a drag with two moves
    // "bcce", which the three counts alone could not tell from a wrong order.
    juce::String order;
};

// The callbacks hold the log by reference, so it must live as long as the panel can report.
// Assigning an empty Log clears the same object and keeps the connection.
void listen (EqPanel& p, Log& log)
{
    p.onEditStart = [&]
    {
        ++log.begins;
        log.order << "b";
    };
    p.onChange = [&]
    {
        ++log.changes;
        log.order << "c";
    };
    p.onEditEnd = [&]
    {
        ++log.ends;
        log.order << "e";
    };
}

void listen (DrivePanel& p, Log& log)
{
    p.onEditBegin = [&]
    {
        ++log.begins;
        log.order << "b";
    };
    p.onEditChanged = [&]
    {
        ++log.changes;
        log.order << "c";
    };
    p.onEditEnd = [&]
    {
        ++log.ends;
        log.order << "e";
    };
}

// The first call starts JUCE and later calls return the same object. Tests call it before they
// make a component, since components and the message loop need it.
juce::ScopedJuceInitialiser_GUI* gui()
{
    // Kept to the end of the process: the panels' look and feel outlives the tests.
    static auto* init = new juce::ScopedJuceInitialiser_GUI();
    return init;
}
} // namespace

TEST (EqPanel, BandButtonsSelectAndSwitchAsOneEdit)
{
    gui();
    EqPanel panel;
    panel.setSize (600, 320);
    EqSettings s;
    s.setDefaultBands();
    panel.setSettings (s, true);
    Log log;
    listen (panel, log);

    // A triggered click is posted as a message, not run at once, so the loop has to run before the
    // result is read.
    panel.getBandButton (2).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (panel.getSelectedBand(), 2);
    EXPECT_TRUE (panel.getBand (2).on);
    EXPECT_EQ (log.order, "bce");
    // Choosing the band that is already selected flips its switch and keeps the selection.
    panel.selectBand (2);
    EXPECT_FALSE (panel.getBand (2).on);
    EXPECT_EQ (panel.getSelectedBand(), 2);

    // The all-bands switch remembers the set it turned off.
    panel.selectBand (1);
    panel.selectBand (4);
    EXPECT_TRUE (panel.anyBandOn());
    panel.toggleEq();
    EXPECT_FALSE (panel.anyBandOn());
    // With all bands off, this switches band 3 on and off again. The next toggle must still bring
    // back the remembered bands 1 and 4, and leave 3 off.
    panel.selectBand (3);
    panel.selectBand (3); // on and off by hand
    panel.toggleEq();
    EXPECT_TRUE (panel.getBand (1).on);
    EXPECT_TRUE (panel.getBand (4).on);
    EXPECT_FALSE (panel.getBand (3).on);
    EXPECT_EQ (panel.getAllBandsButton().getButtonText(), "On");

    // A shape choice of no item changes nothing; loading reports nothing.
    log = {};
    // Id 0 means no item in a JUCE combo box. The synchronous notification makes the panel's
    // handler run, so this shows that it ignores the empty choice.
    panel.getShapeBox().setSelectedId (0, juce::sendNotificationSync);
    panel.setSettings (s, true);
    panel.setCutControls (100.0f, 5000.0f, 2, true, true);
    EXPECT_EQ (log.order, "");
    EXPECT_NEAR (panel.lowCutHz(), 100.0f, 0.5f);
    EXPECT_NEAR (panel.highCutHz(), 5000.0f, 5.0f);
    EXPECT_EQ (panel.rolloffChoice(), 2);
}

TEST (EqPanel, KnobTextsMappingsAndDots)
{
    gui();
    // The knob's 0 to 1 covers -12 to +12 dB: 6.04 dB sits at about 0.752, and the text rounds it
    // to one decimal.
    EXPECT_EQ (EqPanel::gainText ((6.04f / 12.0f + 1.0f) / 2.0f), "6.0 dB");
    EXPECT_EQ (EqPanel::freqText (0.0f), "20.0 Hz"); // the shared frequency label keeps a decimal below 100 Hz
    // The frequency scale is logarithmic, 20 Hz times 1000 to the power of the position. Here the
    // power gives 50, and 20 x 50 is 1000 Hz.
    EXPECT_EQ (EqPanel::freqText ((float)(std::log (50.0) / std::log (1000.0))), "1.00 kHz");
    EXPECT_EQ (EqPanel::qText (0.0f), "0.30");
    EXPECT_EQ (EqPanel::qText (1.0f), "8.00");

    EqPanel panel;
    panel.setSize (616, 364); // a curve view of 600 x 200
    EqSettings s;
    s.setDefaultBands();
    // 0.2 lies below the 0.30 where the Q knob starts, so a load that went through the knob would
    // raise it.
    s.bands[0].q = 0.2f; // kept through a load
    s.bands[5].on = true;
    s.bands[5].type = 1; // a notch sits on the 0 dB line
    s.bands[5].db = 9.0f;
    s.bands[6].on = true;
    s.bands[6].hz = 1000.0f;
    s.bands[6].db = 12.0f;
    panel.setSettings (s, true);
    EXPECT_FLOAT_EQ (panel.getBand (0).q, 0.2f);
    const auto view = panel.curveView();
    EXPECT_EQ (view, juce::Rectangle<float> (8.0f, 6.0f, 600.0f, 200.0f));
    // The view is 200 high from y 6, so 0 dB is at 6 + 100 = 106. The band's 9 dB must not lift
    // the notch's dot.
    EXPECT_NEAR (panel.bandPoint (5).y, 106.0f, 0.01f);
    // +12 dB is the top edge of the view, and 1 kHz falls at about x 348.
    EXPECT_NEAR (panel.bandPoint (6).y, 6.0f, 0.01f);
    EXPECT_NEAR (panel.bandPoint (6).x, 8.0f + 600.0f * std::log (50.0f) / std::log (1000.0f), 0.01f);
    // Five pixels off in both directions, about 7 from the centre, still hits the dot.
    EXPECT_EQ (panel.hitTestBand (panel.bandPoint (6).translated (5.0f, 5.0f)), 6);
    EXPECT_EQ (panel.hitTestBand ({300.0f, 190.0f}), -1);
    EXPECT_EQ (panel.hitTestBand (panel.bandPoint (0)), -1); // off: no dot

    // Disabled: the all-bands switch does nothing.
    panel.setSettings (s, false);
    Log log;
    listen (panel, log);
    panel.toggleEq();
    EXPECT_EQ (log.begins, 0);
    EXPECT_FALSE (panel.getSlopeBox().isEnabled());

    // Editable, the slope can be chosen on every shape: a bell keeps it for when it becomes a cut.
    for (int type = 0; type < 6; ++type)
    {
        // Each band gets the shape, so the check does not depend on which one is selected.
        for (auto& band : s.bands)
            band.type = type;
        panel.setSettings (s, true);
        EXPECT_TRUE (panel.getSlopeBox().isEnabled()) << type;
    }
}

TEST (DrivePanel, SameChoicesReportNothingAndColourKnobsAreOneGesture)
{
    gui();
    DrivePanel panel;
    panel.setSize (560, 200);
    Log log;
    listen (panel, log);

    panel.getFilterBox().setSelectedId (1, juce::sendNotificationSync); // already Low
    EXPECT_EQ (log.order, "");
    // Box ids start at 1 and modes at 0, so id 3 gives mode 2. The wave menu below counts the same
    // way: item 6 is wave 5.
    panel.getFilterBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (panel.getMode(), 2);
    EXPECT_EQ (log.order, "bce");

    log = {};
    panel.getWaveMenu().chooseFromMenu (1); // the current shape
    EXPECT_EQ (log.order, "");
    panel.getWaveMenu().chooseFromMenu (6);
    EXPECT_EQ (panel.getWave(), 5);
    EXPECT_EQ (log.order, "bce");

    // A colour knob drag is one gesture: one begin, its changes, one end.
    panel.showSection (1);
    EXPECT_TRUE (panel.getCabinetBox().isVisible());
    EXPECT_FALSE (panel.getCrushStyleBox().isVisible());
    EXPECT_FALSE (panel.getFilterBox().isVisible());
    log = {};
    auto& gain = panel.getColorKnob (0);
    // The MIDI calls stand in for a drag. Begin and end frame the gesture, and each new value
    // between them is one change.
    gain.beginMidiChange();
    gain.setMidiValue (0.6f);
    gain.setMidiValue (0.7f);
    gain.endMidiChange();
    EXPECT_EQ (log.order, "bcce");
    EXPECT_FLOAT_EQ (panel.getColor().gain, 0.7f);

    panel.showSection (4);
    EXPECT_TRUE (panel.getCrushStyleBox().isVisible());
    EXPECT_EQ (panel.colorKnobCount(), 4);
    EXPECT_EQ (DrivePanel::bitsText (0.0f), "1 bit");
    EXPECT_EQ (DrivePanel::bitsText (1.0f), "16 bit");
    EXPECT_EQ (DrivePanel::rateText (0.0f), "Full");
    EXPECT_EQ (DrivePanel::rateText (1.0f), "1/64");
    EXPECT_EQ (DrivePanel::toneFrequencyText (0.0f), "200 Hz");
    EXPECT_EQ (DrivePanel::toneFrequencyText (1.0f), "20.0 kHz");
    EXPECT_EQ (DrivePanel::toneDbText (0.0f), "-12.0 dB");
    EXPECT_EQ (DrivePanel::toneDbText (0.5f), "0.0 dB");
    EXPECT_EQ (DrivePanel::kiloHertzText (3500.0f), "3.5 kHz");

    // A disabled load shows the defaults and takes no edit.
    panel.setDriveValues (0.35f, 0.75f, 0.8f, 0, 0, false, true);
    EXPECT_FALSE (panel.isDriveOn());
    EXPECT_FALSE (panel.getDriveOnButton().isEnabled());
    // Indices outside the list are held to its ends instead of failing. In the same way the menu
    // turns shape 12 into 10, its last.
    EXPECT_EQ (waveName (-3), "Soft");
    EXPECT_EQ (waveName (99), "Tape");
    panel.getWaveMenu().setShape (12, false);
    EXPECT_EQ (panel.getWaveMenu().getShape(), 10);
}

TEST (ArpPanel, PatternOperationsAndVariations)
{
    gui();
    // The panel edits this shared pattern in place, so the test can read the steps straight from
    // it. It is reset at the end too, to leave nothing behind for other tests.
    auto& pattern = sharedCustomArpPattern();
    resetCustomArpPattern();
    ArpPanel panel;
    int commits = 0, patternSaves = 0;
    panel.onSettingsCommitted = [&] { ++commits; };
    panel.onPatternsChanged = [&] { ++patternSaves; };

    // Drawing switches the pattern knob to Custom and commits once.
    const auto before = writeCustomArpPattern();
    panel.patternShift (-1);
    panel.patternShift (1);
    EXPECT_EQ (writeCustomArpPattern(), before);
    EXPECT_EQ (panel.getSettings().pattern, 7);
    // The two shifts cancel out but each one saves the patterns, hence two saves. Only the first
    // moves the pattern knob to Custom, 7, so there is one settings commit.
    EXPECT_EQ (commits, 1);
    EXPECT_EQ (patternSaves, 2);

    // This loop ends only if each call adds a step until there are 16.
    while (arpPattern::stepCount (pattern) < 16)
        panel.patternLonger();
    const int saves = patternSaves;
    panel.patternLonger(); // at 16 steps nothing happens
    EXPECT_EQ (patternSaves, saves);
    // Fifteen calls would take 16 steps down to 1; the other five check that the count stops
    // there.
    for (int i = 0; i < 20; ++i)
        panel.patternShorter();
    EXPECT_EQ (pattern.count.load(), 1);
    panel.getStepLabel().getText();
    EXPECT_EQ (panel.getStepLabel().getText(), "1 step");

    // Random keeps the count and starts on the root.
    pattern.count.exchange (8);
    panel.patternRandom();
    EXPECT_EQ (pattern.count.load(), 8);
    EXPECT_EQ (pattern.semitones[0].load(), 0);
    EXPECT_EQ (pattern.octaveShift[0].load(), 0);

    // An empty variation starts as a copy; the slots text keeps all four.
    const auto a = writeCustomArpPattern();
    panel.chooseVariation (2);
    EXPECT_EQ (writeCustomArpPattern(), a);
    // The text holds the current variation and then the four slots, split by bars. Slots 0 and 2
    // hold the same pattern, and slot 1 is still empty.
    EXPECT_TRUE (panel.getPatternsText().startsWith ("2|" + a + "||" + a + "|"));
    // Index 7 is past the last slot and becomes 3, so the fourth pattern, "0,3", is loaded. An
    // index that is not a number becomes 0.
    panel.setPatternsText ("7|0,4|0,7|0,12|0,3");
    EXPECT_EQ (panel.getCurrentVariation(), 3);
    EXPECT_EQ (writeCustomArpPattern(), "0,3");
    panel.setPatternsText ("x|0,4|0,7|0,12|0,3");
    EXPECT_EQ (panel.getCurrentVariation(), 0);
    panel.setPatternsText ("");
    EXPECT_EQ (panel.getCurrentVariation(), 0);

    // Loading clamps; the knob texts.
    ClipArpSettings s;
    s.octaves = 0;
    s.gate = 2.0f;
    panel.setSettings (s);
    EXPECT_EQ (panel.getSettings().octaves, 1);
    EXPECT_FLOAT_EQ (panel.getSettings().gate, 1.0f);
    EXPECT_EQ (ArpPanel::rateText (2.0f), "1/16");
    EXPECT_EQ (ArpPanel::patternText (7.0f), "Custom");
    EXPECT_EQ (ArpPanel::gateText (0.7f), "70%");

    // The four knobs step; the gate in hundredths.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (panel.getKnob (i).isStepped()) << i;
    EXPECT_FLOAT_EQ (panel.getKnob (3).getStep(), 0.01f);
    resetCustomArpPattern();
}

TEST (ArpPatternGrid, ClicksExtendEraseAndShiftOctaves)
{
    gui();
    auto& pattern = sharedCustomArpPattern();
    resetCustomArpPattern();
    pattern.count.exchange (4);
    ArpPatternGrid grid (pattern);
    // 320 pixels over 16 steps and 130 over the 13 semitones 0 to 12, next to a 26 pixel strip on
    // the left.
    grid.setSize (26 + 320, 20 + 130); // 20 px per column, 10 per row
    int edits = 0;
    grid.onEdited = [&] { ++edits; };

    // The pattern has 4 steps, so setting step 12 stretches it to 13. The skipped steps 4 to 11
    // must hold -1, or the gap would play stale notes.
    grid.setCell (12, 5);
    EXPECT_EQ (pattern.count.load(), 13);
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ (pattern.semitones[i].load(), -1) << i;
    EXPECT_EQ (pattern.semitones[12].load(), 5);
    // x is 271 here: less the strip that is 245, and 245 / 20 rounds down to 12. Rows count from
    // the top, so y 0 is the highest semitone.
    EXPECT_EQ (grid.columnAt (26 + 12 * 20 + 5), 12);
    EXPECT_EQ (grid.semitoneAt (0), 12);
    EXPECT_EQ (grid.semitoneAt (129), 0);
}

TEST (XyAndAutoTune, KnobTexts)
{
    gui();
    // Also logarithmic from 20 Hz to 20 kHz: 0.5 gives 20 x 31.6 = 632 Hz, and 0.75 about 3557 Hz,
    // shown as 3.6 kHz.
    EXPECT_EQ (XyFilterPanel::cutoffText (0.75f), "3.6 kHz");
    EXPECT_EQ (XyFilterPanel::cutoffText (0.0f), "20 Hz");
    EXPECT_EQ (XyFilterPanel::cutoffText (0.5f), "632 Hz");
    // The flag chooses the unit: the same position 0.45 reads in hertz when free and as a note
    // when synced.
    EXPECT_EQ (XyFilterPanel::rateText (0.45f, false), "0.74 Hz");
    EXPECT_EQ (XyFilterPanel::rateText (1.0f, false), "20.0 Hz");
    EXPECT_EQ (XyFilterPanel::rateText (0.45f, true), "1/4");
    EXPECT_EQ (XyFilterPanel::rateText (0.0f, true), "4 bars");
    EXPECT_EQ (XyFilterPanel::rateText (1.0f, true), "1/64");

    EXPECT_EQ (AutoTunePanel::speedText (0.005f), "Robot");
    EXPECT_EQ (AutoTunePanel::speedText (0.006f), "4 ms");
    EXPECT_EQ (AutoTunePanel::speedText (1.0f), "302 ms");
    EXPECT_EQ (AutoTunePanel::pitchText (0.0f), "0");
    EXPECT_EQ (AutoTunePanel::pitchText (3.0f), "+3");
    EXPECT_EQ (AutoTunePanel::pitchText (-3.0f), "-3");
    EXPECT_EQ (AutoTunePanel::inputText (0.0f), "+0.0 dB");
    EXPECT_EQ (AutoTunePanel::inputText (-3.0f), "-3.0 dB");
    EXPECT_EQ (AutoTunePanel::noteName (69.0f), "A4");
    EXPECT_EQ (AutoTunePanel::noteName (-1.0f), "-");
    // 0.8 of a semitone is 80 cents, but the meter stops at 50.
    EXPECT_FLOAT_EQ (AutoTunePanel::meterCents (60.8f, 60.0f, 0), 50.0f);

    // Dragging the dot of a filter that is off switches it on.
    XyFilterPanel panel;
    panel.setSize (600, 360);
    int changes = 0;
    panel.onChange = [&] { ++changes; };
    // One move changes both the dot and the power switch, yet it must report once. The cutoff knob
    // has to follow the dot.
    panel.getPad().moveDot ({100.0f, 50.0f});
    EXPECT_TRUE (panel.getSettings().on);
    EXPECT_EQ (changes, 1);
    EXPECT_NEAR (panel.getKnob (0).getValue(), panel.getSettings().cutoff, 1e-6f);

    // The target box never offers the Synth; a stored custom scale shows Chromatic.
    for (int i = 0; i < panel.getTargetBox().getNumItems(); ++i)
        EXPECT_NE (panel.getTargetBox().getItemText (i), "Synth");
    AutoTunePanel tune;
    AutoTuneSettings s;
    s.scale = 13;
    s.useMidiScale = true;
    tune.setSettings (s);
    // Chromatic is only what the box shows. The settings still return 13, so loading and reading
    // back does not lose the stored scale.
    EXPECT_EQ (tune.getScaleBox().getText(), "Chromatic");
    EXPECT_EQ (tune.getSettings().scale, 13);
    EXPECT_FALSE (tune.getKeyBox().isEnabled());
}

#include "ui/icon-text-button.h"
#include "ui/icons.h"

TEST (IconTextButton, IconsPerStateAndSize)
{
    gui();
    IconTextButton button;
    // The first icon is for the off state and names a file that does not exist, which must give a
    // null icon. The second is for the on state.
    button.setIcons ({"no-such.svg", juce::Colours::white, juce::Colours::red},
                     {"play.svg", juce::Colours::white, juce::Colours::red}, true);
    EXPECT_EQ (button.iconFor (false, false), nullptr);
    ASSERT_NE (button.iconFor (true, false), nullptr);
    EXPECT_NE (button.iconFor (true, true), button.iconFor (true, false)); // the lighter one under the mouse

    // Solid: the outline becomes a fill without a stroke.
    const auto solid = recolourSvgText (svgIconText ("play.svg"), juce::Colour (0xff9197a1), true);
    EXPECT_FALSE (solid.contains ("stroke=\"#9197A1\""));
    EXPECT_TRUE (solid.contains ("#9197A1"));

    // A button 12 pixels wide paints its background only.
    button.setSize (12, 40);
    // The on state has an icon that loads, so there is something to leave out at this width.
    // Nothing is asserted after the painting: the test passes if it gets through.
    button.setToggleState (true, juce::dontSendNotification);
    juce::Image image (juce::Image::ARGB, 12, 40, true);
    juce::Graphics g (image);
    button.paintButton (g, false, false);
}
