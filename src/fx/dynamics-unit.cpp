#include "fx/dynamics-unit.h"

#include "fx/eq-unit.h"

#include <cmath>

namespace
{
float finiteOr (float v, float d) noexcept
{
    return std::isfinite (v) ? v : d;
}
float levelDb (float env) noexcept
{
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
    const float s = 1.0f - 1.0f / std::max (ratio, 1.0f);
    if (over <= -3.0f || s <= 0.0f)
        return 0.0f;
    if (over >= 3.0f)
        return over * s;
    return s * (over + 3.0f) * (over + 3.0f) / 12.0f;
}

float DynamicsUnit::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                             const CompSettings& comp, const DeEssSettings& deEss) noexcept
{
    if (!prepared || numSamples < 1 || buffer.getNumChannels() < 1 || (!comp.compOn && !deEss.deEssOn))
    {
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
    const float T = juce::jlimit (-48.0f, 0.0f, finiteOr (comp.compThreshold, -18.0f));
    const float r = juce::jlimit (1.0f, 20.0f, finiteOr (comp.compRatio, 4.0f));
    const float attack = juce::jlimit (0.2f, 80.0f, finiteOr (comp.compAttack, 12.0f));
    const float release = juce::jlimit (10.0f, 500.0f, finiteOr (comp.compRelease, 140.0f));
    const float makeup = juce::jlimit (0.0f, 24.0f, finiteOr (comp.compMakeup, 0.0f));
    const float M = std::pow (10.0f, makeup / 20.0f);
    const float ca = (float)std::exp (-1.0 / (rate * std::max (attack, 0.0001f) * 0.001));
    const float cr = (float)std::exp (-1.0 / (rate * release * 0.001));
    const float cp = (float)std::exp (-1.0 / (rate * 0.008));

    const int detect = std::min (2, buffer.getNumChannels());
    const int all = buffer.getNumChannels();
    float largest = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        float p = 0.0f;
        for (int ch = 0; ch < detect; ++ch)
            p = std::max (p, std::abs (buffer.getSample (ch, startSample + i)));
        if (!std::isfinite (p))
            p = 0.0f;
        compEnv = p > compEnv ? p : p + cp * (compEnv - p);
        const float G = kneeReduction (levelDb (compEnv) - T, r);
        const float c = G > compReduction ? ca : cr;
        compReduction = G + c * (compReduction - G);
        const float gain = std::pow (10.0f, -compReduction / 20.0f) * M;
        for (int ch = 0; ch < all; ++ch)
            buffer.getWritePointer (ch)[startSample + i] *= gain;
        largest = std::max (largest, compReduction);
    }
    return largest;
}

void DynamicsUnit::runDeEsser (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                               const DeEssSettings& s) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    float f = finiteOr (s.deEssFreq, 6000.0f);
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
            const double low = deEssSection[1].run (deEssSection[0].run (x, ch), ch);
            band[ch] = (float)(x - low);
            p = std::max (p, std::abs (band[ch]));
        }
        if (!std::isfinite (p))
            p = 0.0f;
        deEssEnv = p > deEssEnv ? p : p + fall * (deEssEnv - p);
        const float G = juce::jlimit (0.0f, range, (levelDb (deEssEnv) - T) * 0.8f);
        const float c = deEssReduction < G ? attack : release;
        deEssReduction = G + c * (deEssReduction - G);
        const float g = std::pow (10.0f, -deEssReduction / 20.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            float* d = buffer.getWritePointer (ch);
            d[startSample + i] = d[startSample + i] - band[ch] * (1.0f - g);
        }
        largest = std::max (largest, deEssReduction);
    }
    deEssMeter = largest;
}

void DynamicsUnit::renderOffline (juce::AudioBuffer<float>& buffer, double rate, const CompSettings& comp,
                                  const DeEssSettings& deEss)
{
    if (!(comp.compOn || deEss.deEssOn) || buffer.getNumSamples() < 1)
        return;
    DynamicsUnit unit;
    unit.prepare (rate);
    for (int start = 0; start < buffer.getNumSamples(); start += 4096)
        unit.process (buffer, start, std::min (4096, buffer.getNumSamples() - start), comp, deEss);
}
