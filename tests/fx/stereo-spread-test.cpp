/*
 * Checks the stereo spread through its whole-buffer form, then the clip envelope and the texts for
 * times. The expected spread comes from mid = (L + R) / 2 and side = (L - R) / 2 of an untouched
 * copy, because applySpreadOffline works in place and may add a channel.
 */
#include "fx/clip-render.h"
#include "fx/stereo-spread.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

TEST (StereoSpread, WidthZeroIsMonoAndBelowOneOnlyScalesTheSide)
{
    auto b = unitSignals::noise (4800, 2, 1);
    const auto in = b;
    applySpreadOffline (b, 48000.0, 0.0f);
    for (int i = 0; i < 4800; i += 13)
    {
        EXPECT_FLOAT_EQ (b.getSample (0, i), b.getSample (1, i));
        EXPECT_NEAR (b.getSample (0, i), 0.5f * (in.getSample (0, i) + in.getSample (1, i)), 1.0e-6f);
    }
    auto c = in;
    applySpreadOffline (c, 48000.0, 0.999f);
    const int i = 1234;
    const float mid = 0.5f * (in.getSample (0, i) + in.getSample (1, i));
    const float side = 0.5f * (in.getSample (0, i) - in.getSample (1, i));
    EXPECT_NEAR (c.getSample (0, i), mid + 0.999f * side, 1.0e-6f);
    auto d = in;
    applySpreadOffline (d, 48000.0, 1.0f);
    // Width 1 must return the input bit for bit, so no tolerance is given.
    EXPECT_EQ (unitSignals::maxDifference (d, in), 0.0f);
}

TEST (StereoSpread, WidthTwoAddsTheDelayedHighMidToTheSide)
{
    // A mono 3 kHz tone has no side: at width 2 the side is 0.7 x the mid of 11 ms ago (above
    // 300 Hz, so nearly all of it), all over 1.6.
    auto b = unitSignals::sine (3000.0, 48000.0, 9600, 0.5f, 2);
    const auto in = b;
    applySpreadOffline (b, 48000.0, 2.0f);
    double sideEnergy = 0.0;
    // Skips the first 100 ms, well past the 11 ms (528 samples) of delay, so the start of the
    // delayed part is not measured.
    for (int i = 4800; i < 9600; ++i)
    {
        const double side = 0.5 * (b.getSample (0, i) - b.getSample (1, i));
        sideEnergy += side * side;
        ASSERT_NEAR (0.5f * (b.getSample (0, i) + b.getSample (1, i)), in.getSample (0, i) / 1.6f, 1.0e-5f);
    }
    EXPECT_NEAR (std::sqrt (sideEnergy / 4800.0), 0.7 / 1.6 * 0.5 / std::sqrt (2.0), 0.01);

    // A low tone barely leaks into the side: the delayed mid is high-passed at 300 Hz.
    auto low = unitSignals::sine (40.0, 48000.0, 48000, 0.5f, 2);
    applySpreadOffline (low, 48000.0, 2.0f);
    // Takes only the second half of the one-second tone, after the filter has settled.
    juce::AudioBuffer<float> sideOnly (1, 24000);
    for (int k = 0; k < 24000; ++k)
        sideOnly.setSample (0, k, 0.5f * (low.getSample (0, 24000 + k) - low.getSample (1, 24000 + k)));
    EXPECT_LT (sideOnly.getRMSLevel (0, 0, 24000), 0.03f);
}

TEST (StereoSpread, MonoClipComesOutStereo)
{
    auto b = unitSignals::noise (4800, 1, 2);
    applySpreadOffline (b, 44100.0, 1.5f);
    ASSERT_EQ (b.getNumChannels(), 2);
    // The two one-channel buffers refer to the channels of b without copying them, so left is
    // compared with right.
    EXPECT_GT (unitSignals::maxDifference (juce::AudioBuffer<float> (b.getArrayOfWritePointers(), 1, 4800),
                                           juce::AudioBuffer<float> (b.getArrayOfWritePointers() + 1, 1, 4800)),
               1.0e-3f);
}

TEST (ClipRender, EnvelopeGainAndTimeTexts)
{
    // The arguments after the position and the length are attack, decay, sustain and release.
    // Position 0 already counts as one step of 100, hence 0.01; position 150 is halfway down from
    // 1 to 0.5, hence 0.75; position 950 has 50 of 100 release samples left, hence 0.5.
    EXPECT_FLOAT_EQ (clipEnvelopeGain (0, 1000, 100, 0, 1, 0), 0.01f);
    EXPECT_FLOAT_EQ (clipEnvelopeGain (99, 1000, 100, 0, 1, 0), 1.0f);
    EXPECT_FLOAT_EQ (clipEnvelopeGain (150, 1000, 100, 100, 0.5, 0), 0.75f);
    EXPECT_FLOAT_EQ (clipEnvelopeGain (500, 1000, 0, 0, 0.8, 0), 0.8f);
    EXPECT_FLOAT_EQ (clipEnvelopeGain (950, 1000, 0, 0, 1, 100), 0.5f);
    EXPECT_EQ (formatMilliseconds (5), "5.0 ms");
    EXPECT_EQ (formatMilliseconds (250), "250 ms");
    EXPECT_EQ (formatMilliseconds (12.5), "12 ms");
    EXPECT_EQ (formatMilliseconds (1500), "1.50 s");
}
