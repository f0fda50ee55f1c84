#include "window/audio/level-meter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

TEST (LevelMeter, FullScaleHoldsClipThenFallsToInf)
{
    LevelMeterModel m;
    m.tick (1.0f, true);
    EXPECT_EQ (m.getText(), "0.0 dBFS");
    EXPECT_EQ (m.getClipHold(), 36);
    EXPECT_EQ (LevelMeterModel::litSegments (m.getLevel(), 48), 48);

    int ticks = 1;
    while (m.getText() != "-inf dBFS" && ticks < 500)
    {
        m.tick (0.0f, false);
        ++ticks;
    }
    // The clip hold keeps the number for 36 ticks, then 60 more once quiet.
    EXPECT_GT (ticks, 60);
    EXPECT_LT (ticks, 120);
}

// A meter at rest asks for no repaint: only a tick that changes the level, the clip light or the
// readout reports a change.
TEST (LevelMeter, OnlyATickThatChangesWhatIsShownAsksForARepaint)
{
    LevelMeterModel m;
    for (int i = 0; i < 100; ++i)
        ASSERT_FALSE (m.tick (0.0f, false)) << "silence at rest, tick " << i;

    EXPECT_TRUE (m.tick (0.5f, false));
    int changed = 0, ticks = 0;
    while (m.getText() != "-inf dBFS" && ticks < 500)
    {
        changed += m.tick (0.0f, false) ? 1 : 0;
        ++ticks;
    }
    EXPECT_GT (changed, 10) << "the falling level is drawn";
    EXPECT_LT (changed, ticks) << "the readout held on a level that no longer moves is not redrawn";
    for (int i = 0; i < 100; ++i)
        ASSERT_FALSE (m.tick (0.0f, false)) << "back at rest, tick " << i;

    EXPECT_TRUE (m.tick (0.0f, true)) << "a clip lights the clip light";
}

TEST (LevelMeter, ReadoutFormats)
{
    EXPECT_EQ (LevelMeterModel::formatDb (1.23f), "+1.2 dBFS");
    EXPECT_EQ (LevelMeterModel::formatDb (-12.34f), "-12.3 dBFS");
    EXPECT_EQ (LevelMeterModel::formatDb (0.0f), "0.0 dBFS");
    EXPECT_EQ (LevelMeterModel::formatDb (40.0f), "+24.0 dBFS");
    LevelMeterModel m;
    m.tick (0.25f, false);
    EXPECT_EQ (m.getText(), "-12.0 dBFS");
    EXPECT_EQ (LevelMeterModel::litSegments (0.000001f, 48), 0);
    EXPECT_EQ (LevelMeterModel::litSegments (0.5f, 24), 20); // -6.02 dB: 20.99 segments
}

TEST (LevelMeter, TooNarrowDrawsNothingAndFullScaleLightsRed)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    auto paintAt = [] (int w, int h, float level)
    {
        LevelMeter meter;
        meter.setSize (w, h);
        // Ticks without a source decay the level; drive the model through a full-scale tick.
        meter.getModel().tick (level, level >= 0.999f);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        meter.paint (g);
        return image;
    };
    const auto narrow = paintAt (40, 200, 1.0f);
    for (int y = 0; y < 200; y += 5)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (narrow.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

    // Tall layout, full scale: the top segment (just below the 6 px margin) is lit red.
    const auto tall = paintAt (60, 300, 1.0f);
    bool red = false;
    for (int x = 0; x < 30; ++x)
        red = red || tall.getPixelAt (x, 8).getARGB() == 0xFFFF4D3Au;
    EXPECT_TRUE (red);
}
