/*
 * Measures the compressor, de-esser and limiter from the outside, by comparing samples before and
 * after processing with figures worked out here. The compressor is held against an independent
 * gain curve, using constant levels that give it time to settle. The limiter is pushed far over
 * its ceiling in random blocks, and its delay is checked in both streamed and offline use. Units
 * are prepared first and then keep their state from block to block, so a fresh unit is made
 * wherever earlier audio must not count.
 */
#include "fx/dynamics-unit.h"
#include "fx/limiter-unit.h"

#include "unit-signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The soft-knee curve written out independently: 6 dB knee centred on the threshold.
double expectedReduction (double over, double ratio)
{
    // The share of the excess that is taken away: ratio 4 gives 0.75, so 9 dB over the threshold
    // loses 6.75 dB, and ratio 1 gives no reduction.
    const double s = 1.0 - 1.0 / ratio;
    if (over <= -3.0)
        return 0.0;
    if (over >= 3.0)
        return over * s;
    // The parabola meets both neighbours without a step: it is 0 at -3 dB, and at +3 dB it is s *
    // 36 / 12 = 3 * s, the same as the straight line. At the threshold itself, ratio 2 gives 0.375
    // dB.
    return s * (over + 3.0) * (over + 3.0) / 12.0;
}
} // namespace

TEST (DynamicsUnit, SteadyGainReductionFollowsTheSoftKnee)
{
    for (double ratio : {1.0, 2.0, 4.0, 20.0})
        for (double threshold : {-30.0, -12.0})
            for (double over = -6.0; over <= 9.0; over += 0.75)
            {
                SCOPED_TRACE (juce::String (ratio) + " " + juce::String (threshold) + " " + juce::String (over));
                CompSettings c;
                c.compOn = true;
                c.compThreshold = (float)threshold;
                c.compRatio = (float)ratio;
                c.compAttack = 5.0f;
                c.compRelease = 50.0f;
                // Converts decibels to a linear level: a threshold of -12 with over = 6 is -6 dB,
                // or about 0.501.
                const float level = (float)std::pow (10.0, (threshold + over) / 20.0);
                juce::AudioBuffer<float> buffer (2, 48000);
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, 48000);
                DynamicsUnit unit;
                unit.prepare (48000.0);
                const float reported = unit.process (buffer, 0, 48000, c, DeEssSettings());
                // Reads the last sample of the second, when attack and knee have settled. The
                // minus sign makes a reduction positive, as in the value that process returns.
                const double measured = -20.0 * std::log10 (buffer.getSample (0, 47999) / level);
                EXPECT_NEAR (measured, expectedReduction (over, ratio), 0.1);
                EXPECT_NEAR (reported, expectedReduction (over, ratio), 0.1);
            }
}

TEST (DynamicsUnit, MakeupFourChannelsAndDeEsser)
{
    CompSettings c;
    c.compOn = true;
    // Ratio 1 takes nothing away, so the makeup gain is left alone on the four channels: 6 dB is
    // 10^(6/20) = 10^0.3, about 1.995.
    c.compRatio = 1.0f;
    c.compMakeup = 6.0f;
    auto buffer = unitSignals::noise (4800, 4, 1, 0.25f);
    const auto original = buffer;
    DynamicsUnit unit;
    unit.prepare (48000.0);
    EXPECT_EQ (unit.process (buffer, 0, 4800, c, DeEssSettings()), 0.0f);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR (buffer.getSample (ch, 100) / original.getSample (ch, 100), std::pow (10.0f, 0.3f), 1e-4);

    DeEssSettings d;
    d.deEssOn = true;
    d.deEssThreshold = -40.0f;
    auto hiss = unitSignals::noise (9600, 2, 2, 0.5f);
    DynamicsUnit deEsser;
    deEsser.prepare (48000.0);
    CompSettings off;
    // The return value tells the compressor's reduction alone and stays 0 while the de-esser
    // works; the de-esser reports through its own meter, which tops out at 6 dB.
    EXPECT_EQ (deEsser.process (hiss, 0, 9600, off, d), 0.0f);
    EXPECT_GT (deEsser.deEssMeter, 3.0f);
    EXPECT_LE (deEsser.deEssMeter, 6.0f + 1e-4f);

    DynamicsUnit unprepared;
    auto untouched = original;
    EXPECT_EQ (unprepared.process (untouched, 0, 4800, c, d), 0.0f);
    EXPECT_EQ (unitSignals::maxDifference (untouched, original), 0.0f);
}

TEST (LimiterUnit, NoiseAndClicksPushed24dBNeverPassTheCeiling)
{
    juce::Random random (77);
    for (float ceiling : {-0.3f, -1.0f, -6.0f, -12.0f})
        for (float threshold : {-3.0f, 0.0f, -18.0f})
        {
            auto buffer = unitSignals::noise (48000, 2, (juce::uint32)random.nextInt(), 0.9f);
            // The clicks alternate in sign, so both polarities are tested, and the first one lands
            // on sample 0, before the limiter has heard anything else.
            for (int i = 0; i < 48000; i += 997)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, (i / 997) % 2 ? 1.0f : -1.0f); // single-sample clicks
            LimiterSettings s;
            s.limitOn = true;
            // 24 dB is a factor of about 15.8, so a full-scale click has to be brought down from
            // there to 0.25 at the lowest ceiling.
            s.limitGain = 24.0f;
            s.limitCeiling = ceiling;
            s.limitThreshold = threshold;
            s.limitRelease = 10.0f;
            LimiterUnit unit;
            unit.prepare (48000.0);
            unitSignals::inRandomBlocks (buffer, random, 8192,
                                         [&] (auto& b, int st, int n) { unit.process (b, st, n, s); });
            const float limit = std::pow (10.0f, ceiling / 20.0f);
            // There is no tolerance here: a single sample above the ceiling fails.
            EXPECT_LE (buffer.getMagnitude (0, 48000), limit) << ceiling << " " << threshold;
            EXPECT_TRUE (unitSignals::allFinite (buffer));
        }
}

TEST (LimiterUnit, LookaheadAndOfflineAlignment)
{
    // The lookahead is 1.5 ms: 48000 * 0.0015 = 72 and 8000 * 0.0015 = 12. A rate of 500 is
    // treated as 48000, and 768000 would need 1152 samples but stops at 512.
    for (auto [rate, expected] :
         std::initializer_list<std::pair<double, int>>{{48000.0, 72}, {8000.0, 12}, {500.0, 72}, {768000.0, 512}})
    {
        LimiterUnit unit;
        unit.prepare (rate);
        EXPECT_EQ (unit.getLookahead(), expected) << rate;
    }

    juce::AudioBuffer<float> click (2, 1000);
    click.clear();
    click.setSample (0, 0, 0.25f);
    click.setSample (1, 0, 0.25f);
    LimiterSettings s;
    s.limitOn = true;
    // Offline rendering takes the lookahead back out, so the click stays at sample 0 instead of
    // moving to 72.
    LimiterUnit::renderOffline (click, 48000.0, s);
    EXPECT_NEAR (click.getSample (0, 0), 0.25f, 1e-6);
    EXPECT_EQ (click.getMagnitude (0, 1, 999), 0.0f);

    // Switching off and on clears the delay line: nothing from before is heard.
    LimiterUnit unit;
    unit.prepare (48000.0);
    auto loud = unitSignals::noise (512, 2, 5, 0.5f);
    unit.process (loud, 0, 512, s);
    LimiterSettings off = s;
    off.limitOn = false;
    // The unit learns of the switch through the settings passed with a block, so a block has to
    // run while it is off. Otherwise the last 72 noise samples would come out at the start of the
    // silence.
    unit.process (loud, 0, 512, off);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    unit.process (silence, 0, 512, s);
    EXPECT_EQ (silence.getMagnitude (0, 512), 0.0f);
}
