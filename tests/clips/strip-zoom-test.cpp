#include "clips/peak-bins.h"
#include "clips/strip-geometry.h"

#include <gtest/gtest.h>

TEST (StripZoomTest, ZoomStepsAndTheirLimits)
{
    // A 1,000-pixel strip showing 44,100 samples: one step in gives 29,400.
    auto v = StripZoom::zoomStep (44100, 0, 0, 0, true, 1000);
    EXPECT_TRUE (v.changed);
    EXPECT_EQ (v.length, 29400);

    // Zooming in stops at the strip's width.
    int start = 0, length = 0, steps = 0;
    for (;; ++steps)
    {
        const auto next = StripZoom::zoomStep (44100, start, length, 22050, true, 1000);
        if (!next.changed)
            break;
        start = next.start;
        length = next.length;
        ASSERT_LT (steps, 100);
    }
    EXPECT_EQ (length, 1000);
    EXPECT_GE (start, 0);
    EXPECT_LE (start + length, 44100);
    // A short sound never gets a view below 256 samples, nor longer than itself.
    EXPECT_EQ (StripZoom::zoomStep (300, 0, 0, 0, true, 100).length, 256);
    EXPECT_FALSE (StripZoom::zoomStep (200, 0, 0, 0, true, 100).changed);
    EXPECT_FALSE (StripZoom::zoomStep (1, 0, 0, 0, true, 100).changed);

    // From 60% of the sound one step out shows the whole (0.6 x 1.5 x 1.15 > 1).
    const auto out = StripZoom::zoomStep (100000, 20000, 60000, 50000, false, 1000);
    EXPECT_TRUE (out.changed);
    EXPECT_EQ (out.start, 0);
    EXPECT_EQ (out.length, 100000);
    // With the whole in view there is nothing to zoom out.
    EXPECT_FALSE (StripZoom::zoomStep (100000, 0, 0, 50000, false, 1000).changed);
}

TEST (StripZoomTest, TheAnchorKeepsItsPlaceOnScreen)
{
    const int total = 1000000;
    const int start = 100000, length = 300000, anchor = 190000;
    const double before = double (anchor - start) / length;
    for (bool in : {true, false})
    {
        const auto v = StripZoom::zoomStep (total, start, length, anchor, in, 1200);
        ASSERT_TRUE (v.changed);
        EXPECT_NEAR (double (anchor - v.start) / v.length, before, 1e-5) << in;
    }
    // Near the end the view is held inside the sound.
    const auto end = StripZoom::zoomStep (total, total - 300000, 300000, total - 1, false, 1200);
    EXPECT_EQ (end.start + end.length, total);
}

TEST (StripZoomTest, PanAndFollowStopAtTheEnds)
{
    const struct
    {
        int start, delta, expected;
        bool changed;
    } cases[] = {{1000, 500, 1500, true},
                 {1000, -5000, 0, true},
                 {1000, 1000000, 90000, true},
                 {0, -1, 0, false},
                 {90000, 1, 90000, false}};
    for (const auto& c : cases)
    {
        const auto v = StripZoom::pan (100000, c.start, 10000, c.delta);
        EXPECT_EQ (v.start, c.expected) << c.start << " " << c.delta;
        EXPECT_EQ (v.changed, c.changed);
        EXPECT_EQ (v.length, 10000);
    }
    EXPECT_FALSE (StripZoom::pan (100000, 0, 0, 500).changed); // whole view: nothing to pan

    // Following keeps the sample near the middle, in whole bar steps.
    const auto f = StripZoom::follow (100000, 0, 10000, 50000, 416); // 100 bars of 100 samples
    EXPECT_TRUE (f.changed);
    EXPECT_EQ (f.start, 45000);
    EXPECT_EQ (StripZoom::follow (100000, 0, 10000, 99999, 416).start, 90000);
    EXPECT_FALSE (StripZoom::follow (100000, 45000, 10000, 50020, 416).changed);
}

TEST (StripZoomTest, WheelStepsGatherSmallTicksAndCapFlicks)
{
    float accumulator = 0.0f;
    int zooms = 0;
    for (int tick = 1; tick <= 20; ++tick)
    {
        const int n = StripZoom::wheelSteps (accumulator, 0.1f);
        EXPECT_EQ (n, tick % 5 == 0 ? 1 : 0) << tick;
        zooms += n;
    }
    EXPECT_EQ (zooms, 4);
    accumulator = 0.0f;
    EXPECT_EQ (StripZoom::wheelSteps (accumulator, 25.0f), 3);
    accumulator = 0.0f;
    EXPECT_EQ (StripZoom::wheelSteps (accumulator, -25.0f), -3);
}

TEST (StripZoomTest, ZoomedPeaksFindTheLoudestSampleOfEachBar)
{
    EXPECT_EQ (StripZoom::barCount (1000, 44100), 246);
    EXPECT_EQ (StripZoom::barCount (8000, 44100), 960);
    EXPECT_EQ (StripZoom::barCount (1000, 10), 10);
    EXPECT_EQ (StripZoom::barCount (0, 10), 1);

    // 3,000,000 frames on 960 bars: bar index times length passes 32 bits.
    juce::AudioBuffer<float> audio (2, 3000000);
    audio.clear();
    const int spike = 2999000;
    audio.setSample (1, spike, -0.75f);
    audio.setSample (0, 10, 2.0f); // clamped to 1
    const auto peaks = peakBins (audio, 0, 3000000, 960);
    ASSERT_EQ (peaks.size(), 960u);
    const auto bar = (size_t)((long long)spike * 960 / 3000000);
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        const float expected = i == bar ? 0.75f : (i == 0 ? 1.0f : 0.0f);
        ASSERT_FLOAT_EQ (peaks[i], expected) << i;
    }
    // A view that runs past the audio's end is cut at the end: 2,000 frames in bins of 400.
    const auto tail = peakBins (audio, 2998000, 2998000 + 5000, 5);
    EXPECT_FLOAT_EQ (tail[1], 0.0f);
    EXPECT_FLOAT_EQ (tail[2], 0.75f);
    EXPECT_FLOAT_EQ (tail[4], 0.0f);
}
