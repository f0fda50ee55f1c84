/*
 * Reduces sibilance and then compresses, in place. The de-esser takes the highs out of each
 * sample, measures them and subtracts a share; the compressor then measures the result, so its
 * detector sees the tamed highs. Both follow the same path from peak envelope to target reduction
 * in dB to smoothed gain, and keep envelope and reduction between blocks. prepare has to run
 * first, as process does nothing until then.
 */
#include "fx/dynamics-unit.h"

#include "fx/eq-unit.h"
#include "fx/vector-math.h"

#include <cmath>
#include <limits>

namespace
{
float finiteOr (float v, float d) noexcept
{
    return std::isfinite (v) ? v : d;
}
float levelDb (float env) noexcept
{
    // The floor avoids the logarithm of zero and treats anything at or below 1e-6 as -120 dB.
    return env > 1e-6f ? 20.0f * std::log10 (env) : -120.0f;
}
} // namespace

void DynamicsUnit::prepare (double newRate) noexcept
{
    rate = effectiveRate (newRate);
    compEnv = 0.0f;
    compReduction = 0.0f;
    prepared = true;
}

void DynamicsUnit::reset() noexcept
{
    compEnv = compReduction = 0.0f;
    deEssEnv = deEssReduction = deEssMeter = 0.0f;
    deEssSection[0].clear();
    deEssSection[1].clear();
}

float DynamicsUnit::kneeReduction (float over, float ratio) noexcept
{
    // The share of each dB over the threshold that is removed: 0.75 for a ratio of 4, and 0 for
    // ratios of 1 or less.
    const float s = 1.0f - 1.0f / std::max (ratio, 1.0f);
    if (over <= -3.0f || s <= 0.0f)
        return 0.0f;
    if (over >= 3.0f)
        return over * s;
    // A parabola that joins both straight parts without a step. With ratio 4, over = 0 gives
    // 0.5625 dB, and over = 3 gives 2.25 dB, the same as over * s. The vector loop in process
    // writes this curve out again, so the two must change together.
    return s * (over + 3.0f) * (over + 3.0f) / 12.0f;
}

float DynamicsUnit::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                             const CompSettings& comp, const DeEssSettings& deEss) noexcept
{
    if (!prepared || numSamples < 1 || buffer.getNumChannels() < 1 || (!comp.compOn && !deEss.deEssOn))
    {
        // The meter is cleared on every path that skips the de-esser, so it cannot show an old
        // value.
        deEssMeter = 0.0f;
        return 0.0f;
    }

    if (deEss.deEssOn)
        runDeEsser (buffer, startSample, numSamples, deEss);
    else
        deEssMeter = 0.0f;

    if (!comp.compOn)
        return 0.0f;

    juce::ScopedNoDenormals noDenormals;
    // Non-finite settings take a default before the clamp, as NaN would slip through the clamp
    // alone.
    const float T = juce::jlimit (-48.0f, 0.0f, finiteOr (comp.compThreshold, -18.0f));
    const float r = juce::jlimit (1.0f, 20.0f, finiteOr (comp.compRatio, 4.0f));
    const float attack = juce::jlimit (0.2f, 80.0f, finiteOr (comp.compAttack, 12.0f));
    const float release = juce::jlimit (10.0f, 500.0f, finiteOr (comp.compRelease, 140.0f));
    const float makeup = juce::jlimit (0.0f, 24.0f, finiteOr (comp.compMakeup, 0.0f));
    const float M = std::pow (10.0f, makeup / 20.0f);
    // One-pole coefficients from times in milliseconds: a 12 ms attack at 48000 is exp(-1/576).
    // Larger values mean slower movement.
    const float ca = (float)std::exp (-1.0 / (rate * std::max (attack, 0.0001f) * 0.001));
    const float cr = (float)std::exp (-1.0 / (rate * release * 0.001));
    const float cp = (float)std::exp (-1.0 / (rate * 0.008));

    // The level comes from at most two channels, but the gain is applied to all of them, which
    // keeps the balance between channels.
    const int detect = std::min (2, buffer.getNumChannels());
    const int all = buffer.getNumChannels();
    const float slope = 1.0f - 1.0f / r;
    constexpr float dbPerOctave = 6.020599913279624f;     // 20 log10 2
    constexpr float octavesPerDb = -0.16609640474436813f; // -log2 (10) / 20
    float largest = 0.0f;

    // In short runs through stack arrays: the detector and the smoothing are recursions and
    // run sample by sample, the level, the knee and the gain run as vector loops between them.
    constexpr int run = 256;
    float level[run], gain[run];
    for (int done = 0; done < numSamples; done += run)
    {
        const int m = std::min (run, numSamples - done);
        const float* in0 = buffer.getReadPointer (0, startSample + done);
        // For mono, detect - 1 is 0, so both pointers read the same channel.
        const float* in1 = buffer.getReadPointer (detect - 1, startSample + done);
        for (int i = 0; i < m; ++i)
            level[i] = std::max (std::abs (in0[i]), std::abs (in1[i]));

        float env = compEnv;
        for (int i = 0; i < m; ++i)
        {
            // A NaN or infinite peak counts as silence.
            const float p = level[i] <= std::numeric_limits<float>::max() ? level[i] : 0.0f;
            // The peak follower jumps up at once and decays with an 8 ms time constant; the attack
            // and release settings act later, on the reduction.
            env = p > env ? p : p + cp * (env - p);
            level[i] = env;
        }
        // Saved after each run because the next run, or the next block, continues this recursion.
        compEnv = env;

        for (int i = 0; i < m; ++i)
        {
            const float e = level[i];
            // The argument is kept positive even where the next line discards the result, since
            // both outcomes are computed for the vector loop.
            const float logDb = dbPerOctave * vecmath::log2Positive (std::max (e, 1e-6f));
            const float over = (e > 1e-6f ? logDb : -120.0f) - T;
            const float knee = slope * (over + 3.0f) * (over + 3.0f) * (1.0f / 12.0f);
            const float straight = over * slope;
            // From here level holds the target reduction in dB. An envelope of 0.25 is -12.04 dB;
            // with a threshold of -18 and ratio 4, over is 5.96 and the target 4.47 dB.
            level[i] = over <= -3.0f ? 0.0f : (over >= 3.0f ? straight : knee);
        }

        float reduction = compReduction;
        for (int i = 0; i < m; ++i)
        {
            const float G = level[i];
            // Attack applies while the target is above the current reduction, release while it is
            // below.
            const float c = G > reduction ? ca : cr;
            reduction = G + c * (reduction - G);
            gain[i] = reduction;
            largest = std::max (largest, reduction);
        }
        compReduction = reduction;

        // Turns dB of reduction into a factor through a power of two: 6.02 dB becomes 2 to the -1,
        // or 0.5, and then takes the makeup gain.
        for (int i = 0; i < m; ++i)
            gain[i] = vecmath::exp2Clamped (gain[i] * octavesPerDb) * M;
        for (int ch = 0; ch < all; ++ch)
        {
            float* d = buffer.getWritePointer (ch, startSample + done);
            for (int i = 0; i < m; ++i)
                d[i] *= gain[i];
        }
    }
    return largest;
}

void DynamicsUnit::runDeEsser (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                               const DeEssSettings& s) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    float f = finiteOr (s.deEssFreq, 6000.0f);
    // The upper limit is 16000 Hz, or 0.45 of the rate where that is lower, for example 9922.5 Hz
    // at 22050.
    f = f < 2000.0f ? 2000.0f : std::min (f, (float)std::min (0.45 * rate, 16000.0));
    if (std::abs (f - deEssDesignedHz) > 0.5)
    {
        deEssSection[0].lowPass (rate, f, 0.7071);
        deEssSection[1].lowPass (rate, f, 0.7071);
        deEssDesignedHz = f;
    }
    const float T = juce::jlimit (-60.0f, 0.0f, finiteOr (s.deEssThreshold, -30.0f));
    const float range = juce::jlimit (0.0f, 24.0f, finiteOr (s.deEssRange, 6.0f));
    const float attack = (float)std::exp (-1.0 / (rate * 0.0005));
    const float release = (float)std::exp (-1.0 / (rate * 0.06));
    const float fall = (float)std::exp (-1.0 / (rate * 0.01));
    const int channels = std::min (2, buffer.getNumChannels());
    float largest = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        float band[2]{};
        float p = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const double x = buffer.getSample (ch, startSample + i);
            // Two low passes in series give the low part; the band is whatever they leave of the
            // input, so low and band add up to the original sample.
            const double low = deEssSection[1].run (deEssSection[0].run (x, ch), ch);
            band[ch] = (float)(x - low);
            // The louder channel drives one shared reduction for both.
            p = std::max (p, std::abs (band[ch]));
        }
        // A non-finite peak would otherwise stay in the envelope for good.
        if (!std::isfinite (p))
            p = 0.0f;
        deEssEnv = p > deEssEnv ? p : p + fall * (deEssEnv - p);
        // The reduction grows by 0.8 dB for each dB over the threshold, up to range. At -20 dB
        // with a threshold of -30 it would be 8 dB, which a range of 6 cuts to 6.
        const float G = juce::jlimit (0.0f, range, (levelDb (deEssEnv) - T) * 0.8f);
        const float c = deEssReduction < G ? attack : release;
        deEssReduction = G + c * (deEssReduction - G);
        const float g = std::pow (10.0f, -deEssReduction / 20.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            float* d = buffer.getWritePointer (ch);
            // Equals low + band * g, so at no reduction g is 1 and the sample stays as it was.
            d[startSample + i] = d[startSample + i] - band[ch] * (1.0f - g);
        }
        largest = std::max (largest, deEssReduction);
    }
    // Published once per block, after the loop.
    deEssMeter = largest;
}

void DynamicsUnit::renderOffline (juce::AudioBuffer<float>& buffer, double rate, const CompSettings& comp,
                                  const DeEssSettings& deEss)
{
    runOfflineStage (buffer, offlineStage (rate, comp, deEss));
}

std::unique_ptr<OfflineStage> DynamicsUnit::offlineStage (double rate, const CompSettings& comp,
                                                          const DeEssSettings& deEss)
{
    if (!(comp.compOn || deEss.deEssOn))
        return nullptr;
    auto unit = std::make_unique<DynamicsUnit>();
    // prepare also sets the prepared flag, so the unit is ready for process.
    unit->prepare (rate);
    return makeOfflineStage (std::move (unit), [comp, deEss] (DynamicsUnit& u, juce::AudioBuffer<float>& b, int start,
                                                              int n) { u.process (b, start, n, comp, deEss); });
}
