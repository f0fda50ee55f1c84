#include "fx/pitch-detector.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

PitchDetector::PitchDetector()
{
    prepare (48000.0);
}

void PitchDetector::prepare (double rate)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    decimation = std::max ((int)std::lround (sampleRate / 12000.0), 1);
    workingRate = sampleRate / decimation;
    longestLag = std::max ((int)std::ceil (workingRate / 60.0), 16);
    shortestLag = (int)std::floor (workingRate / 1100.0);
    if (shortestLag < 3)
        shortestLag = 2;
    window = std::max ((int)std::ceil (0.03 * workingRate), 2 * longestLag);
    ring.assign (ringSize, 0.0f);
    curve.assign ((size_t)longestLag + 2, 0.0f);
    diff.assign ((size_t)longestLag + 2, 0.0);
    lined.assign ((size_t)(window + longestLag + 1 + lagGroup), 0.0f);
    reset();
}

void PitchDetector::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    fill = 0;
    power = 0.0f;
    hop = 0;
    decimationSum = 0.0f;
    preFilter = 0.0f;
    decimationCount = 0;
    frequency.exchange (0.0f);
}

void PitchDetector::publish (float hz, float conf) noexcept
{
    frequency.exchange (hz);
    confidence.exchange (conf);
}

bool PitchDetector::push (float x) noexcept
{
    if (ring.empty())
        return false;

    preFilter += (x - preFilter) * 0.35f;
    decimationSum += preFilter;
    if (++decimationCount < decimation)
        return false;

    const float v = decimationSum / (float)decimation;
    decimationSum = 0.0f;
    decimationCount = 0;
    ring[(size_t)writeIndex] = v;
    writeIndex = (writeIndex + 1) % ringSize;
    fill = std::min (fill + 1, ringSize);
    power += (v * v - power) * 0.01f;

    if (++hop <= 47 || fill < window + longestLag + 2)
        return false;

    hop = 0;
    analyse();
    return true;
}

void PitchDetector::analyse() noexcept
{
    if (power < 1.0e-6f)
    {
        publish (0.0f, 0.0f);
        return;
    }

    const int stop = std::min (longestLag, (int)curve.size() - 2);
    const int newest = writeIndex - 1 + ringSize; // index of x[n], kept positive for the modulo

    // One lag past the search range so that the refinement can bracket a minimum at the end.
    const int lastLag = std::min (stop + 1, (int)diff.size() - 1);
    differences (newest, lastLag);

    curve[0] = 1.0f;
    double runningSum = 0.0;
    for (int tau = 1; tau <= stop; ++tau)
    {
        const double d = diff[(size_t)tau];
        runningSum += d;
        curve[(size_t)tau] = runningSum > 1.0e-12 ? (float)(tau * d / runningSum) : 1.0f;
    }

    int k = -1;
    for (int tau = shortestLag; tau <= stop - 1; ++tau)
    {
        if (curve[(size_t)tau] < 0.18f)
        {
            k = tau;
            break;
        }
    }

    if (k < 0)
    {
        publish (0.0f, 0.0f);
        return;
    }

    while (k + 1 <= stop - 1 && curve[(size_t)k + 1] < curve[(size_t)k])
        ++k;

    double tau = k;
    if (k > 1 && k + 1 <= stop)
    {
        const double prev = curve[(size_t)k - 1], mid = curve[(size_t)k], next = curve[(size_t)k + 1];
        const double den = next + prev - 2.0 * mid;
        if (std::abs (den) > 1.0e-9)
            tau = k + (prev - next) * 0.5 / den;
    }

    tau = refinePeriod (tau, lastLag);
    publish ((float)(workingRate / std::max (tau, 1.0)), std::clamp (1.0f - curve[(size_t)k], 0.0f, 1.0f));
}

namespace
{
#if defined(__x86_64__) || defined(__i386__)
// Eight lags in two groups of four double lanes: the operations of the loop in differences, in
// wider registers. Without FMA among the target's features nothing is fused, so every sum is
// the same to the last bit.
__attribute__ ((target ("avx"))) void eightLagsWide (const float* x, int first, int window, double* sums) noexcept
{
    __m256d s0 = _mm256_setzero_pd(), s1 = s0;
    for (int j = 0; j < window; ++j)
    {
        const __m256 e = _mm256_sub_ps (_mm256_set1_ps (x[j]), _mm256_loadu_ps (x + j + first));
        const __m256d d0 = _mm256_cvtps_pd (_mm256_castps256_ps128 (e));
        const __m256d d1 = _mm256_cvtps_pd (_mm256_extractf128_ps (e, 1));
        s0 = _mm256_add_pd (s0, _mm256_mul_pd (d0, d0));
        s1 = _mm256_add_pd (s1, _mm256_mul_pd (d1, d1));
    }
    _mm256_storeu_pd (sums, s0);
    _mm256_storeu_pd (sums + 4, s1);
}

const bool wideLanes = __builtin_cpu_supports ("avx");
#endif
} // namespace

// The squared difference of the window with itself delayed by each lag 1..lastLag. The ring is
// laid out newest first once, and a group of lags runs side by side over the window: each lag
// still sums its terms one after another in the same order, so every sum is the same to the
// last bit as one lag at a time, but the group's lanes fill the vector unit.
void PitchDetector::differences (int newest, int lastLag) noexcept
{
    const int span = window + lastLag + lagGroup;
    if ((int)lined.size() < span)
        return; // prepare sized it; never reached
    for (int i = 0; i < span; ++i)
        lined[(size_t)i] = ring[(size_t)((newest - i) & ringMask)];
    const float* x = lined.data();
    for (int first = 1; first <= lastLag; first += lagGroup)
    {
        double sums[lagGroup];
#if defined(__x86_64__) || defined(__i386__)
        if (wideLanes)
            eightLagsWide (x, first, window, sums);
        else
#endif
        {
#if defined(__SSE2__)
            // Eight lags in four pairs of double lanes; the same operations as the loop below.
            __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
            for (int j = 0; j < window; ++j)
            {
                const __m128 a = _mm_set1_ps (x[j]);
                const __m128 e0 = _mm_sub_ps (a, _mm_loadu_ps (x + j + first));
                const __m128 e1 = _mm_sub_ps (a, _mm_loadu_ps (x + j + first + 4));
                const __m128d d0 = _mm_cvtps_pd (e0), d1 = _mm_cvtps_pd (_mm_movehl_ps (e0, e0));
                const __m128d d2 = _mm_cvtps_pd (e1), d3 = _mm_cvtps_pd (_mm_movehl_ps (e1, e1));
                s0 = _mm_add_pd (s0, _mm_mul_pd (d0, d0));
                s1 = _mm_add_pd (s1, _mm_mul_pd (d1, d1));
                s2 = _mm_add_pd (s2, _mm_mul_pd (d2, d2));
                s3 = _mm_add_pd (s3, _mm_mul_pd (d3, d3));
            }
            _mm_storeu_pd (sums, s0);
            _mm_storeu_pd (sums + 2, s1);
            _mm_storeu_pd (sums + 4, s2);
            _mm_storeu_pd (sums + 6, s3);
#else
            std::fill (std::begin (sums), std::end (sums), 0.0);
            for (int j = 0; j < window; ++j)
            {
                const float a = x[j];
                const float* delayed = x + j + first;
                for (int k = 0; k < lagGroup; ++k)
                {
                    const float e = a - delayed[k];
                    sums[k] += (double)e * e;
                }
            }
#endif
        }
        for (int k = 0; k < lagGroup && first + k <= lastLag; ++k)
            diff[(size_t)(first + k)] = sums[k];
    }
}

// The parabola through the normalised curve is biased by its tilt and by the coarse lag step
// at high pitches (several hertz at 1 kHz). The raw difference has no tilt, and its minimum at
// the largest period multiple in range divides the remaining interpolation error by that multiple.
double PitchDetector::refinePeriod (double tau, int lastLag) const noexcept
{
    if (tau < 2.0)
        return tau;

    const int multiple = std::max (1, (int)std::floor ((lastLag - 1) / tau));
    for (int m = multiple; m >= 1; --m)
    {
        int k = (int)std::lround (m * tau);
        k = std::clamp (k, 2, lastLag - 1);
        for (int steps = 0; steps < 4; ++steps)
        {
            if (k - 1 >= 1 && diff[(size_t)k - 1] < diff[(size_t)k])
                --k;
            else if (k + 1 <= lastLag && diff[(size_t)k + 1] < diff[(size_t)k])
                ++k;
            else
                break;
        }
        if (k < 2 || k + 1 > lastLag)
            continue;

        const double prev = diff[(size_t)k - 1], mid = diff[(size_t)k], next = diff[(size_t)k + 1];
        if (mid > prev || mid > next)
            continue;
        const double den = next + prev - 2.0 * mid;
        const double refined =
            std::abs (den) > 1.0e-12 ? k + std::clamp ((prev - next) * 0.5 / den, -0.5, 0.5) : (double)k;
        const double period = refined / m;
        if (std::abs (period - tau) < 0.1 * tau)
            return period;
    }
    return tau;
}
