#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Finds where a steady sine breaks: a dropout, skipped or repeated samples, a click. For
// x[n] = A sin (wn + p), x[n]^2 + x[n-1]^2 - 2 cos (w) x[n] x[n-1] = (A sin w)^2 at every n, and
// x[n] - 2 cos (w) x[n-1] + x[n-2] = 0, whatever A and p; a break moves one or the other.
namespace tonebreaks
{
struct Result
{
    int64_t first = -1, last = -1; // the steady tone's first and last sample; -1 when none is found
    double amplitude = 0.0;
    std::vector<int64_t> breaks; // where each break starts (breaks closer than 64 samples are one)
};

inline Result find (const float* x, int64_t length, double hz, double sampleRate)
{
    Result result;
    if (length < 9600)
        return result;
    const double w = 2.0 * M_PI * hz / sampleRate, c = std::cos (w), s2 = std::sin (w) * std::sin (w);
    auto invariant = [&] (int64_t n) { return x[n] * x[n] + x[n - 1] * x[n - 1] - 2.0 * c * x[n] * x[n - 1]; };

    // The level from the middle half, where the tone surely plays.
    std::vector<double> levels;
    for (int64_t n = length / 4; n < length * 3 / 4; n += 97)
        levels.push_back (invariant (n));
    std::nth_element (levels.begin(), levels.begin() + (long)levels.size() / 2, levels.end());
    const double level = levels[levels.size() / 2];
    if (level <= 1.0e-8)
        return result;
    result.amplitude = std::sqrt (level / s2);

    auto steady = [&] (int64_t n)
    {
        const double residual = x[n] - 2.0 * c * x[n - 1] + x[n - 2];
        return std::abs (invariant (n) / level - 1.0) < 0.05 && std::abs (residual) < 0.02 * result.amplitude;
    };

    // The tone runs from the first to the last stretch of 4800 steady samples.
    const int64_t stretch = 4800;
    int64_t run = 0;
    for (int64_t n = 2; n < length && result.first < 0; ++n)
        if ((run = steady (n) ? run + 1 : 0) == stretch)
            result.first = n - stretch + 1;
    run = 0;
    for (int64_t n = length - 1; n >= 2 && result.last < 0; --n)
        if ((run = steady (n) ? run + 1 : 0) == stretch)
            result.last = n + stretch - 1;
    if (result.first < 0 || result.last <= result.first)
        return result;

    int64_t lastBreak = -1000;
    for (int64_t n = result.first; n <= result.last; ++n)
        if (!steady (n))
        {
            if (n - lastBreak > 64)
                result.breaks.push_back (n);
            lastBreak = n;
        }
    return result;
}
} // namespace tonebreaks
