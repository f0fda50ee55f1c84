#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The small spectral routines that tempo and key detection share. Plain values, owned by
// one analysis and discarded with it; safe on any thread.

// A radix-2 FFT plan of one power-of-two size.
class SpectrumFft
{
public:
    explicit SpectrumFft (int size);

    int size() const noexcept { return n; }

    // In-place forward transform of N real and N imaginary values (no scaling).
    void transform (float* re, float* im) const;

    // Both frames in one complex transform: magnitudes of bins 0..N/2 (N/2 + 1 values each)
    // of frameA and of frameB. Scratch space is kept by the plan, so one plan serves one thread.
    void pairMagnitudes (const float* frameA, const float* frameB, float* magA, float* magB);

private:
    int n;
    std::vector<int> reversed;
    std::vector<float> cosines, sines;
    std::vector<float> re, im;
};

// The periodic Hann window of n points: 0.5 - 0.5 cos (2 pi i / n).
std::vector<float> makeHannWindow (int n);

// The average of all channels over [firstSample, firstSample + count); samples outside
// the buffer count as zero.
std::vector<float> mixRangeToMono (const juce::AudioBuffer<float>& buffer, int firstSample, int count);
