#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Width of a clip: below 1 narrows towards mono; above 1 widens the side and adds the mid,
// delayed by about 11 ms and above 300 Hz only, into the side.
struct StereoSpreadUnit
{
    void prepare (double rate); // not on the audio thread

    // Audio thread: spreads a stereo pair in place; does nothing until prepared.
    static void process (StereoSpreadUnit& unit, float* left, float* right, int numSamples, float width) noexcept;

    double sampleRate = 48000.0;
    int delayLength = 528;
    std::vector<float> ring; // the mid of delayLength + 1 samples ago
    int writeIndex = 0;
    float lowPass = 0.0f;
    float coefficient = 0.04f;
};

// Whether a width differs enough from 1 to be rendered (live and offline use the same test).
bool spreadIsNeeded (float width) noexcept;

// Whole buffer with a fresh unit; a mono buffer becomes stereo first. Skips width 1.
void applySpreadOffline (juce::AudioBuffer<float>& buffer, double rate, float width);
