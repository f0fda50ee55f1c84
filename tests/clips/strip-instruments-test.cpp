#include "clips/strip-instruments.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (StripPadsTest, CropOnAPadKeepsTheRegionInsideTheSample)
{
    const struct
    {
        int start, end;
        float regionStart, regionLength;
    } cases[] = {
        {0, 48000, 0.0f, 1.0f},       {47520, 48000, 0.95f, 0.05f},  // dragged to start at 99%: kept at 95%, 5% long
        {24000, 24010, 0.5f, 0.05f},                                 // too short: 5%
        {12000, 48000, 0.25f, 0.75f}, {30000, 30000, 0.625f, 0.05f}, // an empty crop still has a length
    };
    for (const auto& c : cases)
    {
        const auto r = StripPads::regionFromCrop (c.start, c.end, 48000);
        EXPECT_FLOAT_EQ (r.start, c.regionStart) << c.start;
        EXPECT_FLOAT_EQ (r.length, c.regionLength) << c.start;
        EXPECT_LE (r.start + r.length, 1.0f + 1e-6f);
    }
}

TEST (StripPadsTest, PadFadesStopAtHalfTheRegion)
{
    StripPadView pad;
    pad.rate = 48000.0;
    pad.regionStart = 0.25f;
    pad.regionLength = 0.5f;
    pad.attack = 0.1f;
    pad.release = 10.0f; // far longer than the region
    const auto crop = StripPads::cropFromPad (pad, 96000);
    EXPECT_EQ (crop.start, 24000);
    EXPECT_EQ (crop.end, 72000);
    EXPECT_EQ (crop.fadeIn, 4800);
    EXPECT_EQ (crop.fadeOut, 24000);

    float start = 0.0f, end = 0.0f;
    StripPads::samplerFractionsFromCrop (1000, 1002, 10000, start, end);
    EXPECT_FLOAT_EQ (start, 0.1f);
    EXPECT_FLOAT_EQ (end, 0.1008f); // at least 8 samples after the start
    StripPads::samplerFractionsFromCrop (9999, 10000, 10000, start, end);
    EXPECT_FLOAT_EQ (start, 0.999f);
    EXPECT_FLOAT_EQ (end, 1.0f);
}

TEST (StripSamplerPlayheadTest, JumpsBlendsAndNeverStepsBack)
{
    StripSamplerPlayhead head;
    EXPECT_DOUBLE_EQ (head.update (1000.0, 0.1, 1.0, 1000.0), 0.1);
    // 0.2 away from the prediction at speed 1: a jump, straight to the report.
    EXPECT_DOUBLE_EQ (head.update (1100.0, 0.4, 1.0, 1100.0), 0.4);
    // Between reports the playhead runs on at the reported speed.
    EXPECT_NEAR (head.update (1200.0, 0.4, 1.0, 1100.0), 0.5, 1e-9);
    // 0.1 behind the prediction: blended, and held where it was instead of moving back.
    const double blended = (1.0 - std::exp (-100.0 / 300.0)) * (0.4 - 0.5) + 0.5;
    ASSERT_LT (blended, 0.5);
    EXPECT_NEAR (head.update (1200.0, 0.4, 1.0, 1200.0), 0.5, 1e-9);
    EXPECT_NEAR (head.update (1300.0, 0.4, 1.0, 1200.0), blended + 0.1, 1e-9);
}

TEST (StripSamplerPlayheadTest, StaleOrSilentReportsHideThePlayhead)
{
    StripSamplerPlayhead head;
    EXPECT_DOUBLE_EQ (head.update (1000.0, 0.3, 1.0, 1000.0), 0.3);
    EXPECT_DOUBLE_EQ (head.update (1250.0, 0.3, 1.0, 1000.0), -1.0);  // 250 ms old
    EXPECT_DOUBLE_EQ (head.update (1300.0, -1.0, 1.0, 1300.0), -1.0); // no voice
    EXPECT_DOUBLE_EQ (head.update (1300.0, 0.3, 1.0, 0.0), -1.0);     // no report time
    // After a reset the next report is taken as it is.
    EXPECT_DOUBLE_EQ (head.update (1400.0, 0.2, 1.0, 1400.0), 0.2);
    EXPECT_DOUBLE_EQ (head.update (1500.0, 0.9, 0.0, 1500.0), 0.9); // a jump at speed 0
    EXPECT_DOUBLE_EQ (head.update (1600.0, 3.0, 0.0, 1600.0), 1.0); // clamped to the sample
}
