#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The loudest magnitude over every channel in each of max(bins, 1) equal parts of the samples
// [start, end) of a buffer, 0..1. Start and end are clamped to the buffer; a span shorter than
// one sample counts as one. NaN samples are passed over. Message thread; reads only.
std::vector<float> peakBins (const juce::AudioBuffer<float>& buffer, int start, int end, int bins);
