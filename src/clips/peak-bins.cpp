/*
 * Splits a clamped sample range into bins and scans every channel of each bin for its largest
 * magnitude.
 */
#include "clips/peak-bins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

std::vector<float> peakBins (const juce::AudioBuffer<float>& buffer, int start, int end, int bins)
{
    const int64_t n = std::max (bins, 1);
    std::vector<float> levels ((size_t)n, 0.0f);
    const int64_t length = std::max (buffer.getNumSamples(), 0);
    const int64_t s = std::clamp ((int64_t)start, (int64_t)0, length);
    const int64_t e = std::clamp ((int64_t)end, s, length);
    const int64_t span = std::max (e - s, (int64_t)1);
    const int channels = buffer.getNumChannels();

    for (int64_t k = 0; k < n; ++k)
    {
        // The products are 64-bit, as k * span can exceed an int. A span of 10 in 4 bins starts
        // them at 0, 2, 5 and 7.
        const int64_t from = s + k * span / n;
        // span is at least 1 even for an empty range, so the cap at length stops a read past the
        // buffer.
        const int64_t to = std::min (s + std::min (std::max ((k + 1) * span / n, (int64_t)1), span), length);
        float level = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            const float* samples = buffer.getReadPointer (c);
            for (int64_t i = from; i < to; ++i)
            {
                const float magnitude = std::abs (samples[i]);
                if (magnitude > level) // false for NaN, which is passed over
                    level = magnitude;
            }
        }
        levels[(size_t)k] = std::min (level, 1.0f);
    }
    return levels;
}
