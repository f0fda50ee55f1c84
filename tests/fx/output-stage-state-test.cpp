/*
 * Checks three parts that shape a clip's or bus's sound: the tone filter design, the parsing of
 * clip edit text, and the handover of device settings from a publisher to the render. Filters are
 * judged by the gain their coefficients give at chosen frequencies, without running audio. The
 * handover test publishes first and then copies, since each copy depends on what was published
 * before it.
 */
#include "fx/clip-filters.h"
#include "fx/output-stage-state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
// Evaluates the section's transfer function on the unit circle. Here z stands for the one-sample
// delay, hence the negative angle, and the leading 1.0 means the coefficients are already divided
// by a0.
double sectionGainDb (const ToneFilters::Section& s, double hz, double rate)
{
    const std::complex<double> z = std::polar (1.0, -2.0 * M_PI * hz / rate);
    const auto h =
        ((double)s.b0 + (double)s.b1 * z + (double)s.b2 * z * z) / (1.0 + (double)s.a1 * z + (double)s.a2 * z * z);
    return 20.0 * std::log10 (std::abs (h));
}
} // namespace

TEST (ClipFilters, DesignHonoursLimitsAndSlopes)
{
    // Corners of 10 Hz and 800 Hz lie outside what the design accepts, so both filters stay off
    // instead of moving to a limit.
    const auto off = designToneFilters (48000.0, 10.0, 800.0, 1);
    EXPECT_FALSE (off.lowCutOn);
    EXPECT_FALSE (off.highCutOn);
    const auto slowRate = designToneFilters (800.0, 100.0, 5000.0, 1);
    EXPECT_FALSE (slowRate.lowCutOn || slowRate.highCutOn);

    // Slope 0 selects the one-pole form and leaves the section count at 0. The expected
    // coefficient is about 0.0258.
    const auto one = designToneFilters (48000.0, 200.0, 5000.0, 0);
    EXPECT_TRUE (one.onePoleMode);
    EXPECT_NEAR (one.onePoleLowCut, 1.0 - std::exp (-2.0 * M_PI * 200.0 / 48000.0), 1.0e-7);
    EXPECT_EQ (one.lowCutSections, 0);

    const auto two = designToneFilters (48000.0, 200.0, 5000.0, 2);
    ASSERT_EQ (two.lowCutSections, 2);
    ASSERT_EQ (two.highCutSections, 2);
    // Butterworth sections: -3 dB at the corner, flat far from it.
    EXPECT_NEAR (sectionGainDb (two.lowCut[0], 200.0, 48000.0), -3.01, 0.02);
    EXPECT_NEAR (sectionGainDb (two.lowCut[0], 5000.0, 48000.0), 0.0, 0.05);
    EXPECT_NEAR (sectionGainDb (two.highCut[0], 5000.0, 48000.0), -3.01, 0.02);
    EXPECT_NEAR (sectionGainDb (two.highCut[0], 100.0, 48000.0), 0.0, 0.01);
    // A high cut above 0.45 of the rate is designed at 0.45 of the rate.
    const auto top = designToneFilters (22050.0, 0.0, 20000.0, 1);
    EXPECT_NEAR (sectionGainDb (top.highCut[0], 0.45 * 22050.0, 22050.0), -3.01, 0.02);

    // Going from one-pole to two sections changes the structure, so old filter state no longer
    // fits. Moved corners alone keep it.
    EXPECT_TRUE (toneFiltersNeedReset (one, two));
    EXPECT_FALSE (toneFiltersNeedReset (two, designToneFilters (48000.0, 300.0, 6000.0, 2)));
}

TEST (ClipFilters, EditTextFieldsAndDefaults)
{
    // Eleven fields are one too few, so even the readable volume of 0.5 is ignored.
    const auto eleven = parseClipEditText ("0.5,1,2,0.3,4,5,0.9,100,9000,0.2,1.5");
    EXPECT_EQ (eleven.volume, 1.0f);
    EXPECT_EQ (eleven.pitch, 0);

    const auto twelve = parseClipEditText ("0.5,10,20,0.3,40,2.5,0.9,100,9000,-0.2,1.5,1");
    EXPECT_FLOAT_EQ (twelve.volume, 0.5f);
    EXPECT_FLOAT_EQ (twelve.release, 40.0f);
    EXPECT_EQ (twelve.pitch, 2); // halves to even
    EXPECT_FLOAT_EQ (twelve.pan, -0.2f);
    EXPECT_TRUE (twelve.reverse);
    EXPECT_EQ (twelve.fineTune, 0);

    // -3.5 rounds to the even -4, 0.4 does not count as reverse, and a fine tune of 250 clamps to
    // 100.
    const auto thirteen = parseClipEditText ("1,0,0,1,0,-3.5,1,0,0,0,1,0.4,250");
    EXPECT_EQ (thirteen.pitch, -4);
    EXPECT_FALSE (thirteen.reverse);
    EXPECT_EQ (thirteen.fineTune, 100);
    EXPECT_EQ (parseClipEditText ("nan,inf,x,,,,,,,,,").volume, 1.0f);
}

TEST (OutputStageState, BusyBusLockKeepsThePreviousCopy)
{
    auto state = std::make_unique<OutputStageState>();
    state->prepare (48000.0, 512);
    DeviceSettings published;
    published.limiter.limitOn = true;
    state->publishBusDevices (2, published, 0);
    EXPECT_EQ (state->busChains[2]->pendingResets(), allDevices); // the bus started: every device starts cleared

    DeviceSettings copy;
    ASSERT_TRUE (state->tryCopyBusDevices (2, copy));
    EXPECT_TRUE (copy.limiter.limitOn);

    DeviceSettings next;
    next.limiter.limitOn = false;
    {
        // The lock is held by this same thread, so a copy that waited for it would never return.
        // It has to give up and leave its target untouched.
        const juce::SpinLock::ScopedLockType writer (state->busDevicesLock); // a publish in progress
        EXPECT_FALSE (state->tryCopyBusDevices (2, copy));
    }
    EXPECT_TRUE (copy.limiter.limitOn); // the render goes on with its previous copy
    state->publishBusDevices (2, next, 0);
    ASSERT_TRUE (state->tryCopyBusDevices (2, copy));
    EXPECT_FALSE (copy.limiter.limitOn);
    // Nothing in this test publishes to bus 7, and the copy reports false even with the lock free.
    EXPECT_FALSE (state->tryCopyBusDevices (7, copy));
}
