/*
 * Pure functions that turn control values into texts and compute the positions the synth editors
 * draw at. Control values are mostly proportions from 0 to 1, while layouts are in pixels. The
 * section functions build on one another: natural widths feed packSectionRows, which
 * balanceSectionRows calls repeatedly to even out the rows. The envelope geometry is computed once
 * for given stages, and its dots can then be hit-tested by findEnvGraphDot. Nothing here keeps
 * state between calls.
 */
#include "window/synths/synth-editor-values.h"

#include "synths/mega-settings.h"
#include "synths/sh101-settings.h"

#include <cmath>

namespace SynthEditor
{
int roundHalfEven (double x)
{
    // nearbyint follows the current floating-point rounding mode, which by default sends ties to
    // even: 2.5 gives 2 and 3.5 gives 4.
    return (int)std::nearbyint (x);
}

float quantise (float value, int steps)
{
    value = juce::jlimit (0.0f, 1.0f, value);
    // Fewer than two steps means a continuous value, which also keeps spans from being zero. With
    // 5 steps, 0.3 becomes 1.2 spans, rounds to 1 and returns 0.25.
    if (steps >= 2)
    {
        const auto spans = (double)(steps - 1);
        value = (float)(roundHalfEven ((double)value * spans) / spans);
    }
    return value;
}

juce::String formatPercent (float x)
{
    return juce::String (roundHalfEven (x * 100.0)) + "%";
}

juce::String formatGlideTime (float x)
{
    if (x <= 0.0005f)
        return "Off";
    // The square gives finer control over short times: 0.5 is half a second, and 1 is two seconds.
    return Sh101::formatSecondsOrMs (2.0 * (double)x * (double)x);
}

juce::String formatSignedInteger (int value)
{
    return value > 0 ? "+" + juce::String (value) : juce::String (value);
}

juce::String formatBendRange (float x)
{
    return juce::String ((double)x * 12.0, 1) + " st";
}

juce::String lfoSpeedName (int value)
{
    static const char* const names[] = {"Off",    "3.8 Hz", "5.3 Hz", "5.8 Hz", "6.1 Hz",
                                        "6.6 Hz", "9.2 Hz", "46 Hz",  "69 Hz"};
    return names[juce::jlimit (0, 8, value)];
}

int operatorDisplay (int registerValue, int minimum, int maximum, bool inverted)
{
    // Reflects the value within its range: for 0 to 31, register 5 shows as 26, and 26 maps back
    // to 5.
    return inverted ? minimum + maximum - registerValue : registerValue;
}

juce::String formatOperatorValue (bool isRatio, int minimum, int displayed)
{
    if (isRatio && displayed == 0)
        return "1/2";
    // Only ranges that reach below zero get a plus sign, so plain counts stay unsigned.
    if (minimum < 0 && displayed > 0)
        return "+" + juce::String (displayed);
    return juce::String (displayed);
}

juce::String repeatModeName (int mode)
{
    static const char* const names[] = {"Off",       "Repeat down", "Down once", "Bounce", "Down, hold",
                                        "Repeat up", "Up, hold",    "Bounce up", "Up once"};
    return names[juce::jlimit (0, repeatModeCount - 1, mode)];
}

AlgorithmGrid algorithmGrid (int algorithm)
{
    static const int table[8][4][2] = {
        {{0, 0}, {1, 0}, {1, 1}, {1, 2}}, {{0, 0}, {1, 0}, {1, 1}, {1, 2}}, {{0, 1}, {1, 0}, {1, 1}, {1, 2}},
        {{0, 0}, {0, 1}, {1, 1}, {1, 2}}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, {{1, 0}, {0, 1}, {1, 1}, {2, 1}},
        {{0, 0}, {0, 1}, {1, 1}, {2, 1}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
    };
    const auto& row = table[juce::jlimit (0, 7, algorithm)];
    AlgorithmGrid grid;
    for (int i = 0; i < 4; ++i)
    {
        grid.cells[i] = {row[i][0], row[i][1]};
        // Cells are column then row, so the size is the largest index plus one. Algorithm 5
        // reaches column 2 and row 1, giving 3 columns and 2 rows.
        grid.columns = juce::jmax (grid.columns, row[i][0] + 1);
        grid.rows = juce::jmax (grid.rows, row[i][1] + 1);
    }
    return grid;
}

std::vector<std::pair<int, int>> algorithmLinks (int algorithm)
{
    switch (algorithm)
    {
    case 0:
        return {{0, 1}, {1, 2}, {2, 3}};
    case 1:
        return {{0, 2}, {1, 2}, {2, 3}};
    case 2:
        return {{1, 2}, {0, 3}, {2, 3}};
    case 3:
        return {{0, 1}, {1, 3}, {2, 3}};
    case 4:
        return {{0, 1}, {2, 3}};
    case 5:
        return {{0, 1}, {0, 2}, {0, 3}};
    case 6:
        return {{0, 1}};
    // Algorithm 7 has no modulation, and neither does any number outside the table.
    default:
        return {};
    }
}

bool isCarrier (int algorithm, int operatorIndex)
{
    // Bit n of the mask stands for operator n, counted from 0. Only the algorithm is clamped, so
    // operatorIndex must already be valid.
    return ((Mega::carrierMask[juce::jlimit (0, 7, algorithm)] >> operatorIndex) & 1) != 0;
}

juce::String algorithmDescription (int algorithm)
{
    static const char* const texts[] = {
        "A chain of four. Guitar, bass, gritty distorted tones; keep the modulators' levels low.",
        "Two operators into one chain. Clav, bright bass and leads, gritty tones.",
        "Clav, bass, brass, strings, and buzzy tones with operator 1's feedback high.",
        "Clav, bass, piano, guitar, synth leads.",
        "Two pairs. Electric piano, organ, mallets, bass, brass: sounds made of two parts.",
        "One operator shaping three. Brass, strings, voices, buzzy tones.",
        "One pair and two plain sines. Organ, mallets, flute, sub-bass.",
        "Four plain sines, all heard. Organ, and anything stacked from sines.",
    };
    return texts[juce::jlimit (0, 7, algorithm)];
}

std::vector<juce::Rectangle<int>> layoutRow (juce::Rectangle<int> rect, int count)
{
    std::vector<juce::Rectangle<int>> cells;
    const int w = rect.getWidth();
    for (int i = 0; i < count; ++i)
    {
        // Both edges come from the same formula, so neighbours meet without gaps and the remainder
        // is spread out: width 10 over 3 cells gives 3, 3 and 4.
        const int x0 = (i * w) / count;
        const int x1 = ((i + 1) * w) / count;
        cells.emplace_back (rect.getX() + x0, rect.getY(), x1 - x0, rect.getHeight());
    }
    return cells;
}

juce::String formatCutoffFrequency (double hertz)
{
    if (hertz >= 1000.0)
        return juce::String (hertz / 1000.0, hertz < 10000.0 ? 2 : 1) + " kHz";
    return juce::String (roundHalfEven (hertz)) + " Hz";
}

juce::String formatLfoRate (float x)
{
    return juce::String (Sh101::lfoRateHz (x), 2) + " Hz";
}

juce::String formatBendDepth (float x)
{
    return juce::String (12.0 * (double)x, 1) + " st";
}

juce::String formatVibratoDepth (float x)
{
    return juce::String (12.0 * (double)x * (double)x, 1) + " st";
}

juce::String formatCount (float x, int maximum)
{
    // Maps 0 to 1 and 1 to maximum; with a maximum of 4, one third gives 2.
    return juce::String (1 + roundHalfEven ((double)(maximum - 1) * (double)x));
}

juce::String formatEnvelopeStage (int stage, float x)
{
    switch (stage)
    {
    case 0:
        return Sh101::formatSecondsOrMs (Sh101::attackSeconds (x));
    case 2:
        return formatPercent (x);
    // Decay and release share one time curve.
    default:
        return Sh101::formatSecondsOrMs (Sh101::decaySeconds (x));
    }
}

int switchPreferredWidth (const juce::StringArray& options)
{
    int longest = 0;
    for (const auto& option : options)
        longest = juce::jmax (longest, option.length());
    // Three characters give 41 pixels; two or fewer rest at the 40 minimum, and six or more at the
    // 60 maximum.
    return juce::jlimit (40, 60, 7 * longest + 20);
}

int sectionNaturalWidth (const std::vector<int>& controlWidths, const juce::String& title)
{
    // Two 36-pixel controls need 12 + 40 + 40 = 92, but a ten-letter title needs 96 and wins.
    int sum = 12;
    for (auto w : controlWidths)
        sum += w + 4;
    return juce::jmax (sum, 8 * title.length() + 16);
}

// Fills rows greedily in order, never reordering sections. With widths 100, 100, 100 and a limit
// of 210, two fit at 204 and the third starts a new row. Empty input still returns one empty row.
std::vector<std::vector<int>> packSectionRows (const std::vector<int>& naturalWidths, double limit)
{
    std::vector<std::vector<int>> rows (1);
    for (int i = 0; i < (int)naturalWidths.size(); ++i)
    {
        auto& last = rows.back();
        int measure = naturalWidths[(size_t)i];
        for (auto index : last)
            measure += naturalWidths[(size_t)index] + 4;
        // An empty row accepts any section, so one wider than the limit gets a row to itself
        // instead of leaving an empty row before it.
        if (!last.empty() && (double)measure > limit)
            rows.push_back ({i});
        else
            last.push_back (i);
    }
    return rows;
}

std::vector<std::vector<int>> balanceSectionRows (const std::vector<int>& naturalWidths, int width)
{
    // Rows may exceed the width by up to a factor of 1/0.85, so a full row has to be squeezed to
    // about 85% of its natural width. The floor of 100 keeps the limit positive for tiny widths.
    const double limit = juce::jmax (width, 100) / 0.85;
    auto rows = packSectionRows (naturalWidths, limit);
    if (rows.size() < 2)
        return rows;

    double total = 0;
    for (auto w : naturalWidths)
        total += w + 4;
    // Starts at the average row width and widens by 8 pixels until the sections fit in as many
    // rows as the greedy packing used. Four 200-pixel sections with a limit of 700 pack greedily
    // as 3 and 1; here c starts at 816 / 2 = 408, where two sections measure 404, giving 2 and 2.
    for (double c = total / (double)rows.size(); c < limit; c += 8.0)
    {
        auto tried = packSectionRows (naturalWidths, c);
        if (tried.size() <= rows.size())
            return tried;
    }
    return rows;
}

EnvGraphGeometry envGraphGeometry (int width, int height, const float stages[4])
{
    EnvGraphGeometry g;
    const float areaW = (float)juce::jmax (width - 4, 0);
    // Up to 26 pixels of the height are left out for the text band, and the clamps keep tiny
    // controls from producing negative sizes.
    const float areaH = (float)juce::jmax (height - juce::jmin (height, 26) - 8, 0);
    g.innerWidth = juce::jmax (areaW - 16.0f, 0.0f);
    g.innerHeight = juce::jmax (areaH - 16.0f, 0.0f);
    // Attack, decay and release each get up to 30% of the inner width, and the sustain plateau a
    // fixed 10%, so the last dot never passes the right edge. At an inner width of 100 with those
    // stages at 1, the dots lie at x = 40, 70, 80 and 110.
    g.unit = 0.9f * g.innerWidth / 3.0f;
    g.base = g.innerHeight + 12.0f;
    g.dots[0] = {10.0f + stages[0] * g.unit, 12.0f};
    // This dot carries two stages: decay sets its x and sustain its height, from the base at 0 up
    // to the peak's level at 1.
    g.dots[1] = {g.dots[0].x + stages[1] * g.unit, g.base - g.innerHeight * stages[2]};
    g.dots[2] = {g.dots[1].x + 0.1f * g.innerWidth, g.dots[1].y};
    g.dots[3] = {g.dots[2].x + stages[3] * g.unit, g.base};
    return g;
}

int findEnvGraphDot (const EnvGraphGeometry& geometry, juce::Point<float> point)
{
    int best = -1;
    // Starting at the grab radius makes one comparison serve as both the range limit and the
    // nearest search. Where dots coincide, as attack and decay do at zero decay and full sustain,
    // the earlier one is returned.
    float bestDistance = 14.0f;
    for (int i = 0; i < 4; ++i)
    {
        const float d = geometry.dots[i].getDistanceFrom (point);
        if (d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}
} // namespace SynthEditor
