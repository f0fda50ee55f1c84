#include "clips/peak-bins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// A mono buffer whose sample i is (i + 1) / 100, so a bin's level names its last sample.
juce::AudioBuffer<float> ramp (int length)
{
    juce::AudioBuffer<float> b (1, length);
    for (int i = 0; i < length; ++i)
        b.setSample (0, i, (float)(i + 1) / 100.0f);
    return b;
}
} // namespace

TEST (PeakBins, BinEdgesFollowTheSpan)
{
    const auto buffer = ramp (20);
    struct Case
    {
        int start, end, bins;
        std::vector<float> expected; // the last sample of each bin, as (i + 1) / 100; 0 for an empty bin
    };
    const Case cases[] = {
        // 4 bins over 10 samples: 0-1, 2-4, 5-6, 7-9.
        {0, 10, 4, {0.02f, 0.05f, 0.07f, 0.10f}},
        // 5 bins over 3: bins 0 and 1 show sample 0, bin 2 holds none, then samples 1 and 2.
        {0, 3, 5, {0.01f, 0.01f, 0.0f, 0.02f, 0.03f}},
        // An offset start, and an end past the buffer cut at its end.
        {16, 40, 2, {0.18f, 0.20f}},
        // A negative start reads from 0.
        {-5, 4, 2, {0.02f, 0.04f}},
        // An end before the start gives a one-sample span.
        {6, 2, 1, {0.07f}},
        {6, 6, 3, {0.07f, 0.07f, 0.07f}},
        // A start at or past the end reads only zeros.
        {20, 30, 3, {0.0f, 0.0f, 0.0f}},
        {25, 30, 2, {0.0f, 0.0f}},
        // No bins, or fewer than none: one bin over the whole span.
        {0, 10, 0, {0.10f}},
        {2, 5, -3, {0.05f}},
    };
    for (const auto& c : cases)
    {
        const auto levels = peakBins (buffer, c.start, c.end, c.bins);
        ASSERT_EQ (levels.size(), c.expected.size()) << c.start << ".." << c.end << " / " << c.bins;
        for (size_t k = 0; k < levels.size(); ++k)
            EXPECT_FLOAT_EQ (levels[k], c.expected[k]) << c.start << ".." << c.end << " / " << c.bins << " bin " << k;
    }
}

TEST (PeakBins, LevelsAreMagnitudesOverEveryChannelLimitedToOne)
{
    juce::AudioBuffer<float> b (2, 6);
    b.clear();
    b.setSample (0, 0, 1.5f); // bin 0: 1.5 and -0.2 read 1
    b.setSample (1, 1, -0.2f);
    b.setSample (0, 2, 0.1f); // bin 1: -0.25 on the second channel and 0.1 read 0.25
    b.setSample (1, 3, -0.25f);
    b.setSample (0, 4, std::numeric_limits<float>::quiet_NaN()); // bin 2: NaN passed over
    b.setSample (1, 5, -0.5f);
    const auto levels = peakBins (b, 0, 6, 3);
    ASSERT_EQ (levels.size(), 3u);
    EXPECT_FLOAT_EQ (levels[0], 1.0f);
    EXPECT_FLOAT_EQ (levels[1], 0.25f);
    EXPECT_FLOAT_EQ (levels[2], 0.5f);

    b.setSample (1, 5, 0.0f);
    EXPECT_FLOAT_EQ (peakBins (b, 4, 6, 1)[0], 0.0f) << "a bin of NaN and silence reads 0";

    const juce::AudioBuffer<float> noChannels;
    const auto none = peakBins (noChannels, 0, 100, 4);
    ASSERT_EQ (none.size(), 4u);
    for (float level : none)
        EXPECT_EQ (level, 0.0f);
}
