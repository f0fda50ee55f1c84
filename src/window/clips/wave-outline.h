#pragma once

#include <juce_graphics/juce_graphics.h>

// A zoomed wave in n columns: column i is centred at x0 + (i + 0.5) * w; hi and lo are the
// column's largest and smallest samples; no column is drawn thinner than 2 * minHalfThickness.
struct WaveOutlineInput
{
    float x0 = 0.0f, columnWidth = 1.0f;
    float centre = 0.0f, scale = 1.0f;
    const float* hi = nullptr;
    const float* lo = nullptr;
    int columns = 0;
    float minHalfThickness = 0.5f;
};

juce::Path waveOutlinePath (const WaveOutlineInput& input);
juce::Path waveTopEdgePath (const WaveOutlineInput& input);
juce::Path waveBottomEdgePath (const WaveOutlineInput& input);
