/*
 * Pins down the display and layout maths of the synth editor as plain input and output pairs, with
 * no window or component created. Normalised 0 to 1 control values go in and the exact text comes
 * out, so changing a unit, a decimal count or a rounding rule breaks a string here. The rest
 * covers the geometry: operator grids, row splitting, section packing and the envelope graph with
 * its hit test. The tests share no state and can run in any order.
 */
#include "window/synths/synth-editor-values.h"

#include <gtest/gtest.h>

using namespace SynthEditor;

TEST (SynthEditorValues, RoundingIsHalfToEvenAndQuantisingSnapsToSteps)
{
    // Exact halves tell this rounding apart from std::round, which would give 1, 3 and -3 for 0.5,
    // 2.5 and -2.5.
    EXPECT_EQ (roundHalfEven (0.5), 0);
    EXPECT_EQ (roundHalfEven (1.5), 2);
    EXPECT_EQ (roundHalfEven (2.5), 2);
    EXPECT_EQ (roundHalfEven (-2.5), -2);
    // A step count of 0 means continuous: the value is clamped to 0..1 but not snapped, as 0.31
    // below shows. With 16 steps there are 15 intervals, so results are multiples of 1/15.
    EXPECT_FLOAT_EQ (quantise (1.7f, 0), 1.0f);
    EXPECT_FLOAT_EQ (quantise (-0.2f, 16), 0.0f);
    EXPECT_FLOAT_EQ (quantise (0.5f, 16), 8.0f / 15.0f); // 7.5 steps rounds to even 8
    EXPECT_FLOAT_EQ (quantise (0.31f, 0), 0.31f);
    for (int i = 0; i <= 100; ++i)
    {
        // Scaling by 15 turns a snapped value into a whole number; the tolerance absorbs float
        // error.
        const float q = quantise ((float)i / 100.0f, 16) * 15.0f;
        EXPECT_NEAR (q, std::round (q), 1e-4) << i;
    }
}

TEST (SynthEditorValues, FmTexts)
{
    // The timed entries fit 2 * x * x seconds: 0.5 gives 0.5 s and 0.8 gives 1.28 s. A tiny
    // non-zero setting still reads Off.
    const std::pair<float, const char*> glide[] = {
        {0.0f, "Off"}, {0.0005f, "Off"}, {0.5f, "500 ms"}, {1.0f, "2.00 s"}, {0.8f, "1.28 s"}};
    for (const auto& [x, text] : glide)
        EXPECT_EQ (formatGlideTime (x), text) << x;
    EXPECT_EQ (formatBendRange (0.17f), "2.0 st");
    EXPECT_EQ (formatBendRange (1.0f), "12.0 st");
    EXPECT_EQ (formatSignedInteger (2), "+2");
    EXPECT_EQ (formatSignedInteger (0), "0");
    EXPECT_EQ (formatSignedInteger (-1), "-1");
    EXPECT_EQ (lfoSpeedName (0), "Off");
    EXPECT_EQ (lfoSpeedName (8), "69 Hz");
    // An index past the end shows the last name instead of failing; repeatModeName does the same
    // with 12.
    EXPECT_EQ (lfoSpeedName (99), "69 Hz");
    EXPECT_EQ (formatPercent (0.125f), "12%"); // 12.5 -> even
    EXPECT_EQ (repeatModeName (0), "Off");
    EXPECT_EQ (repeatModeName (8), "Up once");
    EXPECT_EQ (repeatModeName (12), "Up once");
}

TEST (SynthEditorValues, OperatorDisplayIsItsOwnInverse)
{
    for (int r = 0; r <= 31; ++r)
        EXPECT_EQ (operatorDisplay (operatorDisplay (r, 0, 31, true), 0, 31, true), r);
    // The flag mirrors the value within its range, min + max - value, so 7 in 0..15 becomes 8.
    // Mirroring twice restores the input, which lets one function serve both directions.
    EXPECT_EQ (operatorDisplay (31, 0, 31, true), 0);
    EXPECT_EQ (operatorDisplay (7, 0, 15, true), 8);
    EXPECT_EQ (formatOperatorValue (true, 0, 0), "1/2");
    EXPECT_EQ (formatOperatorValue (true, 0, 3), "3");
    // A negative minimum marks the range as signed, so 2 gains a plus sign; with a minimum of 0, 5
    // stays bare.
    EXPECT_EQ (formatOperatorValue (false, -3, 2), "+2");
    EXPECT_EQ (formatOperatorValue (false, -3, -2), "-2");
    EXPECT_EQ (formatOperatorValue (false, 0, 5), "5");
}

TEST (SynthEditorValues, AlgorithmTablesAgreeWithTheCarrierMask)
{
    // Every operator that modulates another is not heard; every carrier has no target.
    for (int a = 0; a < 8; ++a)
    {
        for (const auto& [from, to] : algorithmLinks (a))
        {
            EXPECT_FALSE (isCarrier (a, from)) << a;
            // Links run from a lower to a higher operator index, which also rules out loops and
            // self-links in these tables.
            EXPECT_LT (from, to);
        }
        const auto grid = algorithmGrid (a);
        // Compares each pair once, so no two operators are drawn in the same cell.
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                EXPECT_NE (grid.cells[i], grid.cells[j]) << a;
    }
    EXPECT_EQ (algorithmGrid (7).columns, 4);
    EXPECT_EQ (algorithmGrid (7).rows, 1);
    EXPECT_EQ (algorithmGrid (4).columns, 2);
    EXPECT_EQ (algorithmGrid (4).rows, 2);
    // Out-of-range algorithm numbers must still return a usable result.
    EXPECT_EQ (algorithmGrid (-5).rows, 3);
    EXPECT_TRUE (algorithmLinks (9).empty());
    EXPECT_TRUE (isCarrier (7, 0) && isCarrier (7, 3));
}

TEST (SynthEditorValues, LayoutRowSharesTheWidthWithoutGaps)
{
    const auto cells = layoutRow ({10, 5, 100, 30}, 3);
    // ASSERT stops the test on a wrong count, before the indexing below could read past the end.
    ASSERT_EQ (cells.size(), 3u);
    EXPECT_EQ (cells[0], juce::Rectangle<int> (10, 5, 33, 30));
    EXPECT_EQ (cells[1], juce::Rectangle<int> (43, 5, 33, 30));
    // 100 / 3 leaves one pixel over, and the last cell takes it: 33 + 33 + 34 ends exactly at x =
    // 110.
    EXPECT_EQ (cells[2], juce::Rectangle<int> (76, 5, 34, 30));
    EXPECT_TRUE (layoutRow ({0, 0, 10, 10}, 0).empty());
}

TEST (SynthEditorValues, AnalogTexts)
{
    EXPECT_EQ (formatCutoffFrequency (20.0), "20 Hz");
    EXPECT_EQ (formatCutoffFrequency (2500.0), "2.50 kHz");
    EXPECT_EQ (formatCutoffFrequency (18000.0), "18.0 kHz");
    EXPECT_EQ (formatLfoRate (0.0f), "0.10 Hz");
    EXPECT_EQ (formatLfoRate (1.0f), "30.00 Hz");
    EXPECT_EQ (formatBendDepth (0.17f), "2.0 st");
    EXPECT_EQ (formatVibratoDepth (0.5f), "3.0 st");
    // The range starts at 1, not 0, so 0..1 spans 1 to 16.
    EXPECT_EQ (formatCount (0.0f, 16), "1");
    EXPECT_EQ (formatCount (1.0f, 16), "16");
    EXPECT_EQ (formatEnvelopeStage (0, 0.0f), "2 ms"); // 1.5 ms rounds half to even
    EXPECT_EQ (formatEnvelopeStage (1, 0.0f), "2 ms");
    EXPECT_EQ (formatEnvelopeStage (3, 1.0f), "10.00 s");
    // Stage 2 is a level and reads as a percentage, while the other stages tested are times.
    EXPECT_EQ (formatEnvelopeStage (2, 0.6f), "60%");
}

TEST (SynthEditorValues, SectionRowsPackAndBalance)
{
    const std::vector<int> natural{102, 126, 109, 178, 228, 202, 64, 248, 292};
    const auto two = balanceSectionRows (natural, 800);
    ASSERT_EQ (two.size(), 2u);
    EXPECT_EQ (two[0], (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ (two[1], (std::vector<int>{5, 6, 7, 8}));
    const auto three = balanceSectionRows (natural, 592);
    ASSERT_EQ (three.size(), 3u);
    // These widths add up to 515; section 4 would make it 743, over 592, so it opens the next row.
    EXPECT_EQ (three[0], (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ (three[1], (std::vector<int>{4, 5, 6}));
    EXPECT_EQ (three[2], (std::vector<int>{7, 8}));
    EXPECT_EQ (balanceSectionRows (natural, 1592).size(), 1u);

    // A section wider than the limit still gets a row of its own.
    const auto wide = packSectionRows ({50, 500, 50}, 200);
    EXPECT_EQ (wide.size(), 3u);

    EXPECT_EQ (switchPreferredWidth ({"Off", "On", "Auto"}), 48);
    // A short label does not shrink the switch below 40.
    EXPECT_EQ (switchPreferredWidth ({"A"}), 40);
    EXPECT_EQ (switchPreferredWidth ({"-1 oct"}), 60);
    EXPECT_EQ (sectionNaturalWidth ({34, 48}, "Portamento"), 102);
}

TEST (SynthEditorValues, EnvGraphDotsAndPicking)
{
    const float stages[4] = {0.0f, 0.35f, 0.6f, 0.3f};
    const auto g = envGraphGeometry (200, 126, stages);
    EXPECT_FLOAT_EQ (g.innerWidth, 180.0f);
    EXPECT_FLOAT_EQ (g.innerHeight, 76.0f);
    EXPECT_FLOAT_EQ (g.dots[0].x, 10.0f);
    EXPECT_FLOAT_EQ (g.dots[2].x - g.dots[1].x, 18.0f);
    // Dot 1 ends the decay, so its height follows the sustain level, stages[2], measured up from
    // the base.
    EXPECT_FLOAT_EQ (g.dots[1].y, g.base - 76.0f * 0.6f);
    EXPECT_EQ (findEnvGraphDot (g, g.dots[3]), 3);
    EXPECT_EQ (findEnvGraphDot (g, {190.0f, 10.0f}), -1);

    // Two dots at the same distance: the earlier one wins.
    const float together[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    const auto h = envGraphGeometry (200, 126, together);
    EXPECT_EQ (findEnvGraphDot (h, h.dots[0]), 0);
    // x = 19 lies midway between the dots at 10 and 28, so the result depends on the tie rule
    // alone.
    const juce::Point<float> between{10.0f + 9.0f, 12.0f};
    EXPECT_EQ (findEnvGraphDot (h, between), 0); // attack and decay share a spot, sustain 9 px away
}
