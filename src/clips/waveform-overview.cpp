#include "clips/waveform-overview.h"

#include "app/shared-audio.h"

#include <cmath>

std::vector<float> makeWaveformPoints (const juce::AudioBuffer<float>& audio)
{
    std::vector<float> points ((size_t)waveformPointCount, 0.0f);
    const juce::int64 length = audio.getNumSamples();
    if (length <= 0 || audio.getNumChannels() <= 0)
        return points;

    // A sound held in a file is let go of behind the walk a few hundred thousand samples at a
    // time, so the process never holds it whole.
    constexpr juce::int64 letGoEvery = 1 << 18;
    juce::int64 letGoUpTo = 0;
    for (int j = 0; j < waveformPointCount; ++j)
    {
        const auto start = length * j / waveformPointCount;
        auto end = std::min (length, std::max (start + 1, length * (j + 1) / waveformPointCount));
        float peak = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            if (end > start)
                peak = std::max (peak, audio.getMagnitude (c, (int)start, (int)(end - start)));
        points[(size_t)j] = juce::jlimit (0.0f, 1.0f, peak);
        if (end - letGoUpTo >= letGoEvery || j == waveformPointCount - 1)
        {
            letGoOfFramesBehind (audio, letGoUpTo, end);
            letGoUpTo = end;
        }
    }
    return points;
}
