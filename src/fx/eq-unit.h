#pragma once

#include "fx/device-settings.h"

#include "fx/offline-stage.h"

#include <juce_audio_basics/juce_audio_basics.h>

// One biquad, already divided by a0.
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// A rate not above 1000 Hz (or not a number) counts as 48000 Hz in every prepare and design.
inline double effectiveRate (double rate) noexcept
{
    return rate > 1000.0 ? rate : 48000.0;
}

// Eight parametric bands in series on channels 0 and 1. Holds only the filter memory (double,
// since float states lose a tenth of a dB on low, steep sections);
// coefficients are designed anew every block.
class EqUnit
{
public:
    // Pure; also used by the EQ panel to draw its curve.
    static BiquadCoefficients designBand (double rate, const EqBand& band);

    // The sections a band runs as (0 for a band that is off); returns the count.
    static int designSections (double rate, const EqBand& band, BiquadCoefficients (&sections)[8]);

    // Audio thread: filters the block in place.
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const EqSettings& settings,
                  double rate) noexcept;

    void reset() noexcept;

    // Whole-buffer form on a fresh unit.
    static void renderOffline (juce::AudioBuffer<float>& buffer, double rate, const EqSettings& settings);
    // The same as a stage of an offline chain; null when no band is on.
    static std::unique_ptr<OfflineStage> offlineStage (double rate, const EqSettings& settings);

private:
    double z1[8][2][8]{};
    double z2[8][2][8]{};
};
