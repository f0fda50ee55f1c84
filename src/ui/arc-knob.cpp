/*
 * Draws a track arc, a value arc over it and a pointer line, the last two sharing one angle worked
 * out from the proportion.
 */
#include "ui/arc-knob.h"

namespace
{
// Angles in radians, clockwise from 12 o'clock.
constexpr float arcStart = 3.6651917f;
constexpr float arcSweep = 5.235988f;
// The angles run on past a full turn, from 210 to 510 degrees, so the top is 2 pi here and not 0.
// A proportion of 0.5 lands on it: 210 + 150 = 360.
constexpr float arcEnd = 8.90118f;
constexpr float arcTop = 6.283186f;

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness)
{
    // A bipolar value below one half ends before the top, so its ends arrive reversed.
    if (from > to)
        std::swap (from, to);
    if (to - from < 0.001f)
        return;

    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}
} // namespace

void paintArcKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float proportion, bool hot, bool active, bool dim,
                   bool bipolar)
{
    const float s = juce::jmin (bounds.getWidth(), bounds.getHeight());
    if (s < 8.0f)
        return;

    const auto centre = bounds.getCentre();
    const float t = juce::jlimit (1.6f, 3.0f, 0.085f * s);
    // Half the stroke and half a pixel come off so that the arc stays inside the square: s = 40
    // gives t = 3 and r = 18.
    const float r = s / 2.0f - t / 2.0f - 0.5f;
    if (r <= 1.0f)
        return;

    const float p = std::isfinite (proportion) ? juce::jlimit (0.0f, 1.0f, proportion) : 0.0f;
    const float angle = arcStart + arcSweep * p;

    g.setColour (juce::Colour (hot ? 0xff545d63 : 0xff3a4046));
    strokeArc (g, centre, r, arcStart, arcEnd, t);

    if (!active)
        return;

    const juce::Colour value (dim ? 0xff6e7681 : 0xffe7e9ea);
    g.setColour (value);
    strokeArc (g, centre, r, bipolar ? arcTop : arcStart, angle, t);

    const juce::Point<float> direction (std::sin (angle), -std::cos (angle));
    g.drawLine ({centre + direction * (0.12f * r), centre + direction * r}, juce::jmax (1.4f, 0.75f * t));
}
