/*
 * Imposes the changing spectrum of a modulator on a carrier, one mono sample at a time. Both
 * signals pass through matching banks of band-pass filters; each carrier band is levelled by its
 * own envelope and then scaled by the modulator's envelope for that band. The sum is gated by the
 * modulator's level, topped up with its high frequencies and held under a ceiling that follows the
 * carrier. Filter memories, envelopes and the noise state run on between blocks, so prepare must
 * come first, and process itself redesigns the bands when the sharpness changes.
 */
#include "fx/vocoder-unit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

// Gain is 1 at hz and falls to either side, more steeply with a higher q. Coefficients are divided
// by norm so that Section needs no a0; hz must stay below half the rate.
VocoderUnit::Section bandPass (double rate, double hz, double q) noexcept
{
    const double w0 = twoPi * hz / rate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double norm = 1.0 + alpha;
    VocoderUnit::Section s;
    s.b0 = (float)(alpha / norm);
    s.b1 = 0.0f;
    s.b2 = (float)(-alpha / norm);
    s.a1 = (float)(-2.0 * std::cos (w0) / norm);
    s.a2 = (float)((1.0 - alpha) / norm);
    return s;
}

VocoderUnit::Section highPass (double rate, double hz, double q) noexcept
{
    const double w0 = twoPi * hz / rate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double c = std::cos (w0);
    const double norm = 1.0 + alpha;
    VocoderUnit::Section s;
    s.b0 = (float)((1.0 + c) / 2.0 / norm);
    s.b1 = (float)(-(1.0 + c) / norm);
    s.b2 = s.b0;
    s.a1 = (float)(-2.0 * c / norm);
    s.a2 = (float)((1.0 - alpha) / norm);
    return s;
}

// Keeps the memories of a section while its coefficients change.
void setCoefficients (VocoderUnit::Section& target, const VocoderUnit::Section& from) noexcept
{
    const float z1 = target.z1, z2 = target.z2;
    target = from;
    target.z1 = z1;
    target.z2 = z2;
}

// One-pole follower that moves by a fraction of the distance, using attack while the input is
// above the level and release otherwise.
float follow (float level, float input, float attack, float release) noexcept
{
    return level + (input - level) * (input > level ? attack : release);
}

// Tests for finite first, because clamp would let NaN through.
float clampOr (float v, float lo, float hi, float fallback) noexcept
{
    return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
}
} // namespace

void VocoderUnit::prepare (double rate)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    const double top = std::min (0.42 * sampleRate, 9000.0);
    // Spaces the centres by equal ratios: at 48000 Hz they run from 110 to 9000 Hz, each about
    // 1.23 times the one before.
    for (int i = 0; i < numBands; ++i)
        centres[i] = (float)(110.0 * std::pow (top / 110.0, i / 21.0));
    // Below any quality process can ask for, so the next block designs the filters for the new
    // rate.
    lastQuality = -1.0f;
    // Turns a time constant into a per-sample fraction: 1.5 ms at 48000 Hz is 72 samples and gives
    // about 0.0138.
    auto c = [this] (double seconds) { return (float)(1.0 - std::exp (-1.0 / (seconds * sampleRate))); };
    bandAttack = c (0.0015);
    bandRelease = c (0.030);
    carrierAttack = c (0.004);
    carrierRelease = c (0.060);
    levelAttack = c (0.008);
    levelRelease = c (0.300);
    outAttack = c (0.001);
    outRelease = c (0.150);
    reset();
    prepared = true;
}

// Clears memories and levels but leaves the coefficients, so lastQuality still describes them. The
// noise restarts from its fixed seed.
void VocoderUnit::reset() noexcept
{
    for (int i = 0; i < numBands; ++i)
    {
        for (int k = 0; k < 2; ++k)
        {
            modSections[i][k].z1 = modSections[i][k].z2 = 0.0f;
            carrierSections[i][k].z1 = carrierSections[i][k].z2 = 0.0f;
        }
        modEnvelope[i] = carrierEnvelope[i] = 0.0f;
    }
    modHighPass.z1 = modHighPass.z2 = 0.0f;
    modLevel = carrierLevel = outLevel = 0.0f;
    outGain = 1.0f;
    noise = 22222;
}

void VocoderUnit::designBands (float quality) noexcept
{
    // Skips the trigonometry for tiny changes. lastQuality moves only on a redesign, so a slow
    // drift still adds up and gets through.
    if (std::abs (quality - lastQuality) < 0.01f)
        return;
    lastQuality = quality;
    for (int i = 0; i < numBands; ++i)
    {
        const auto mod = bandPass (sampleRate, centres[i], quality);
        // The lower quality makes the carrier bands wider than the modulator bands they are paired
        // with.
        const auto car = bandPass (sampleRate, centres[i], 0.8 * quality);
        for (int k = 0; k < 2; ++k)
        {
            setCoefficients (modSections[i][k], mod);
            setCoefficients (carrierSections[i][k], car);
        }
    }
    setCoefficients (modHighPass, highPass (sampleRate, std::min (0.4 * sampleRate, 7000.0), 0.7071));
}

void VocoderUnit::process (VocoderUnit& u, const float* modLeft, const float* modRight, const float* carrier,
                           float* out, int numSamples, float sharp, float sustain, float fill, float formant) noexcept
{
    if (out == nullptr || numSamples < 1)
        return;
    // Without both inputs or a prepared unit the output is filled with silence, so out never keeps
    // old data.
    if (modLeft == nullptr || carrier == nullptr || !u.prepared)
    {
        std::fill (out, out + numSamples, 0.0f);
        return;
    }

    // Sharpness 0 to 1 maps to quality 2.5 to 12; a value that is not finite counts as 0.5, which
    // gives 7.25.
    u.designBands (2.5f + 9.5f * clampOr (sharp, 0.0f, 1.0f, 0.5f));
    juce::ScopedNoDenormals noDenormals;

    const float S = clampOr (sustain, 0.0f, 1.0f, 0.0f);
    const float F = clampOr (fill, 0.0f, 1.0f, 0.0f);
    const float An = 0.06f + 0.3f * F;
    const float shift = 4.0f * clampOr (formant, -1.0f, 1.0f, 0.0f);
    const float K = 0.05f - 0.042f * F;
    float modBand[numBands];

    for (int n = 0; n < numSamples; ++n)
    {
        // A sample that is not finite would stick in every filter memory: it counts as silence.
        float x = modRight != nullptr ? (modLeft[n] + modRight[n]) * 0.5f : modLeft[n];
        float c = carrier[n];
        if (!std::isfinite (x))
            x = 0.0f;
        if (!std::isfinite (c))
            c = 0.0f;

        u.modLevel = follow (u.modLevel, std::abs (x), u.levelAttack, u.levelRelease);
        u.carrierLevel = follow (u.carrierLevel, std::abs (c), u.levelAttack, u.levelRelease);
        const float W = u.modLevel, Z = u.carrierLevel;

        u.noise = u.noise * 1664525u + 1013904223u;
        const float noiseValue = ((float)(u.noise >> 16) - 32768.0f) / 32768.0f;
        // The noise scales with the carrier's level Z, so it fades out with the carrier.
        float cf = c + An * Z * noiseValue;
        // The lower limit on Z protects the division. Dividing by Z makes the added harmonics
        // depend on the waveform and not on its loudness.
        if (F > 0.0f && Z > 0.00001f)
        {
            const float r = c / Z;
            cf += Z * F * (0.6f * std::tanh (1.5f * r) + 0.35f * (std::abs (r) - 1.0f));
        }

        const float presence = Z / (Z + 0.0004f);
        const float l = std::clamp ((W - 0.004f) / 0.012f, 0.0f, 1.0f);
        // Smooth gate that is shut at a modulator level of 0.004 and fully open at 0.016; halfway,
        // at 0.010, it passes 0.5.
        const float gate = l * l * (3.0f - 2.0f * l);
        // Sustain 0 follows the carrier's level, sustain 1 holds 0.22 for as long as the carrier
        // is present.
        const float H = Z + S * (0.22f * presence - Z);
        // Evens out quiet and loud modulators; the limit of 0.02 caps the boost at 50.
        const float iw = 1.0f / std::max (W, 0.02f);
        const float floorLevel = std::max (0.00001f, K * Z);

        // All modulator bands are finished first, since a formant shift lets a carrier band read
        // envelopes of other bands.
        for (int i = 0; i < numBands; ++i)
        {
            const float m = u.modSections[i][1].process (u.modSections[i][0].process (x));
            u.modEnvelope[i] = follow (u.modEnvelope[i], std::abs (m), u.bandAttack, u.bandRelease);
            modBand[i] = u.modEnvelope[i];
        }

        float sum = 0.0f;
        for (int i = 0; i < numBands; ++i)
        {
            float a;
            if (shift == 0.0f)
                a = modBand[i];
            else
            {
                // Formant 0.6 shifts by 2.4 bands, so band 10 reads position 7.6: 0.4 of band 7
                // plus 0.6 of band 8. Positions outside the bank are silent.
                const float d = (float)i - shift;
                if (d < 0.0f || d > 21.0f)
                    a = 0.0f;
                else
                {
                    // At position 21 this keeps lo + 1 inside the array, with frac equal to 1.
                    const int lo = std::min ((int)std::floor (d), 20);
                    const float frac = d - (float)lo;
                    a = modBand[lo] + (modBand[lo + 1] - modBand[lo]) * frac;
                }
            }
            const float b = u.carrierSections[i][1].process (u.carrierSections[i][0].process (cf));
            u.carrierEnvelope[i] = follow (u.carrierEnvelope[i], std::abs (b), u.carrierAttack, u.carrierRelease);
            // Dividing b by its envelope flattens the carrier's spectrum; floorLevel keeps nearly
            // empty bands from being blown up.
            sum += iw * a * std::max (H, 0.0f) / std::max (floorLevel, u.carrierEnvelope[i]) * b;
        }

        const float h = u.modHighPass.process (x);
        const float y = gate * (1.5f * sum + iw * h * std::min (std::max (S * presence, 6.0f * Z), 1.0f) * 0.12f);

        u.outLevel = follow (u.outLevel, std::abs (y), u.outAttack, u.outRelease);
        const float ceiling = std::max (H, Z) * 1.4f + 0.00001f;
        const float target = u.outLevel > ceiling ? ceiling / u.outLevel : 1.0f;
        // The gain drops quickly, by a fifth of the distance per sample, and recovers at the slow
        // release rate.
        u.outGain += (target - u.outGain) * (u.outGain > target ? 0.2f : u.outRelease);

        // Unity gain for small signals, and never beyond 1 / 1.1, about 0.91.
        float result = std::tanh (1.1f * y * u.outGain) / 1.1f;
        out[n] = std::isfinite (result) ? result : 0.0f;
    }
}
