/*
 * Sets the stereo width of audio, block by block through a prepared unit or over a whole buffer
 * with a temporary one. Each frame is split into mid and side, the side is scaled, and above width
 * 1 a delayed, high-passed mid joins it. The ring and low-pass memory run on between blocks, so
 * prepare comes first and each stream needs its own unit.
 */
#include "fx/stereo-spread.h"

#include <algorithm>
#include <cmath>

void StereoSpreadUnit::prepare (double rate)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    delayLength = (int)std::lround (0.011 * sampleRate);
    if (delayLength < 2)
        delayLength = 1;
    ring.assign ((size_t)delayLength + 1, 0.0f);
    coefficient = (float)(1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 300.0 / sampleRate));
    writeIndex = 0;
    lowPass = 0.0f;
}

void StereoSpreadUnit::process (StereoSpreadUnit& u, float* left, float* right, int numSamples, float width) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1 || u.ring.empty())
        return;
    juce::ScopedNoDenormals noDenormals;

    if (!std::isfinite (width))
        width = 1.0f;
    // Width 2 gives s = 2, e = 0.7 and k = 1 / 1.6 = 0.625, which holds back the added level; a
    // negative width leaves plain mono.
    float s = 0.0f, e = 0.0f, k = 1.0f;
    if (width >= 0.0f)
    {
        const float b = std::min (width, 2.0f);
        s = b;
        e = 0.7f * std::max (b - 1.0f, 0.0f);
        k = 1.0f / (1.0f + 0.6f * std::max (b - 1.0f, 0.0f));
    }

    const int size = (int)u.ring.size();
    for (int i = 0; i < numSamples; ++i)
    {
        const float mid = (left[i] + right[i]) * 0.5f;
        const float side = (left[i] - right[i]) * 0.5f;
        // Read before the slot is overwritten, so d is one full ring old: 529 samples at 48000 Hz.
        const float d = u.ring[(size_t)u.writeIndex];
        u.ring[(size_t)u.writeIndex] = mid;
        if (++u.writeIndex >= size)
            u.writeIndex = 0;
        u.lowPass += (d - u.lowPass) * u.coefficient;
        // Added left and subtracted right, so the spread cancels when the channels are summed to
        // mono.
        const float spread = side * s + (d - u.lowPass) * e;
        left[i] = (mid + spread) * k;
        right[i] = (mid - spread) * k;
    }
}

// 0.999f lies a hair inside 0.001 of one; the margin keeps widths 0.001 away from one processed.
bool spreadIsNeeded (float width) noexcept
{
    return std::isfinite (width) && std::abs (width - 1.0f) >= 0.0009995f;
}

void applySpreadOffline (juce::AudioBuffer<float>& buffer, double rate, float width)
{
    if (!spreadIsNeeded (width) || buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1)
        return;
    if (buffer.getNumChannels() == 1)
    {
        // Keeps the existing samples, because channel 1 is then filled from channel 0.
        buffer.setSize (2, buffer.getNumSamples(), true, false, false);
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
    }
    StereoSpreadUnit unit;
    unit.prepare (rate);
    StereoSpreadUnit::process (unit, buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(),
                               width);
}
