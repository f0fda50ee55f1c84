#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// In-place forward radix-2 transform of a power-of-two number of values.
void fftRadix2 (std::vector<float>& re, std::vector<float>& im);

// Band levels in dBFS (-100..+6) of the newest samples: `bands` bands on a log axis from low to high.
std::vector<float> computeBandSpectrum (const float* samples, int count, double rate, int bands, double low,
                                        double high);

// The averaged spectrum of a clip stretch: 168 values in dB under the strongest band.
struct ClipSpectrum
{
    std::vector<float> values = std::vector<float> (168, -72.0f);
    double low = 20.0, high = 20000.0;
    double peak = 0.0;
    bool valid = false;
};

ClipSpectrum analyzeClipSpectrum (const juce::AudioBuffer<float>& buffer, double rate, int start, int end);

// The moving curve of a live display: smoothed levels, a peak-hold curve and its hold counters.
struct SpectrumSmoother
{
    std::vector<float> smoothed, peak;
    std::vector<int> hold;

    void update (const std::vector<float>& values, float fall, float peakFall);
    void clear()
    {
        smoothed.clear();
        peak.clear();
        hold.clear();
    }
};

// 200 values for the EQ panel's background, taken from a clip spectrum.
std::vector<float> eqCurveFromClipSpectrum (const ClipSpectrum& spectrum);
