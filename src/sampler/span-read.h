#pragma once

// How a Sampler voice reads its sample: the blended cubic read of one or two levels of a
// SampleSpan. Every path gives the same bits as the clamped read of readBuffer.
#include "sampler/sampler-voice.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace spanread
{
// The mean over the sample's channels of a cubic read at p of one buffer (the position's floor
// and fraction taken once for all channels, as interpolateCubic takes them for each).
inline float readBuffer (const juce::AudioBuffer<float>& b, int channels, double p) noexcept
{
    const int frames = b.getNumSamples();
    if (frames < 1)
        return 0.0f;
    const double q = juce::jlimit (0.0, (double)(frames - 1), p);
    const int i = (int)std::floor (q);
    const float t = (float)(q - (double)i);
    const int have = b.getNumChannels();
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
        sum += cubicAt (b.getReadPointer (std::min (c, have - 1)), frames, i, t);
    return sum / (float)channels;
}

// The same where 1 <= q < frames - 2 (q in the buffer's frames): there the clamp changes nothing,
// the floor is the truncation and all four points are inside, so neither is done.
forcedinline float readInside (const SampleSpan::Level& b, int channels, double q) noexcept
{
    const int i = (int)q;
    const float t = (float)(q - (double)i);
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const float* d = b.channels[c] + i;
        sum += cubicOfPoints (d[-1], d[0], d[1], d[2], t);
    }
    return sum / (float)channels;
}

#if defined(__SSE2__)
// cubicOfPoints in four lanes at once, operation for operation.
forcedinline __m128 cubicOfPoints4 (__m128 ym1, __m128 y0, __m128 y1, __m128 y2, __m128 t) noexcept
{
    const auto k = [] (float x) { return _mm_set1_ps (x); };
    const __m128 a =
        _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y0, y1), k (1.5f)), _mm_mul_ps (_mm_sub_ps (y2, ym1), k (0.5f)));
    const __m128 b = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (ym1, _mm_mul_ps (k (2.5f), y0)), _mm_mul_ps (k (2.0f), y1)),
                                 _mm_mul_ps (k (0.5f), y2));
    const __m128 c = _mm_mul_ps (_mm_sub_ps (y1, ym1), k (0.5f));
    const __m128 curve =
        _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (a, t), b), t), c), t), y0);
    const __m128 still = _mm_cmple_ps (t, _mm_setzero_ps()); // t <= 0 gives y0 itself
    return _mm_or_ps (_mm_and_ps (still, y0), _mm_andnot_ps (still, curve));
}
#endif

// The one or two levels a voice reads at its increment and their blend, chosen again only when
// the increment changes, with the positions where both read inside.
struct LevelPair
{
    explicit LevelPair (const SampleSpan& s) noexcept : span (s) {}

    void choose (SampleVoice& v, double I) noexcept
    {
        if (chosen && I == increment)
            return;
        chosen = true;
        increment = I;
        int level = 0;
        blend = 0.0f;
        if (I > 1.0 && span.copyCount > 0)
        {
            const double G = std::min ((double)span.copyCount,
                                       std::max (0.0, v.copyLevel (I, [] (double x) { return std::log2 (x); })));
            level = (int)std::floor (G);
            blend = (float)(G - level);
        }
        first = &span.levels[level <= 0 || span.copyCount < 1 ? 0 : std::min (level, span.copyCount)];
        second = blend > 0.001f && level < span.copyCount ? &span.levels[level + 1] : nullptr;
        low = first->low;
        high = first->high;
        if (second != nullptr)
        {
            low = std::max (low, second->low);
            high = std::min (high, second->high);
        }
    }

    // The blended read at p (sample frames).
    forcedinline float read (double p) const noexcept
    {
        const int C = span.channels;
        if (p >= low && p < high)
        {
#if defined(__SSE2__)
            if (C <= 2)
                return readInsideInLanes (p, C == 2);
#endif
            float x = readInside (*first, C, p * first->scale);
            if (second != nullptr)
                x += (readInside (*second, C, p * second->scale) - x) * blend;
            return x;
        }
        float x = readBuffer (*first->buffer, C, p * first->scale);
        if (second != nullptr)
            x += (readBuffer (*second->buffer, C, p * second->scale) - x) * blend;
        return x;
    }

private:
#if defined(__SSE2__)
    // One or two channels of one or two levels, one lane each: the four points of each read
    // are loaded as a row and turned into columns.
    forcedinline float readInsideInLanes (double p, bool stereo) const noexcept
    {
        const double q1 = p * first->scale;
        const int i1 = (int)q1;
        const float t1 = (float)(q1 - (double)i1);
        __m128 r0 = _mm_loadu_ps (first->channels[0] + i1 - 1);
        __m128 r1 = stereo ? _mm_loadu_ps (first->channels[1] + i1 - 1) : r0;
        __m128 r2 = r0, r3 = r1, t = _mm_set1_ps (t1);
        if (second != nullptr)
        {
            const double q2 = p * second->scale;
            const int i2 = (int)q2;
            r2 = _mm_loadu_ps (second->channels[0] + i2 - 1);
            r3 = stereo ? _mm_loadu_ps (second->channels[1] + i2 - 1) : r2;
            t = _mm_setr_ps (t1, t1, (float)(q2 - (double)i2), (float)(q2 - (double)i2));
        }
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        alignas (16) float lane[4];
        _mm_store_ps (lane, cubicOfPoints4 (r0, r1, r2, r3, t));
        const auto mean = [stereo] (float a, float b)
        {
            float sum = 0.0f;
            sum += a;
            if (!stereo)
                return sum;
            sum += b;
            return sum * 0.5f; // the same as / 2
        };
        float x = mean (lane[0], lane[1]);
        if (second != nullptr)
            x += (mean (lane[2], lane[3]) - x) * blend;
        return x;
    }
#endif

    const SampleSpan& span;
    bool chosen = false;
    double increment = 0.0;
    const SampleSpan::Level* first = nullptr;
    const SampleSpan::Level* second = nullptr; // null: no blend
    float blend = 0.0f;
    double low = 1.0, high = 0.0;
};
} // namespace spanread
