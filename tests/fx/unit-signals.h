#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>

namespace unitSignals
{
juce::AudioBuffer<float> sine (double hz, double rate, int samples, float amplitude = 0.5f, int channels = 2);
juce::AudioBuffer<float> noise (int samples, int channels, juce::uint32 seed, float amplitude = 0.5f);

// Writes a 32-bit float WAV; false on failure.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate);

// Runs a program (no shell) and returns its standard output, empty on failure.
juce::String runProgram (const juce::StringArray& arguments, int timeoutMs = 30000);

// Peak frequency between lo and hi Hz by a fine single-bin DFT scan (0.02 Hz steps).
double peakFrequency (const float* data, int samples, double rate, double lo, double hi);

// Feeds the buffer through `process` in blocks of random size 1..maxBlock.
void inRandomBlocks (juce::AudioBuffer<float>& buffer, juce::Random& random, int maxBlock,
                     const std::function<void (juce::AudioBuffer<float>&, int start, int count)>& process);

bool allFinite (const juce::AudioBuffer<float>& buffer);
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
} // namespace unitSignals
