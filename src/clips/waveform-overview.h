#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

constexpr int waveformPointCount = 480;

// 480 peak magnitudes (0..1), one per 480th of the buffer; every point covers at least one frame.
std::vector<float> makeWaveformPoints (const juce::AudioBuffer<float>& audio);
