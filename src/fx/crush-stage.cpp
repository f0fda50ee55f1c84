/*
 * Lowers the resolution and sample rate of a buffer in place, with a choice of quantizing styles
 * and a tone filter. For each sample crushBlock filters the input, takes a new quantized value
 * when the hold runs out, filters the held value and mixes it with the dry input. The hold
 * counter, held values, filter memories and random generator live in CrushState, so the effect
 * runs on across block borders.
 */
#include "fx/crush-stage.h"

#include "fx/eq-unit.h"

#include <cmath>

CrushState::CrushState() noexcept
{
    nextRandom();
    nextRandom();
}

void CrushState::reset() noexcept
{
    // Saved because the assignment replaces the whole state, generator included; the noise then
    // continues instead of starting over.
    const auto keep = random;
    *this = CrushState();
    random = keep;
}

double CrushState::nextRandom() noexcept
{
    // Keeps 48 bits of state and returns the upper 32 of them as a fraction, from 0 up to but not
    // including 1.
    random = (random * 25214903917ull + 11ull) & ((1ull << 48) - 1);
    return (double)(uint32_t)(random >> 16) / 4294967296.0;
}

namespace
{
struct Svf
{
    float a1, a2, a3;

    static Svf make (double f, double k, double rate)
    {
        // f must stay below half the rate, where the tangent blows up; crushBlock caps its
        // frequencies at 0.45 of the rate. k is the damping, 1 / Q.
        const double g = std::tan (juce::MathConstants<double>::pi * f / rate);
        const double a1 = 1.0 / (1.0 + g * (g + k));
        return {(float)a1, (float)(g * a1), (float)(g * g * a1)};
    }

    // Returns low; band is written to `band`.
    float run (float x, float& ic1, float& ic2, float& band) const noexcept
    {
        const float w = x - ic2;
        band = a1 * ic1 + a2 * w;
        const float low = ic2 + a2 * ic1 + a3 * w;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        return low;
    }
};

float sign (float v) noexcept
{
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

// One held sample at Q levels in the style's way (2 floor, 3 mu-law, 4 dithered, 5 bits flipped
// by the mask F, else rounded).
float quantize (CrushState& st, float x, int style, float Q, int F) noexcept
{
    // A non-finite sample becomes 0 here, so it is not held for the whole hold period.
    const float c = juce::jlimit (-1.0f, 1.0f, std::isfinite (x) ? x : 0.0f);
    switch (style)
    {
    case 2:
        return std::floor (c * Q) / Q;
    case 3:
    {
        const float y = sign (c) * std::log (1.0f + 255.0f * std::abs (c)) / std::log (256.0f);
        const float q = std::round (y * Q) / Q;
        return sign (q) * (std::pow (256.0f, std::abs (q)) - 1.0f) / 255.0f;
    }
    case 4:
    {
        // Capped before the cast, since a double just under 1 could round up to 1.0f. The
        // difference of the two draws is triangular noise of less than one step either way.
        const float r1 = (float)std::min (st.nextRandom(), 0.9999999);
        const float r2 = (float)std::min (st.nextRandom(), 0.9999999);
        return std::round ((c + (r1 - r2) / Q) * Q) / Q;
    }
    case 5:
    {
        const long n = juce::jlimit (-32768L, 32767L, std::lround (c * 32767.0f) ^ (long)F);
        return std::round ((float)n / 32768.0f * Q) / Q;
    }
    default:
        return std::round (c * Q) / Q;
    }
}
} // namespace

void crushBlock (CrushState& st, juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float bits,
                 float rate, int style, int filter, float tone, float mix, double sampleRate) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), 2);
    if (numSamples < 1 || channels < 1)
        return;
    juce::ScopedNoDenormals noDenormals;

    const double sr = effectiveRate (sampleRate);
    auto finiteOr = [] (float v, float d) { return std::isfinite (v) ? v : d; };
    // The default 0.47 gives 1 + 7 = 8 bits, so Q is 256.
    const int B = std::min (16, 1 + (int)std::lround (15.0f * juce::jlimit (0.0f, 1.0f, finiteOr (bits, 0.47f))));
    const float Q = (float)(1 << B);
    const int holdPow =
        juce::jlimit (0, 6, (int)std::lround (6.0f * juce::jlimit (0.0f, 1.0f, finiteOr (rate, 0.35f))));
    // The hold is a power of two from 1 to 64 samples; the default rate 0.35 gives 4.
    const int H = 1 << holdPow;
    style = juce::jlimit (0, 5, style);
    filter = juce::jlimit (0, 4, filter);
    const float m = juce::jlimit (0.0f, 1.0f, finiteOr (mix, 1.0f));

    // Tone runs exponentially from 200 Hz to 20 kHz; 0.7 is about 5 kHz.
    const double ft =
        juce::jlimit (20.0, 0.45 * sr, 200.0 * std::pow (100.0, juce::jlimit (0.0f, 1.0f, finiteOr (tone, 0.7f))));
    const double kt = filter == 4 ? 0.5 : 1.25;
    // Follows the reduced sample rate: a hold of 4 at 48000 gives 0.45 * 12000 = 5400 Hz.
    const double fv = std::min (juce::jlimit (1200.0, 16000.0, 0.45 * sr / H), 0.45 * sr);
    const Svf tf = Svf::make (ft, kt, sr);
    const Svf vf = Svf::make (fv, 1.0 / 0.7, sr);
    const float R = (float)(1.0 - juce::MathConstants<double>::twoPi * 12.0 / sr);
    const int flipBits = juce::jlimit (1, 13, 15 - B);
    // Fewer bits flip a wider range, and only even bit positions are used: at 8 bits the mask is
    // 0x55.
    const int F = ((1 << flipBits) - 1) & 0x5555;

    float* data[2] = {buffer.getWritePointer (0, startSample),
                      channels > 1 ? buffer.getWritePointer (1, startSample) : nullptr};
    float band = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        // Each filter place owns a pair in svf: 0 tone before the hold, 2 and 4 the style 1
        // filters before and after it, 6 tone after it. The ones before the hold run on every
        // sample, even when their output is not taken, to keep their memory continuous.
        float dry[2], x[2];
        for (int ch = 0; ch < channels; ++ch)
        {
            dry[ch] = data[ch][i];
            float v = dry[ch];
            if (filter == 1)
                v = tf.run (v, st.svf[ch][0], st.svf[ch][1], band);
            if (style == 1)
            {
                v = std::tanh (1.2f * v) / 1.2f;
                v = vf.run (v, st.svf[ch][2], st.svf[ch][3], band);
            }
            x[ch] = v;
        }

        // Both channels share the counter, so they take new values on the same sample.
        if (st.holdCounter < 1)
        {
            for (int ch = 0; ch < channels; ++ch)
                st.held[ch] = quantize (st, x[ch], style, Q, F);
            st.holdCounter = H;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            float v = st.held[ch];
            if (style == 1)
                v = vf.run (v, st.svf[ch][4], st.svf[ch][5], band);
            else if (style == 2)
            {
                // Rounding down shifts the signal by half a step on average; this 12 Hz high pass
                // removes the offset.
                const float y = v - st.dcIn[ch] + R * st.dcOut[ch];
                st.dcIn[ch] = v;
                st.dcOut[ch] = y;
                v = y;
            }
            if (filter >= 2)
            {
                // High is what remains after band and low are taken out; multiplying band by kt
                // brings its peak to unity before the 1.3 boost.
                const float low = tf.run (v, st.svf[ch][6], st.svf[ch][7], band);
                if (filter == 2)
                    v = low;
                else if (filter == 3)
                    v = v - (float)kt * band - low;
                else
                    v = band * (float)kt * 1.3f;
            }
            data[ch][i] = dry[ch] + (v - dry[ch]) * m;
        }
        --st.holdCounter;
    }
}
