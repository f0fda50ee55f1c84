/*
 * Designs and runs the low and high cut of a clip, and reads a clip's stored edit values from
 * text. designToneFilters turns frequencies and a slope into coefficients only; the signal memory
 * lives in the caller's ToneFilterStates, which applyToneFilters updates so that successive blocks
 * join up. When toneFiltersNeedReset reports a change of layout between two designs, the old
 * states no longer fit the new one.
 */
#include "fx/clip-filters.h"

#include "platform/untrusted-input.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

ToneFilters::Section cookbook (double rate, double hz, bool highPass) noexcept
{
    // Q is 1 / sqrt 2, which puts one section 3 dB down at hz and two in a row 6 dB down.
    // Everything is divided by a0, so runCut needs no a0.
    const double w0 = twoPi * hz / rate;
    const double alpha = std::sin (w0) / (2.0 * (1.0 / std::sqrt (2.0)));
    const double c = std::cos (w0);
    const double a0 = 1.0 + alpha;
    ToneFilters::Section s;
    const double b0 = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
    s.b0 = (float)(b0 / a0);
    s.b1 = (float)((highPass ? -(1.0 + c) : (1.0 - c)) / a0);
    s.b2 = s.b0;
    s.a1 = (float)(-2.0 * c / a0);
    s.a2 = (float)((1.0 - alpha) / a0);
    return s;
}
} // namespace

ToneFilters designToneFilters (double rate, double lowHz, double highHz, int slope) noexcept
{
    ToneFilters f;
    slope = std::clamp (slope, 0, 2);
    f.onePoleMode = slope == 0;
    // Written as a negation so that a NaN rate also leaves both cuts off.
    if (!(rate >= 1000.0))
        return f;

    const int sections = slope;
    if (lowHz >= 20.0)
    {
        // Stays below half the sample rate, where the design would break down: at 48000 the cap is
        // 21600 Hz.
        const double fc = std::min (lowHz, 0.45 * rate);
        f.lowCutOn = true;
        // The share of the distance to the input covered per sample: 1000 Hz at 48000 gives about
        // 0.123.
        if (f.onePoleMode)
            f.onePoleLowCut = (float)(1.0 - std::exp (-twoPi * fc / rate));
        else
        {
            f.lowCutSections = sections;
            for (int i = 0; i < sections; ++i)
                f.lowCut[i] = cookbook (rate, fc, true);
        }
    }
    if (highHz >= 1000.0)
    {
        const double fc = std::min (highHz, 0.45 * rate);
        f.highCutOn = true;
        if (f.onePoleMode)
            f.onePoleHighCut = (float)(1.0 - std::exp (-twoPi * fc / rate));
        else
        {
            f.highCutSections = sections;
            for (int i = 0; i < sections; ++i)
                f.highCut[i] = cookbook (rate, fc, false);
        }
    }
    return f;
}

// Changes of frequency alone keep the states, so a moving cutoff carries on from the running
// signal.
bool toneFiltersNeedReset (const ToneFilters& a, const ToneFilters& b) noexcept
{
    return a.lowCutOn != b.lowCutOn || a.highCutOn != b.highCutOn || a.onePoleMode != b.onePoleMode ||
           a.lowCutSections != b.lowCutSections || a.highCutSections != b.highCutSections;
}

namespace
{
// The state holds one value in one-pole mode, or a pair per section at 2 * k and 2 * k + 1.
// Sections run one after the other over the same data, each filtering the output of the one
// before.
void runCut (const ToneFilters::Section* sections, int count, bool onePole, float coefficient, bool highCut,
             float* state, float* data, int n) noexcept
{
    if (onePole)
    {
        float lp = state[0];
        for (int i = 0; i < n; ++i)
        {
            lp += coefficient * (data[i] - lp);
            // The one-pole tracks the low end: the high cut keeps it, the low cut subtracts it
            // from the input.
            data[i] = highCut ? lp : data[i] - lp;
        }
        state[0] = lp;
        return;
    }
    for (int k = 0; k < std::min (count, 2); ++k)
    {
        const auto& s = sections[k];
        float z1 = state[2 * k], z2 = state[2 * k + 1];
        for (int i = 0; i < n; ++i)
        {
            const float x = data[i];
            const float y = s.b0 * x + z1;
            z1 = s.b1 * x - s.a1 * y + z2;
            z2 = s.b2 * x - s.a2 * y;
            data[i] = y;
        }
        state[2 * k] = z1;
        state[2 * k + 1] = z2;
    }
}
} // namespace

void applyToneFilters (const ToneFilters& f, ToneFilterStates& states, float* const* channels, int numChannels,
                       int numSamples) noexcept
{
    if (channels == nullptr || numSamples < 1)
        return;
    for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
    {
        if (channels[ch] == nullptr)
            continue;
        if (f.lowCutOn)
            runCut (f.lowCut, f.lowCutSections, f.onePoleMode, f.onePoleLowCut, false, states.lowCut[ch], channels[ch],
                    numSamples);
        if (f.highCutOn)
            runCut (f.highCut, f.highCutSections, f.onePoleMode, f.onePoleHighCut, true, states.highCut[ch],
                    channels[ch], numSamples);
    }
}

ClipEditValues parseClipEditText (const juce::String& text)
{
    ClipEditValues v;
    juce::StringArray fields;
    fields.addTokens (text, ",", "");
    if (fields.size() < 12)
        return v;

    auto number = [&] (int i, float fallback)
    {
        const double d = untrustedDouble (fields[i].trim());
        return std::isfinite (d) ? (float)d : fallback;
    };
    v.volume = number (0, v.volume);
    v.attack = number (1, v.attack);
    v.decay = number (2, v.decay);
    v.sustain = number (3, v.sustain);
    v.release = number (4, v.release);
    const double pitch = std::nearbyint (number (5, 0.0f)); // halves to even
    // Clamped before the cast, because converting a double outside the int range is undefined.
    v.pitch = (int)std::clamp (pitch, -1.0e6, 1.0e6);
    v.length = number (6, v.length);
    v.low = number (7, v.low);
    v.high = number (8, v.high);
    v.pan = number (9, v.pan);
    v.width = number (10, v.width);
    v.reverse = number (11, 0.0f) > 0.5f;
    // The thirteenth field is optional; a text with twelve leaves fineTune at 0.
    if (fields.size() >= 13)
        v.fineTune = (int)std::clamp (std::nearbyint (number (12, 0.0f)), -100.0f, 100.0f);
    return v;
}
