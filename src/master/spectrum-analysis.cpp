/*
 * Measures how loud sound is across frequency, for live displays and for whole clips.
 * computeBandSpectrum transforms the newest samples into absolute band levels, and
 * SpectrumSmoother turns successive level lists into a moving curve with held peaks.
 * analyzeClipSpectrum sums many overlapping frames into levels relative to the strongest band,
 * which eqCurveFromClipSpectrum resamples onto a fixed frequency axis. Both analyses window their
 * input and run it through fftRadix2.
 */
#include "master/spectrum-analysis.h"

#include <cmath>

namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
}

void fftRadix2 (std::vector<float>& re, std::vector<float>& im)
{
    const size_t n = re.size();
    // Mismatched sizes or a length that is no power of two leave the data untouched, without any
    // report.
    if (n < 2 || im.size() != n || (n & (n - 1)) != 0)
        return;
    // Puts the values in bit-reversed order, which the in-place stages below need. With 8 values,
    // index 1 (001) swaps with 4 (100); i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        // One sine and cosine per stage; the inner loop gets the other factors by repeated complex
        // multiplication.
        const float wr = (float)std::cos (-twoPi / (double)len), wi = (float)std::sin (-twoPi / (double)len);
        for (size_t i = 0; i < n; i += len)
        {
            float cr = 1.0f, ci = 0.0f;
            for (size_t k = 0; k < len / 2; ++k)
            {
                const size_t a = i + k, b = a + len / 2;
                const float tr = re[b] * cr - im[b] * ci, ti = re[b] * ci + im[b] * cr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
                // Held apart because the next line still needs the old cr.
                const float nr = cr * wr - ci * wi;
                ci = cr * wi + ci * wr;
                cr = nr;
            }
        }
    }
}

std::vector<float> computeBandSpectrum (const float* samples, int count, double rate, int bands, double low,
                                        double high)
{
    const int B = std::max (bands, 1);
    std::vector<float> result ((size_t)B, -100.0f);
    if (samples == nullptr || rate < 1000.0 || count < 512)
        return result;
    // The largest power of two that fits, up to 8192: 3000 samples use 2048.
    int N = 512;
    if (count >= 1024)
        while (N * 2 <= count && N * 2 <= 8192)
            N *= 2;
    std::vector<float> re ((size_t)N), im ((size_t)N, 0.0f);
    double S = 0.0;
    for (int k = 0; k < N; ++k)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * k / (N - 1));
        S += w;
        re[(size_t)k] = samples[count - N + k] * (float)w;
    }
    fftRadix2 (re, im);
    const int half = N / 2;
    std::vector<float> mag ((size_t)half);
    // Dividing by half the window's sum makes a full-scale sine centred on a bin read about 0 dB,
    // whatever the length.
    for (int k = 0; k < half; ++k)
        mag[(size_t)k] =
            std::sqrt (re[(size_t)k] * re[(size_t)k] + im[(size_t)k] * im[(size_t)k]) * 2.0f / (float)std::max (S, 1.0);
    const double base = std::min (rate * 0.5, high) / std::max (low, 1.0);
    const double binHz = rate / N;
    for (int k = 0; k < B; ++k)
    {
        const double t = low * std::pow (base, (double)k / B) / binHz,
                     u = low * std::pow (base, (double)(k + 1) / B) / binHz;
        double v = 0.0;
        // A band narrower than one bin is interpolated at its centre, so low bands don't form
        // steps. For 100 bands from 20 to 20000 Hz at 48000 Hz and N = 8192, the first spans bins
        // 3.41 to 3.66 and blends bins 3 and 4.
        if (u - t < 1.0)
        {
            const double pos = juce::jlimit (0.0, half - 1.001, (t + u) / 2.0);
            const int i0 = (int)pos;
            const double f = pos - i0;
            v = mag[(size_t)i0] * (1.0 - f) + mag[(size_t)std::min (i0 + 1, half - 1)] * f;
        }
        else
        {
            // Wider bands take their strongest bin, so a single tone is not diluted by the band's
            // width.
            const int first = juce::jlimit (0, half - 1, (int)std::floor (t));
            const int last = juce::jlimit (first, half - 1, (int)std::ceil (u));
            for (int i = first; i <= last; ++i)
                v = std::max (v, (double)mag[(size_t)i]);
        }
        // The tiny addend keeps the logarithm finite for silence.
        result[(size_t)k] = (float)juce::jlimit (-100.0, 6.0, 20.0 * std::log10 (v + 1e-9));
    }
    return result;
}

ClipSpectrum analyzeClipSpectrum (const juce::AudioBuffer<float>& buffer, double rate, int start, int end)
{
    ClipSpectrum result;
    const int length = buffer.getNumSamples(), channels = buffer.getNumChannels();
    if (rate < 1000.0 || channels < 1 || length < 1)
        return result;
    start = juce::jlimit (0, length, start);
    end = juce::jlimit (start, length, end);
    long long L = end - start;
    if (L < 2048)
        return result;
    // At most the first 8 seconds of the stretch are analysed.
    L = std::min (L, (long long)std::llround (rate * 8.0));
    const int N = L >= 16384 ? 16384 : L >= 8192 ? 8192 : L >= 4096 ? 4096 : 2048;
    long long h = N / 2, F = (L - N) / h + 1;
    // Long input widens the hop rather than dropping the end. At 96000 Hz, 8 seconds would need 92
    // frames; a hop of 15991 brings that to 48.
    if (F > 48)
    {
        h = std::max ((long long)N / 2, (L - N) / 47);
        F = (L - N) / h + 1;
    }
    std::vector<float> window ((size_t)N), re ((size_t)N), im ((size_t)N);
    for (int j = 0; j < N; ++j)
        window[(size_t)j] = (float)((1.0 - std::cos (twoPi * j / N)) * 0.5);
    std::vector<double> power ((size_t)N / 2, 0.0);
    for (long long f = 0; f < F; ++f)
    {
        const int first = start + (int)(f * h);
        for (int j = 0; j < N; ++j)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += buffer.getSample (c, first + j);
            re[(size_t)j] = sum / (float)channels * window[(size_t)j];
            im[(size_t)j] = 0.0f;
        }
        fftRadix2 (re, im);
        // Powers are added without dividing by the frame count, since the band values are ratios.
        // Bin 0, the constant offset, is left out.
        for (int k = 1; k < N / 2; ++k)
            power[(size_t)k] += (double)re[(size_t)k] * re[(size_t)k] + (double)im[(size_t)k] * im[(size_t)k];
    }
    const double high = std::min (rate * 0.5 * 0.98, 20000.0), low = 20.0;
    if (high <= 30.0)
        return result;
    result.low = low;
    result.high = high;
    const double x = rate / N;
    const int from = std::max ((int)std::ceil (20.0 / x), 1), to = std::min ((int)std::floor (high / x), N / 2 - 1);
    int best = -1;
    for (int k = from; k <= to; ++k)
        if (best < 0 || power[(size_t)k] > power[(size_t)best])
            best = k;
    // Near silence returns with valid still false, although low and high are already set.
    if (best < 0 || power[(size_t)best] < 1e-12)
        return result;
    double offset = 0.0;
    if (best > from && best < to)
    {
        // A parabola through the log powers places the peak between bins: 1, 3, 2 give d = -3 and
        // an offset of +0.17, towards the stronger neighbour.
        const double p = std::log (power[(size_t)best - 1] + 1e-20), m = std::log (power[(size_t)best] + 1e-20),
                     q = std::log (power[(size_t)best + 1] + 1e-20);
        const double d = p - 2.0 * m + q;
        if (std::abs (d) > 1e-12)
            offset = juce::jlimit (-0.5, 0.5, (p - q) * 0.5 / d);
    }
    result.peak = (best + offset) * x;

    std::vector<double> band (168, 0.0);
    double strongest = 0.0;
    const double lnLow = std::log (20.0), lnHigh = std::log (high);
    // Lower edges round down and upper edges up, so even a band narrower than a bin gets a value;
    // neighbouring bands may share bins. The result stays within 1..N/2 - 1.
    auto binOf = [&] (double hz, bool up)
    {
        int b = (int)(up ? std::ceil (hz / x) : std::floor (hz / x));
        if (b <= 0)
            b = 1;
        return std::min (b, N / 2 - 1);
    };
    for (int j = 0; j < 168; ++j)
    {
        const double lo = std::exp (lnLow + j / 168.0 * (lnHigh - lnLow)),
                     hi = std::exp (lnLow + (j + 1) / 168.0 * (lnHigh - lnLow));
        const int a = binOf (lo, false), b = std::max (a, binOf (hi, true));
        for (int k = a; k <= b; ++k)
            band[(size_t)j] = std::max (band[(size_t)j], power[(size_t)k]);
        strongest = std::max (strongest, band[(size_t)j]);
    }
    if (strongest < 1e-12)
        return result;
    for (int j = 0; j < 168; ++j)
    {
        const double ratio = band[(size_t)j] / strongest;
        // These are powers, hence 10 * log10: a hundredth of the strongest band is -20 dB. The
        // ratio test also keeps zero out of the logarithm.
        result.values[(size_t)j] =
            ratio <= 1e-12 ? -72.0f : (float)juce::jlimit (-72.0, 0.0, 10.0 * std::log10 (ratio));
    }
    result.valid = true;
    return result;
}

void SpectrumSmoother::update (const std::vector<float>& values, float fall, float peakFall)
{
    // A changed number of bands restarts all three lists from the floor.
    if (smoothed.size() != values.size())
    {
        smoothed.assign (values.size(), -100.0f);
        peak.assign (values.size(), -100.0f);
        hold.assign (values.size(), 0);
    }
    for (size_t i = 0; i < values.size(); ++i)
    {
        float& s = smoothed[i];
        const float v = values[i];
        // Rises cover 70% of the gap per call, so -100 towards -20 goes to -44. Drops are limited
        // to fall per call and stop at the new value.
        s = v >= s ? s + (v - s) * 0.7f : std::max (s - fall, v);
        if (s >= peak[i])
        {
            peak[i] = s;
            // The peak stands still for 24 updates, then sinks by peakFall per update but never
            // below the smoothed level. Timing therefore follows the call rate.
            hold[i] = 24;
        }
        else if (hold[i] > 0)
            --hold[i];
        else
            peak[i] = std::max (peak[i] - peakFall, s);
    }
}

std::vector<float> eqCurveFromClipSpectrum (const ClipSpectrum& spectrum)
{
    std::vector<float> curve (200, -100.0f);
    if (!spectrum.valid || spectrum.values.empty() || !(spectrum.low < spectrum.high))
        return curve;
    const double lnLow = std::log (spectrum.low), span = std::log (spectrum.high) - lnLow;
    const int count = (int)spectrum.values.size();
    for (int i = 0; i < 200; ++i)
    {
        // The centre of one of 200 equal log steps from 20 to 20000 Hz; the first is about 20.35
        // Hz.
        const double f = 20.0 * std::pow (1000.0, (i + 0.5) / 200.0);
        const double q = (std::log (f) - lnLow) / span;
        // Frequencies outside the clip's own range keep -100. For 168 values over the full range,
        // i = 100 gives q = 0.5025 and index 84.
        if (q >= 0.0 && q < 1.0)
            curve[(size_t)i] = spectrum.values[(size_t)juce::jlimit (0, count - 1, (int)(count * q))];
    }
    return curve;
}
