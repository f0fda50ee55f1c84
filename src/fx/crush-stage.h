#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// State of one crush stage (bit depth and sample-rate reduction with an optional filter).
struct CrushState
{
    CrushState() noexcept;

    // Zeroes everything but the random state, so the dither sequence runs on.
    void reset() noexcept;

    // Next value of the 48-bit generator in [0, 1).
    double nextRandom() noexcept;

    float svf[2][8]{}; // per channel: filters A, B, C, D as (ic1, ic2) pairs
    float dcIn[2]{};
    float dcOut[2]{};
    uint64_t random = 1;
    int holdCounter = 0;
    float held[2]{};
};

// Audio thread: crushes channels 0 and 1 of the block in place.
void crushBlock (CrushState& state, juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float bits,
                 float rate, int style, int filter, float tone, float mix, double sampleRate) noexcept;
