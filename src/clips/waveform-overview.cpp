#include "clips/waveform-overview.h"

#include <cmath>

std::vector<float> makeWaveformPoints (const juce::AudioBuffer<float>& audio)
{
    std::vector<float> points ((size_t)waveformPointCount, 0.0f);
    const juce::int64 length = audio.getNumSamples();
    if (length <= 0 || audio.getNumChannels() <= 0)
        return points;

    for (int j = 0; j < waveformPointCount; ++j)
    {
        const auto start = length * j / waveformPointCount;
        auto end = std::min (length, std::max (start + 1, length * (j + 1) / waveformPointCount));
        float peak = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            if (end > start)
                peak = std::max (peak, audio.getMagnitude (c, (int)start, (int)(end - start)));
        points[(size_t)j] = juce::jlimit (0.0f, 1.0f, peak);
    }
    return points;
}

namespace
{
float topEdge (const WaveOutlineInput& in, int i)
{
    const float top = in.centre - in.scale * in.hi[i];
    const float bottom = in.centre - in.scale * in.lo[i];
    return std::min (top, (top + bottom) * 0.5f - in.minHalfThickness);
}

float bottomEdge (const WaveOutlineInput& in, int i)
{
    const float top = in.centre - in.scale * in.hi[i];
    const float bottom = in.centre - in.scale * in.lo[i];
    return std::max (bottom, (top + bottom) * 0.5f + in.minHalfThickness);
}

float columnCentre (const WaveOutlineInput& in, int i)
{
    return in.x0 + ((float)i + 0.5f) * in.columnWidth;
}

template <typename Edge> juce::Path edgePath (const WaveOutlineInput& in, Edge edge)
{
    juce::Path path;
    if (in.columns < 1)
        return path;
    path.startNewSubPath (in.x0, edge (in, 0));
    for (int i = 0; i < in.columns; ++i)
        path.lineTo (columnCentre (in, i), edge (in, i));
    path.lineTo (in.x0 + (float)in.columns * in.columnWidth, edge (in, in.columns - 1));
    return path;
}
} // namespace

juce::Path waveTopEdgePath (const WaveOutlineInput& in)
{
    return edgePath (in, topEdge);
}

juce::Path waveBottomEdgePath (const WaveOutlineInput& in)
{
    return edgePath (in, bottomEdge);
}

juce::Path waveOutlinePath (const WaveOutlineInput& in)
{
    auto path = waveTopEdgePath (in);
    if (in.columns < 1)
        return path;
    const int last = in.columns - 1;
    path.lineTo (in.x0 + (float)in.columns * in.columnWidth, bottomEdge (in, last));
    for (int i = last; i >= 0; --i)
        path.lineTo (columnCentre (in, i), bottomEdge (in, i));
    path.lineTo (in.x0, bottomEdge (in, 0));
    path.closeSubPath();
    return path;
}
