/*
 * Drives the mixer's fader, and the panel that lays faders out, with MIDI values, typed text and
 * hand-built mouse events, and needs no real pointer. The fixture records the gains the fader
 * reports with their commit flags and counts gesture starts and ends, so a test can tell a passing
 * change from a final one. The record keeps growing through a test, so a check on the number of
 * reports clears it first.
 */
#include "platform/x11-atoms.h"
#include "ui/theme.h"
#include "window/master/mixer-panel.h"

#include <gtest/gtest.h>

namespace
{
struct MixerTest : ::testing::Test
{
    MixerTest()
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            platform::internWindowManagerAtoms();
    }
    // Declared before the fader, so JUCE is up before the component is built and shuts down after
    // it is destroyed.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    MixerPanel::Fader fader;
    std::vector<std::pair<double, bool>> reports;
    int starts = 0, ends = 0;

    void SetUp() override
    {
        fader.setSize (40, 300);
        fader.onChange = [this] (double gain, bool commit) { reports.push_back ({gain, commit}); };
        fader.onDragStart = [this] { ++starts; };
        fader.onDragEnd = [this] { ++ends; };
    }

    // The pointer and the press have separate positions, and a handler gets the drag distance as
    // their difference: at y 8 with the press at y 5, the drag is 3 pixels down.
    juce::MouseEvent event (juce::Component& c, juce::Point<int> at, juce::Point<int> down)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                 juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                 juce::Time::getCurrentTime(), down.toFloat(), juce::Time::getCurrentTime(), 1, false);
    }
};
} // namespace

TEST_F (MixerTest, DecibelsGainsAndMidi)
{
    // The travel covers 66 dB, from -60 to +6, so 0.5 gives -60 + 33 = -27 dB. 0 dB lies 60 dB
    // above the bottom, hence 60/66 when it is read back.
    fader.setMidiValue (0.5f);
    EXPECT_DOUBLE_EQ (fader.getDb(), -27.0);
    EXPECT_NEAR (reports.back().first, std::pow (10.0, -27.0 / 20.0), 1e-9);
    EXPECT_FALSE (reports.back().second);
    fader.setDb (-60.0, true);
    EXPECT_EQ (reports.back().first, 0.0) << "-60 dB is off, not 0.001";
    fader.setDb (0.0, false);
    EXPECT_FLOAT_EQ (fader.getMidiValue(), 60.0f / 66.0f);
    fader.setDb (9.0, false);
    EXPECT_DOUBLE_EQ (fader.getDb(), 6.0);

    fader.setMaximum (0.0);
    fader.setMidiValue (1.0f);
    EXPECT_DOUBLE_EQ (fader.getDb(), 0.0);
    EXPECT_LE (reports.back().first, 1.0);

    // The earlier setMidiValue calls stood outside a begin and end pair and opened no gesture, so
    // this pair is the first one counted.
    fader.beginMidiChange();
    fader.endMidiChange();
    EXPECT_TRUE (reports.back().second);
    EXPECT_EQ (starts, 1);
    EXPECT_EQ (ends, 1);

    EXPECT_DOUBLE_EQ (gainToFaderDb (0.0), -60.0);
    EXPECT_DOUBLE_EQ (gainToFaderDb (1.0), 0.0);
    // A gain of 4 is about +12 dB and is held at the fader's top.
    EXPECT_DOUBLE_EQ (gainToFaderDb (4.0), 6.0);
}

TEST_F (MixerTest, TypedValues)
{
    auto& readout = fader.getReadout();
    // A press and release on one spot opens the editor as the readout's first child. Calling
    // onReturnKey does what Enter would: it takes the text and hides the editor.
    const auto type = [&] (const juce::String& text)
    {
        readout.mouseDown (event (readout, {5, 5}, {5, 5}));
        readout.mouseUp (event (readout, {5, 5}, {5, 5}));
        auto* editor = dynamic_cast<juce::TextEditor*> (readout.getChildComponent (0));
        EXPECT_NE (editor, nullptr);
        EXPECT_TRUE (editor->isVisible());
        editor->setText (text);
        editor->onReturnKey();
        EXPECT_FALSE (editor->isVisible());
        return fader.getDb();
    };
    // An unsigned 12 is read as -12, with or without the unit, while +3 keeps its sign.
    EXPECT_DOUBLE_EQ (type ("12"), -12.0);
    EXPECT_DOUBLE_EQ (type ("-12 dB"), -12.0);
    EXPECT_DOUBLE_EQ (type ("12db"), -12.0);
    EXPECT_DOUBLE_EQ (type ("0"), 0.0);
    EXPECT_DOUBLE_EQ (type ("+3"), 3.0);
    // Text without a number gives 0 dB and does not keep the +3 from before. 75 ends at the +6
    // top, where -75 would have ended at -60.
    EXPECT_DOUBLE_EQ (type ("loud"), 0.0);
    EXPECT_DOUBLE_EQ (type ("75"), 6.0);
    EXPECT_TRUE (reports.back().second);
    fader.setMaximum (0.0);
    EXPECT_DOUBLE_EQ (type ("+3"), 0.0);
}

TEST_F (MixerTest, DragsShowGainAndMeter)
{
    // The readout: 1 pixel changes nothing, 3 down lowers by 0.1, 4 up raises by 0.2.
    auto& readout = fader.getReadout();
    const auto dragReadout = [&] (int dy)
    {
        readout.mouseDown (event (readout, {5, 5}, {5, 5}));
        readout.mouseDrag (event (readout, {5, 5 + dy}, {5, 5}));
        readout.mouseUp (event (readout, {5, 5 + dy}, {5, 5}));
        return fader.getDb();
    };
    fader.setDb (-10.0, false);
    reports.clear();
    EXPECT_DOUBLE_EQ (dragReadout (1), -10.0);
    auto* editor = dynamic_cast<juce::TextEditor*> (readout.getChildComponent (0));
    // A move of 1 pixel can count as a click and leave the editor open, so it is hidden before the
    // real drags.
    editor->setVisible (false);
    EXPECT_DOUBLE_EQ (dragReadout (3), -10.1);
    // Starts from the -10.1 the last drag left, and 0.2 more makes -9.9.
    EXPECT_DOUBLE_EQ (dragReadout (-4), -9.9);

    // The track: the top is +6 dB, the bottom off; one commit per gesture.
    const auto track = fader.trackBounds();
    // Drops the commits of the readout drags, which would otherwise be counted with the track's.
    reports.clear();
    fader.mouseDown (event (fader, {track.getCentreX(), track.getY()}, {track.getCentreX(), track.getY()}));
    EXPECT_DOUBLE_EQ (fader.getDb(), 6.0);
    // A gain of 0.1 is -20 dB, far enough from +6 to show if it were taken.
    fader.showGain (0.1);
    EXPECT_DOUBLE_EQ (fader.getDb(), 6.0) << "a strip being dragged keeps following the pointer";
    fader.mouseDrag (event (fader, {track.getCentreX(), track.getBottom()}, {track.getCentreX(), track.getY()}));
    fader.mouseUp (event (fader, {track.getCentreX(), track.getBottom()}, {track.getCentreX(), track.getY()}));
    EXPECT_DOUBLE_EQ (fader.getDb(), -60.0);
    int commits = 0;
    for (auto& r : reports)
        commits += r.second ? 1 : 0;
    EXPECT_EQ (commits, 1);
    fader.showGain (0.5);
    EXPECT_NEAR (fader.getDb(), -6.0, 0.05);

    // A stereo block splits the meter for 45 ticks.
    fader.setMeter (0.5f, 0.1f, true);
    // 44 mono blocks leave the meter split, and the 45th joins it again.
    for (int i = 0; i < 44; ++i)
        fader.setMeter (0.0f, 0.0f, false);
    EXPECT_TRUE (fader.isSplit());
    fader.setMeter (0.0f, 0.0f, false);
    EXPECT_FALSE (fader.isSplit());

    // A press on the name row without a callback does nothing and starts no drag.
    reports.clear();
    fader.mouseDown (event (fader, {20, 5}, {20, 5}));
    EXPECT_FALSE (fader.isDragging());
    EXPECT_TRUE (reports.empty());
}

TEST_F (MixerTest, PanelLayoutSyncAndNameClicks)
{
    MixerPanel panel;
    std::array<double, MixerPanel::stripCount> levels{};
    levels.fill (1.0);
    // 20 * log10 (1.9953) is 6.0, the top of the fader.
    levels[MixerPanel::master] = 1.9953;
    std::vector<int> clicks;
    panel.readLevel = [&] (int s) { return levels[(size_t)s]; };
    panel.onNameClick = [&] (int s) { clicks.push_back (s); };
    panel.setSize (600, 300);
    panel.syncFromEngine();
    EXPECT_NEAR (panel.getFader (MixerPanel::master).getDb(), 6.0, 0.05);
    for (int i = 1; i < MixerPanel::stripCount; ++i)
        EXPECT_GT (panel.getFader (i).getX(), panel.getFader (i - 1).getRight());
    EXPECT_EQ (panel.getFader (MixerPanel::master).getRight() <= 592, true);

    for (int s : {(int)MixerPanel::out, (int)MixerPanel::drums})
    {
        auto& f = panel.getFader (s);
        f.mouseDown (event (f, {10, 5}, {10, 5}));
    }
    ASSERT_EQ (clicks.size(), 1u) << "only the four sources with a mute answer a click on the name";
    EXPECT_EQ (clicks[0], (int)MixerPanel::out);

    // Too narrow for the strips: their widths stop at 0 and do not turn negative.
    panel.setSize (16, 100);
    EXPECT_EQ (panel.getScaleBounds().getWidth(), 0);
    EXPECT_EQ (panel.getFader (0).getWidth(), 0);
}
