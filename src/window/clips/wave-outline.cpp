/*
 * Turns the sample extremes of each column into paths. The edge functions give the y of a column's
 * upper and lower limit, edgePath walks one of them from left to right, and waveOutlinePath
 * follows the top edge and then returns along the bottom to close a shape that can be filled. hi
 * and lo must hold `columns` values each; with no columns the path comes back empty.
 */
#include "window/clips/wave-outline.h"

#include <algorithm>

namespace
{
float topEdge (const WaveOutlineInput& in, int i)
{
    const float top = in.centre - in.scale * in.hi[i];
    const float bottom = in.centre - in.scale * in.lo[i];
    // y grows downward, so the smaller value is the higher edge. With hi = lo = 0, centre 50 and
    // minHalfThickness 0.5 the edges are 49.5 and 50.5.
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
