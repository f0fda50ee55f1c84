#include "analysis/dither.h"
#include "analysis/sound-file-writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
juce::AudioBuffer<float> noise (int channels, int frames)
{
    juce::Random random (7);
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.6f);
    return b;
}

bool sameChannel (const juce::AudioBuffer<float>& a, int ca, int startA, const juce::AudioBuffer<float>& b, int cb,
                  int startB, int count)
{
    return std::memcmp (a.getReadPointer (ca, startA), b.getReadPointer (cb, startB), (size_t)count * sizeof (float)) ==
           0;
}
} // namespace

// One generator serves the whole pass, channel after channel: dithering two channels draws what
// dithering them one after the other in one channel draws (the shaped kind starts each channel's
// error anew, so it is taken over the pieces below).
TEST (Dither, TheChannelsDrawFromOneGeneratorInTurn)
{
    constexpr int frames = 20011;
    for (const int kind : {1, 2})
    {
        SCOPED_TRACE (kind);
        auto two = noise (2, frames);
        juce::AudioBuffer<float> inTurn (1, 2 * frames);
        inTurn.copyFrom (0, 0, two, 0, 0, frames);
        inTurn.copyFrom (0, frames, two, 1, 0, frames);
        ditherToBits (two, 16, kind, 4242);
        ditherToBits (inTurn, 16, kind, 4242);
        EXPECT_TRUE (sameChannel (two, 0, 0, inTurn, 0, 0, frames));
        EXPECT_TRUE (sameChannel (two, 1, 0, inTurn, 0, frames, frames));
    }
}

// Block by block, in pieces of any size, a dither gives the samples of the whole pass.
TEST (Dither, InPiecesItGivesTheWholePass)
{
    constexpr int frames = 30007;
    for (const int kind : {1, 2, 3})
        for (const int bits : {8, 16, 24})
        {
            SCOPED_TRACE (juce::String (kind) + " " + juce::String (bits));
            const auto source = noise (3, frames);
            auto whole = source;
            ditherToBits (whole, bits, kind, 99);
            auto pieces = source;
            Ditherer ditherer (bits, kind, 3, frames, 99);
            ASSERT_TRUE (ditherer.dithers());
            for (int at = 0, step = 1; at < frames; at += step, step = step * 3 % 4099 + 1)
                for (int c = 0; c < 3; ++c)
                    ditherer.process (c, pieces.getWritePointer (c, at), std::min (step, frames - at));
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE (sameChannel (whole, c, 0, pieces, c, 0, frames)) << "channel " << c;
        }
    EXPECT_FALSE (Ditherer (16, 0, 2, 100).dithers());
    EXPECT_FALSE (Ditherer (32, 2, 2, 100).dithers());
}
