/*
 * Feeds constant blocks to a PeakMeterTap and checks what take() hands back: the highest level per
 * channel since the last take, and whether the two channels differed.
 */
#include "audio/peak-meter-tap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST (PeakMeterTap, StereoFlagNeedsARealDifference)
{
    struct Case
    {
        float left, right;
        bool stereo;
    };
    // The first pair differs by only 0.000005 and still counts as mono, while a difference of 0.02
    // is stereo.
    for (const auto& c : {Case{0.5f, 0.499995f, false}, Case{1.0f, 0.98f, true}, Case{0.3f, 0.3f, false}})
    {
        PeakMeterTap tap;
        std::vector<float> l (64, c.left), r (64, c.right);
        tap.addBlock (l.data(), r.data(), 64);
        const auto got = tap.take();
        EXPECT_FLOAT_EQ (got.left, c.left);
        EXPECT_FLOAT_EQ (got.right, c.right);
        EXPECT_EQ (got.stereo, c.stereo) << c.left << " " << c.right;
        const auto again = tap.take();
        EXPECT_EQ (again.left, 0.0f);
        EXPECT_FALSE (again.stereo);
    }
}

TEST (PeakMeterTap, RisesOnlyAndRefusesNonFinite)
{
    PeakMeterTap tap;
    std::vector<float> loud (8, 0.8f), quiet (8, 0.1f);
    tap.addBlock (loud.data(), nullptr, 8);
    tap.addBlock (quiet.data(), nullptr, 8);
    auto got = tap.take();
    EXPECT_FLOAT_EQ (got.left, 0.8f);
    EXPECT_FLOAT_EQ (got.right, 0.8f); // mono counts for both
    EXPECT_FALSE (got.stereo);

    // Infinity would win any maximum and NaN fails every ordered comparison, so each is tried. The
    // take() above has reset the peaks, which must stay at 0.
    std::vector<float> bad (8, std::numeric_limits<float>::infinity());
    tap.addBlock (bad.data(), nullptr, 8);
    bad.assign (8, std::nanf (""));
    tap.addBlock (bad.data(), nullptr, 8);
    got = tap.take();
    EXPECT_EQ (got.left, 0.0f);
    EXPECT_EQ (got.right, 0.0f);

    tap.addBlock (nullptr, nullptr, 8);
    tap.addBlock (loud.data(), nullptr, 0);
    EXPECT_EQ (tap.take().left, 0.0f);
}
