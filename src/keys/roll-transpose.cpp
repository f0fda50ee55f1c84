/*
 * Reads the transpose lane's dots as a curve, once for a vector at a fractional bar and once for a
 * plain array at a step. Both expect the dots ordered by bar.
 */
#include "keys/roll-transpose.h"

#include "keys/roll-notes.h"

#include <juce_core/juce_core.h>

#include <cmath>

double transposeCurveAt (const std::vector<TransposeDot>& dots, double x) noexcept
{
    if (dots.empty())
        return 0.0;
    if (x <= dots.front().bar)
        return dots.front().semitones;
    if (x >= dots.back().bar)
        return dots.back().semitones;
    for (size_t i = 1; i < dots.size(); ++i)
        if (dots[i].bar >= x)
        {
            const auto& a = dots[i - 1];
            const auto& b = dots[i];
            // Two dots on the same bar make a jump; the later value is taken, avoiding a division
            // by zero.
            if (b.bar - a.bar <= 1.0e-9)
                return b.semitones;
            return a.semitones + (b.semitones - a.semitones) * (x - a.bar) / (b.bar - a.bar);
        }
    return dots.back().semitones;
}

int transposeAtStep (const TransposeDot* dots, int count, int stepsPerBar, int step) noexcept
{
    if (count <= 0)
        return 0;
    const double x = (double)step / juce::jmax (stepsPerBar, 1);
    double v = dots[count - 1].semitones;
    if (x <= dots[0].bar)
        v = dots[0].semitones;
    else if (x < dots[count - 1].bar)
        for (int i = 1; i < count; ++i)
            if (dots[i].bar >= x)
            {
                const auto& a = dots[i - 1];
                const auto& b = dots[i];
                // Dots (bar 0, 0) and (bar 2, 5) at step 8 of 16 give x = 0.5 and v = 1.25,
                // rounded to 1.
                v = b.bar - a.bar <= 1.0e-9 ? b.semitones
                                            : a.semitones + (b.semitones - a.semitones) * (x - a.bar) / (b.bar - a.bar);
                break;
            }
    return juce::jlimit (-24, 24, roundAway (v));
}
