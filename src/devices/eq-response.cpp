/*
 * Evaluates the EQ's filters on the unit circle to get the curve in dB. Each band's sections are
 * designed once, then their magnitudes are multiplied at every frequency.
 */
#include "devices/eq-response.h"

#include "fx/eq-unit.h"

#include <cmath>
#include <complex>

void eqResponseCurve (const EqSettings& settings, double sampleRate, float* out, int count)
{
    if (count < 1 || out == nullptr)
        return;

    BiquadCoefficients sections[8][8];
    int counts[8]{};
    for (int b = 0; b < 8; ++b)
    {
        for (auto& s : sections[b])
            s = {};
        // With the EQ off all counts stay 0, so the product remains 1 and the curve is flat at 0
        // dB.
        counts[b] = settings.on ? EqUnit::designSections (sampleRate, settings.bands[b], sections[b]) : 0;
    }

    const double rate = sampleRate;
    for (int k = 0; k < count; ++k)
    {
        // Three points give 20, about 632 and 20000 Hz.
        double f = count == 1 ? 20.0 : 20.0 * std::pow (1000.0, (double)k / (double)(count - 1));
        // Held just under half the sample rate; at 32 kHz, points above 15996.8 Hz repeat that
        // value.
        f = std::min (f, 0.4999 * rate);
        const double w = 2.0 * juce::MathConstants<double>::pi * f / rate;
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
        double product = 1.0;
        for (int b = 0; b < 8; ++b)
            for (int s = 0; s < counts[b]; ++s)
            {
                const auto& c = sections[b][s];
                const auto num = (double)c.b0 + (double)c.b1 * z1 + (double)c.b2 * z2;
                // The leading denominator coefficient is taken as 1, so the sections must come
                // normalised.
                const auto den = 1.0 + (double)c.a1 * z1 + (double)c.a2 * z2;
                // Skips a section whose denominator nearly vanishes here, which would blow up the
                // division.
                if (std::norm (den) < 1e-12)
                    continue;
                product *= std::abs (num) / std::abs (den);
            }
        // The floor keeps log10 away from zero and limits the curve to -180 dB.
        out[k] = (float)(20.0 * std::log10 (std::max (product, 1e-9)));
    }
}

int eqCurvePointCount (double width)
{
    // A width of 300.2 gives 302 points; a negative one counts as 0 and gives 64.
    return juce::jlimit (64, 4096, (int)std::ceil (std::max (width, 0.0)) + 1);
}
