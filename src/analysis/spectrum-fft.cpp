/*
 * Turns frames of real samples into magnitude spectra with an in-place radix-2 FFT. The
 * constructor works out the bit-reversal order and the twiddle factors once, and each transform
 * reads them. pairMagnitudes packs two real frames into the plan's scratch arrays as one complex
 * signal, transforms it and separates the two spectra by symmetry. The window and the mono mix are
 * free functions that keep no state.
 */
#include "analysis/spectrum-fft.h"

#include <cmath>

SpectrumFft::SpectrumFft (int size)
    : n (size), reversed ((size_t)size), cosines ((size_t)(size / 2)), sines ((size_t)(size / 2)), re ((size_t)size),
      im ((size_t)size)
{
    // Ends as log2 of n, 10 for 1024. n must be a power of two: for 6 it would be 3, and index 3
    // (011) would reverse to 6, past the arrays.
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    for (int i = 0; i < n; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if ((i >> b) & 1)
                r |= 1 << (bits - 1 - b);
        reversed[(size_t)i] = r;
    }
    for (int j = 0; j < n / 2; ++j)
    {
        // The minus sign makes the transform a forward one. Half a circle of angles is enough, as
        // each butterfly uses a factor for both its sum and its difference.
        const double angle = -2.0 * juce::MathConstants<double>::pi * j / n;
        cosines[(size_t)j] = (float)std::cos (angle);
        sines[(size_t)j] = (float)std::sin (angle);
    }
}

void SpectrumFft::transform (float* xr, float* xi) const
{
    for (int i = 0; i < n; ++i)
    {
        const int j = reversed[(size_t)i];
        // Swapping only when j is larger exchanges each pair once; a second swap would undo the
        // first.
        if (j > i)
        {
            std::swap (xr[i], xr[j]);
            std::swap (xi[i], xi[j]);
        }
    }
    for (int len = 2; len <= n; len <<= 1)
    {
        const int half = len / 2;
        // Stages share the table of the full size by striding through it: with n = 8 and len = 4
        // the step is 2, so entries 0 and 2 serve.
        const int step = n / len;
        for (int base = 0; base < n; base += len)
        {
            for (int k = 0; k < half; ++k)
            {
                const float wr = cosines[(size_t)(k * step)];
                const float wi = sines[(size_t)(k * step)];
                const int a = base + k;
                const int b = a + half;
                const float tr = xr[b] * wr - xi[b] * wi;
                const float ti = xr[b] * wi + xi[b] * wr;
                xr[b] = xr[a] - tr;
                xi[b] = xi[a] - ti;
                xr[a] += tr;
                xi[a] += ti;
            }
        }
    }
}

void SpectrumFft::pairMagnitudes (const float* frameA, const float* frameB, float* magA, float* magB)
{
    std::copy (frameA, frameA + n, re.begin());
    std::copy (frameB, frameB + n, im.begin());
    transform (re.data(), im.data());
    for (int k = 0; k <= n / 2; ++k)
    {
        // The remainder maps bin 0 to itself instead of to n, one past the end.
        const int m = (n - k) % n;
        const float zr = re[(size_t)k], zi = im[(size_t)k];
        const float cr = re[(size_t)m], ci = -im[(size_t)m]; // conj Z[N-k]
        const float ar = 0.5f * (zr + cr), ai = 0.5f * (zi + ci);
        // (Z - conj Z') / 2i: (dr + i di) / 2i = (di - i dr) / 2
        const float dr = zr - cr, di = zi - ci;
        const float br = 0.5f * di, bi = -0.5f * dr;
        magA[k] = std::sqrt (ar * ar + ai * ai);
        magB[k] = std::sqrt (br * br + bi * bi);
    }
}

std::vector<float> makeHannWindow (int n)
{
    std::vector<float> w ((size_t)juce::jmax (0, n));
    for (int i = 0; i < n; ++i)
        w[(size_t)i] = (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n));
    return w;
}

std::vector<float> mixRangeToMono (const juce::AudioBuffer<float>& buffer, int firstSample, int count)
{
    std::vector<float> mono ((size_t)juce::jmax (0, count), 0.0f);
    const int channels = buffer.getNumChannels();
    if (channels <= 0 || count <= 0)
        return mono;
    const float scale = 1.0f / (float)channels;
    const int from = juce::jlimit (0, buffer.getNumSamples(), firstSample);
    // Summed in 64 bits, so a range that ends past the int limit is clamped instead of wrapping. A
    // firstSample of -2 leaves mono[0] and mono[1] zero and puts sample 0 at mono[2].
    const int to = (int)juce::jlimit<juce::int64> (0, buffer.getNumSamples(), (juce::int64)firstSample + count);
    for (int c = 0; c < channels; ++c)
    {
        const float* src = buffer.getReadPointer (c);
        for (int i = from; i < to; ++i)
            mono[(size_t)(i - firstSample)] += src[i] * scale;
    }
    return mono;
}
