/*
 * Turns equaliser bands into biquad sections and runs them over the audio in place. Each process
 * call designs every active band again from the settings and rate it is given, then filters the
 * block section by section. Only the filter memories outlast a call. High and low cuts may become
 * cascades of up to eight sections, while other band types use one. The designs mix matched-pole
 * filters, whose response stays close to the analog one near half the rate, with cookbook
 * formulas.
 */
#include "fx/eq-unit.h"

#include "fx/cookbook-biquad.h"

#include <cmath>

namespace
{
struct Poles
{
    double a1, a2, A0, A1, A2, phi0, phi1, phi2;
};

// Matched pole pair of an analog second-order section with damping zeta.
Poles matchedPoles (double w0, double zeta)
{
    Poles p{};
    // Maps the analog poles through z = exp(s). Up to zeta = 1 they are a complex pair and use the
    // cosine; beyond that they are real and need the hyperbolic one.
    const double e = std::exp (-zeta * w0);
    if (zeta <= 1.0)
        p.a1 = -2.0 * e * std::cos (std::sqrt (1.0 - zeta * zeta) * w0);
    else
        p.a1 = -2.0 * e * std::cosh (std::sqrt (zeta * zeta - 1.0) * w0);
    p.a2 = std::exp (-2.0 * zeta * w0);
    // A0 and A1 are the squared magnitude of the denominator at DC and at half the rate. At w0
    // that square is A0 * phi0 + A1 * phi1 + A2 * phi2, which the designs below use to set the
    // gain there.
    p.A0 = (1.0 + p.a1 + p.a2) * (1.0 + p.a1 + p.a2);
    p.A1 = (1.0 - p.a1 + p.a2) * (1.0 - p.a1 + p.a2);
    p.A2 = -4.0 * p.a2;
    const double s = std::sin (w0 / 2.0);
    p.phi1 = s * s;
    p.phi0 = 1.0 - p.phi1;
    p.phi2 = 4.0 * p.phi0 * p.phi1;
    return p;
}

// A section's coefficients before they are normalised by a0.
struct RawSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
};

// The cookbook's low (low) or high shelf.
RawSection shelfSection (bool low, double w0, double A, double Q)
{
    RawSection r;
    // Q serves as the shelf slope: 0.7 and above give the steepest, S = 1, and 0.35 and below give
    // 0.5.
    const double S = juce::jlimit (0.5, 1.0, Q / 0.7);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (std::max ((A + 1.0 / A) * (1.0 / S - 1.0) + 2.0, 0.0));
    const double c = std::cos (w0);
    const double t = 2.0 * std::sqrt (A) * alpha;
    if (low)
    {
        r.b0 = A * ((A + 1) - (A - 1) * c + t);
        r.b1 = 2 * A * ((A - 1) - (A + 1) * c);
        r.b2 = A * ((A + 1) - (A - 1) * c - t);
        r.a0 = (A + 1) + (A - 1) * c + t;
        r.a1 = -2 * ((A - 1) + (A + 1) * c);
        r.a2 = (A + 1) + (A - 1) * c - t;
    }
    else
    {
        r.b0 = A * ((A + 1) + (A - 1) * c + t);
        r.b1 = -2 * A * ((A - 1) + (A + 1) * c);
        r.b2 = A * ((A + 1) + (A - 1) * c - t);
        r.a0 = (A + 1) - (A - 1) * c + t;
        r.a1 = 2 * ((A - 1) - (A + 1) * c);
        r.a2 = (A + 1) - (A - 1) * c - t;
    }
    return r;
}

// The bell: matched poles with zeros fitted to the analog bell's response, else the cookbook's
// where that fit has no solution.
RawSection bellSection (double rate, double f, double w0, double A, double Q)
{
    RawSection r;
    // The damping includes A, so a boost narrows the poles and a cut widens them.
    const auto p = matchedPoles (w0, 0.5 / (Q * A));
    const double omega = (rate / 2.0) / f;
    const double o2 = (1.0 - omega * omega) * (1.0 - omega * omega);
    // Squared gain of the analog bell at half the rate, where omega is that frequency relative to
    // the centre, 24 for a 1000 Hz band at 48000.
    const double H2 = (o2 + std::pow (omega * A / Q, 2.0)) / (o2 + std::pow (omega / (Q * A), 2.0));
    // Fixes the squared numerator at three points: unity gain at DC, H2 at half the rate, and A to
    // the fourth, the full band gain squared, at the centre.
    const double B0 = p.A0;
    const double B1 = H2 * p.A1;
    const double R1 = (p.A0 * p.phi0 + p.A1 * p.phi1 + p.A2 * p.phi2) * A * A * A * A;
    const double B2 = (R1 - B0 * p.phi0 - B1 * p.phi1) / std::max (p.phi2, 1e-12);
    const double W = (std::sqrt (B0) + std::sqrt (B1)) / 2.0;
    // The first test keeps the square root below real; the second keeps b0 above zero, which the
    // division for b2 relies on.
    if (W * W + B2 >= 0.0 && W > 1e-12)
    {
        // a0 keeps its default of 1 here, as the matched poles are already normalised.
        r.a1 = p.a1;
        r.a2 = p.a2;
        r.b0 = (W + std::sqrt (W * W + B2)) / 2.0;
        r.b1 = (std::sqrt (B0) - std::sqrt (B1)) / 2.0;
        r.b2 = -B2 / (4.0 * r.b0);
    }
    else
    {
        const double alpha = std::sin (w0) / (2.0 * Q);
        r.b0 = 1 + alpha * A;
        r.b1 = -2 * std::cos (w0);
        r.b2 = 1 - alpha * A;
        r.a0 = 1 + alpha / A;
        r.a1 = -2 * std::cos (w0);
        r.a2 = 1 - alpha / A;
    }
    return r;
}
} // namespace

BiquadCoefficients EqUnit::designBand (double rate, const EqBand& band)
{
    rate = effectiveRate (rate);
    const double hz = std::isfinite (band.hz) ? (double)band.hz : 1000.0;
    // The upper limit keeps the band below half the rate; a non-finite frequency has already
    // become 1000.
    const double f = hz < 20.0 ? 20.0 : std::min (hz, 0.45 * rate);
    const double Q = juce::jlimit (0.2, 12.0, std::isfinite (band.q) ? (double)band.q : 0.7);
    const double g = juce::jlimit (-12.0, 12.0, std::isfinite (band.db) ? (double)band.db : 0.0);
    const double w0 = juce::MathConstants<double>::twoPi * f / rate;
    // A is the square root of the linear gain, so the formulas reach the full gain as A squared:
    // +12 dB gives A of about 2 and a gain of about 4.
    const double A = std::pow (10.0, g / 40.0);
    const int type = juce::jlimit (0, 5, band.type);

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
    case 1:
    {
        const auto p = matchedPoles (w0, 0.5 / Q);
        a1 = p.a1;
        a2 = p.a2;
        // Scales the notch to unity gain at DC; its zeros sit on the unit circle at w0, where the
        // output vanishes.
        const double r = (1.0 + a1 + a2) / std::max (2.0 - 2.0 * std::cos (w0), 1e-12);
        b0 = r;
        b1 = -2.0 * std::cos (w0) * r;
        b2 = r;
        break;
    }
    case 2:
    {
        const auto p = matchedPoles (w0, 0.5 / Q);
        a1 = p.a1;
        a2 = p.a2;
        // The double zero at DC makes a high pass; the scale sets its gain at w0 to Q.
        b0 = Q * std::sqrt (std::max (p.A0 * p.phi0 + p.A1 * p.phi1 + p.A2 * p.phi2, 0.0)) /
             (4.0 * std::max (p.phi1, 1e-12));
        b1 = -2.0 * b0;
        b2 = b0;
        break;
    }
    case 3:
    {
        const auto p = matchedPoles (w0, 0.5 / Q);
        a1 = p.a1;
        a2 = p.a2;
        const double R1 = (p.A0 * p.phi0 + p.A1 * p.phi1 + p.A2 * p.phi2) * Q * Q;
        // Low pass with unity gain at DC and a gain of Q at w0. The clamp at zero keeps the
        // following square root real.
        const double B1 = std::max ((R1 - p.A0 * p.phi0) / std::max (p.phi1, 1e-12), 0.0);
        b0 = (std::sqrt (p.A0) + std::sqrt (B1)) / 2.0;
        b1 = std::sqrt (p.A0) - b0;
        b2 = 0.0;
        break;
    }
    case 4:
    case 5:
    {
        const auto shelf = shelfSection (type == 4, w0, A, Q);
        b0 = shelf.b0, b1 = shelf.b1, b2 = shelf.b2, a0 = shelf.a0, a1 = shelf.a1, a2 = shelf.a2;
        break;
    }
    default:
    {
        const auto bell = bellSection (rate, f, w0, A, Q);
        b0 = bell.b0, b1 = bell.b1, b2 = bell.b2, a0 = bell.a0, a1 = bell.a1, a2 = bell.a2;
        break;
    }
    }

    if (a0 == 0.0)
        a0 = 1.0;
    // The filter loop assumes a leading denominator of 1, so all other coefficients are divided by
    // a0.
    return {(float)(b0 / a0), (float)(b1 / a0), (float)(b2 / a0), (float)(a1 / a0), (float)(a2 / a0)};
}

int EqUnit::designSections (double rate, const EqBand& band, BiquadCoefficients (&sections)[8])
{
    for (auto& s : sections)
        s = {};
    if (!band.on)
        return 0;

    const bool isCut = band.type == 2 || band.type == 3;
    if (!isCut)
    {
        sections[0] = designBand (rate, band);
        return 1;
    }

    // Each section adds 12 dB per octave: a slope of 12 uses one, 24 uses two and 96 uses eight,
    // the size of the array.
    const int n = band.slope < 24 ? 1 : (band.slope < 96 ? 2 : 8);
    const float Q = juce::jlimit (0.2f, 12.0f, std::isfinite (band.q) ? band.q : 0.7f);
    for (int j = 0; j < n; ++j)
    {
        double q;
        if (n == 1)
        {
            // A single section is held at the Butterworth Q, so a high band Q adds no resonance
            // peak.
            q = std::min ((double)Q, 0.70710678);
        }
        else
        {
            // Butterworth Q values for a cascade of n sections: for n = 2 they are about 1.307 and
            // 0.541. Equal values would sag or peak at the corner.
            const double angle = std::max ((2.0 * j + 1.0) * juce::MathConstants<double>::pi / (4.0 * n), 1e-4);
            q = juce::jlimit (0.5, 12.0, 1.0 / (2.0 * std::sin (angle)));
            // A band Q under 0.7 softens the corner by scaling the section values: 0.35 turns
            // 1.307 into 0.653. Higher values change nothing here.
            const double k = Q < 0.7f ? Q / 0.7 : 1.0;
            q = juce::jlimit (0.5, 12.0, q * k);
        }
        EqBand section = band;
        section.q = (float)q;
        section.db = 0.0f;
        sections[j] = designBand (rate, section);
    }

    // For cuts the band's dB is an output gain. It goes into the numerator of the first section
    // alone, since applying it to each section would multiply it n times.
    const float db = juce::jlimit (-12.0f, 12.0f, std::isfinite (band.db) ? band.db : 0.0f);
    const float gain = std::pow (10.0f, db / 20.0f);
    sections[0].b0 *= gain;
    sections[0].b1 *= gain;
    sections[0].b2 *= gain;
    return n;
}

void EqUnit::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const EqSettings& settings,
                      double rate) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), 2);
    if (numSamples < 1 || channels < 1 || !settings.on)
        return;

    bool anyOn = false;
    for (auto& b : settings.bands)
        anyOn = anyOn || b.on;
    if (!anyOn)
        return;

    juce::ScopedNoDenormals noDenormals;

    BiquadCoefficients table[8][8];
    int counts[8];
    // A count of 0 marks a band that is off, and the filter loop then skips it.
    for (int b = 0; b < 8; ++b)
        counts[b] = designSections (rate, settings.bands[b], table[b]);

    // Section by section over the block, with the state in registers: each sample meets the
    // sections in the same order as sample by sample, so the result is the same. Both channels
    // run in one loop, two independent recursions side by side.
    float* left = buffer.getWritePointer (0, startSample);
    float* right = channels > 1 ? buffer.getWritePointer (1, startSample) : nullptr;
    for (int b = 0; b < 8; ++b)
        for (int s = 0; s < counts[b]; ++s)
        {
            const auto& c = table[b][s];
            // Memories are indexed by band, channel and section, so each section of a cascade
            // continues its own recursion in the next block.
            CookbookBiquad::runBiquadBlock (c.b0, c.b1, c.b2, c.a1, c.a2, z1[b][0][s], z2[b][0][s], z1[b][1][s],
                                            z2[b][1][s], left, right, numSamples);
        }
}

void EqUnit::reset() noexcept
{
    // 128 is 8 bands by 2 channels by 8 sections; the count must follow any change to the array
    // dimensions.
    std::fill (&z1[0][0][0], &z1[0][0][0] + 128, 0.0);
    std::fill (&z2[0][0][0], &z2[0][0][0] + 128, 0.0);
}

void EqUnit::renderOffline (juce::AudioBuffer<float>& buffer, double rate, const EqSettings& settings)
{
    runOfflineStage (buffer, offlineStage (rate, settings));
}

std::unique_ptr<OfflineStage> EqUnit::offlineStage (double rate, const EqSettings& settings)
{
    bool anyOn = false;
    for (auto& b : settings.bands)
        anyOn = anyOn || b.on;
    // Mirrors the early exits of process, so no stage is made that would leave the audio
    // unchanged.
    if (!settings.on || !anyOn)
        return nullptr;
    // The rate is captured along with the settings because the unit stores neither.
    return makeOfflineStage (std::make_unique<EqUnit>(),
                             [settings, rate] (EqUnit& unit, juce::AudioBuffer<float>& b, int start, int n)
                             { unit.process (b, start, n, settings, rate); });
}
