#pragma once

#include <cstdint>

// 22-band channel vocoder: the carrier speaks with the modulator's spectral shape, with a
// noise and harmonic fill, a sustain, a formant shift, a modulator gate and an output guard.
struct VocoderUnit
{
    static constexpr int numBands = 22;

    void prepare (double rate);
    void reset() noexcept;
    void designBands (float quality) noexcept;

    // Audio thread: writes numSamples mono samples to out; modRight may be null.
    static void process (VocoderUnit& unit, const float* modLeft, const float* modRight, const float* carrier,
                         float* out, int numSamples, float sharp, float sustain, float fill, float formant) noexcept;

    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;
        float process (float x) noexcept
        {
            const float y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    double sampleRate = 48000.0;
    float centres[numBands]{};
    Section modSections[numBands][2];
    Section carrierSections[numBands][2];
    Section modHighPass;
    float modEnvelope[numBands]{}, carrierEnvelope[numBands]{};
    float modLevel = 0.0f, carrierLevel = 0.0f;
    float lastQuality = -1.0f;
    float bandAttack = 0, bandRelease = 0, carrierAttack = 0, carrierRelease = 0;
    float levelAttack = 0, levelRelease = 0, outAttack = 0, outRelease = 0;
    float outLevel = 0.0f;
    float outGain = 1.0f;
    uint32_t noise = 22222;
    bool prepared = false;
};
