/*
 * Feeds the crusher, the drive shaper and the combined drive and colour unit with input whose
 * right output is known in advance, then compares streamed with offline rendering. The crusher
 * keeps its memory in a state owned by the caller, so one state has to follow one signal through
 * successive blocks. The unit holds its own memory and is prepared before audio goes through it.
 */
#include "fx/crush-stage.h"
#include "fx/drive-unit.h"

#include "unit-signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

TEST (CrushStage, DepthHoldAndMix)
{
    auto ramp = [] (int n)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, -1.0f + 2.0f * (float)i / (float)(n - 1));
        return b;
    };

    auto coarse = ramp (4096);
    CrushState state;
    // The set drops repeats, so 4096 different ramp values must collapse onto exactly five levels,
    // 0.5 apart.
    crushBlock (state, coarse, 0, 4096, 0.0f, 0.0f, 0, 0, 0.7f, 1.0f, 48000.0);
    std::set<float> values;
    for (int i = 0; i < 4096; ++i)
        values.insert (coarse.getSample (0, i));
    EXPECT_EQ (values, (std::set<float>{-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}));

    auto held = ramp (256);
    CrushState holdState;
    crushBlock (holdState, held, 0, 100, 1.0f, 1.0f, 0, 0, 0.7f, 1.0f, 48000.0);
    // The split at 100 falls inside the held run from 64 to 127. Sample 110 must still equal
    // sample 64, so the state has to carry the held value and its position across calls.
    crushBlock (holdState, held, 100, 156, 1.0f, 1.0f, 0, 0, 0.7f, 1.0f, 48000.0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (held.getSample (0, i), held.getSample (0, i - i % 64)) << i;

    auto dry = unitSignals::noise (1024, 2, 4);
    auto wet = dry;
    CrushState mixState;
    crushBlock (mixState, wet, 0, 1024, 0.2f, 0.5f, 4, 3, 0.1f, 0.0f, 48000.0);
    EXPECT_EQ (unitSignals::maxDifference (dry, wet), 0.0f);
}

TEST (DriveColorUnit, ShapesAndIdleCases)
{
    EXPECT_NEAR (driveShape (0.3f, 1.0f, 9), std::round (0.3f * 512.0f) / 512.0f, 1e-7);
    const float L = std::pow (2.0f, 1.5f);
    // L is about 2.83: 0.6 * L = 1.70 rounds to 2 and gives 0.707, while 1.0 * L rounds to 3 and
    // gives 1.06, so coarse rounding can land above full scale.
    EXPECT_NEAR (driveShape (0.2f, 19.0f, 9), std::round (0.6f * L) / L, 1e-6);
    EXPECT_NEAR (driveShape (0.5f, 19.0f, 9), std::round (1.0f * L) / L, 1e-6);
    for (float x = -5.0f; x <= 5.0f; x += 0.01f)
        ASSERT_GE (driveShape (x, 10.0f, 6), -0.75f);

    DriveColorSettings s;
    s.driveOn = true;
    // An amount this small counts as idle although the drive is on, so the samples must come back
    // unchanged to the last bit.
    s.driveAmount = 0.0005f;
    auto buffer = unitSignals::noise (2048, 1, 9);
    const auto original = buffer;
    DriveColorUnit unit;
    unit.prepare (48000.0);
    unit.prepared = true;
    unit.process (buffer, 0, 2048, s);
    EXPECT_EQ (unitSignals::maxDifference (buffer, original), 0.0f);

    s.color.ampOn = true;
    s.color.level = -100.0f;
    s.color.ampMix = 1.0f;
    unit.process (buffer, 0, 2048, s);
    EXPECT_EQ (buffer.getMagnitude (0, 2048), 0.0f);
}

TEST (DriveColorUnit, LiveAndOfflineAgree)
{
    juce::Random random (31);
    for (int trial = 0; trial < 6; ++trial)
    {
        DriveColorSettings s;
        s.driveOn = true;
        s.driveAmount = random.nextFloat();
        s.driveFilter = random.nextFloat();
        s.driveMode = trial + 2;
        s.driveWave = random.nextInt (11);
        auto& c = s.color;
        c.ampOn = c.tapeOn = c.exciterOn = c.crushOn = true;
        c.age = 0.2f + 0.8f * random.nextFloat();
        c.crushStyle = trial % 6;
        c.crushFilter = trial % 5;
        c.cabinet = trial % 5;

        auto live = unitSignals::noise (30000, 2, (juce::uint32)trial, 0.4f);
        auto offline = live;
        DriveColorUnit unit;
        unit.prepare (44100.0);
        unit.prepared = true;
        // The generator that drew the settings also cuts the blocks, so an extra draw anywhere in
        // the loop changes the later trials.
        unitSignals::inRandomBlocks (live, random, 8192, [&] (auto& b, int st, int n) { unit.process (b, st, n, s); });
        DriveColorUnit::renderOffline (offline, 44100.0, s);
        EXPECT_EQ (unitSignals::maxDifference (live, offline), 0.0f) << trial;
        EXPECT_TRUE (unitSignals::allFinite (live));
    }
}
