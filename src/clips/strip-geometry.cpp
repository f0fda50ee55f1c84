/*
 * Maps between samples and pixels for the waveform strip, and works out the views that zooming,
 * panning and following lead to. The mapping rests on viewStart(), viewLength() and waveWidth(),
 * which the handles, hit zones, markers and playhead go through, so drawing and mouse input agree.
 * The StripZoom functions keep no state: they take the current view, bring it into range with
 * spanOf and return a new one with a changed flag. Only wheelSteps carries something over, in the
 * caller's accumulator.
 */
#include "clips/strip-geometry.h"

#include <cmath>
#include <cstdint>

namespace
{
int clampToInt (double value, int low, int high)
{
    // The limits are tested before the cast, because casting a double outside the int range is
    // undefined.
    if (!(value > (double)low)) // also catches NaN
        return low;
    if (value >= (double)high)
        return high;
    return (int)value;
}

int64_t clamp64 (int64_t value, int64_t low, int64_t high)
{
    return std::max (low, std::min (value, high));
}
} // namespace

StripArea StripGeometry::waveArea() const
{
    const int inner = std::max (height - 12, 0);
    // A height of 100 leaves 88 inside. With content the caption takes 26, so the wave starts at
    // 32 and is 62 high; without content it starts at 6 and is 88 high.
    const int band = std::min (inner, 26);
    if (hasContent)
        return {margin, (float)(6 + band), waveWidth(), (float)(inner - band)};
    return {margin, 6.0f, waveWidth(), (float)inner};
}

float StripGeometry::waveWidth() const
{
    return (float)std::max (width - 16, 0);
}

bool StripGeometry::isZoomed() const
{
    return visibleLength > 0 && visibleLength < totalLength;
}

int StripGeometry::viewStart() const
{
    if (totalLength <= 0)
        return 0;
    return juce::jlimit (0, totalLength - 1, visibleStart);
}

int StripGeometry::viewLength() const
{
    return isZoomed() ? visibleLength : totalLength;
}

double StripGeometry::xForSample (double sample) const
{
    if (totalLength < 1)
        return margin;
    const int v = viewLength();
    const double span = v < 2 ? 1.0 : (double)v;
    // With a width of 816 the wave is 800 wide, so sample 4000 of 8000 lies at 8 + 400 = 408, and
    // sampleAtX (408) leads back to 4000.
    return margin + (sample - (double)viewStart()) * (double)waveWidth() / span;
}

int StripGeometry::sampleAtX (double x) const
{
    const double w = std::max ((double)waveWidth(), 1.0);
    // The position is not clamped first, so an x left of the margin gives a sample before the
    // view, down to 0.
    const double s = (double)viewStart() + std::round ((double)viewLength() * (x - margin) / w);
    return clampToInt (s, 0, totalLength);
}

int StripGeometry::sampleAtXInView (double x) const
{
    const double w = std::max ((double)waveWidth(), 1.0);
    const double fraction = juce::jlimit (0.0, 1.0, (x - margin) / w);
    const double s = (double)viewStart() + std::round ((double)viewLength() * fraction);
    return clampToInt (s, 0, totalLength);
}

double StripGeometry::startHandleX() const
{
    if (isZoomed() && cropStart < viewStart())
        return margin;
    return xForSample (cropStart);
}

double StripGeometry::endHandleX() const
{
    // Summed in 64 bits, since start plus length can exceed an int.
    if (isZoomed() && (int64_t)cropEnd > (int64_t)viewStart() + viewLength())
        return (double)waveWidth() + 7.0;
    return xForSample (cropEnd);
}

int StripGeometry::fadeHalf() const
{
    return std::max (cropEnd - cropStart, 0) / 2;
}

double StripGeometry::fadeInHandleX() const
{
    const int half = fadeHalf();
    // Capping at half the crop keeps the two handles from crossing: with a crop of 1000 to 2000, a
    // fade-in of 800 puts the handle at 1500.
    const int64_t s = clamp64 ((int64_t)cropStart + std::min (half, fadeIn), cropStart, cropEnd);
    return xForSample ((double)s);
}

double StripGeometry::fadeOutHandleX() const
{
    const int half = fadeHalf();
    const int64_t s = clamp64 ((int64_t)cropEnd - std::min (half, fadeOut), cropStart, cropEnd);
    return xForSample ((double)s);
}

int StripGeometry::hitZoneAt (double x, bool fadeMode, bool trimOn) const
{
    if (!hasContent)
        return 0;
    if (fadeMode)
    {
        const double in = std::abs (x - fadeInHandleX());
        const double out = std::abs (x - fadeOutHandleX());
        if (in <= 10.0 && in <= out)
            return 5;
        if (out <= 10.0)
            return 6;
        return 0;
    }
    if (!trimOn)
        return 0;
    const double startX = startHandleX(), endX = endHandleX();
    const double toStart = std::abs (x - startX);
    const double toEnd = std::abs (x - endX);
    // The nearer handle wins within 10 pixels, and the start wins a tie. Outside the handles any
    // distance counts: with handles at 100 and 300, x = 50 gives 1, 200 gives 0 and 400 gives 2.
    if (toStart <= 10.0 && toStart <= toEnd)
        return 1;
    if (toEnd <= 10.0)
        return 2;
    if (x < startX)
        return 1;
    if (x > endX)
        return 2;
    return 0;
}

int StripGeometry::markerAt (const std::vector<int>& markers, double x) const
{
    if (!hasContent || markers.size() < 2)
        return -1;
    int found = -1;
    double best = 6.0;
    for (size_t i = 1; i < markers.size(); ++i)
    {
        const double d = std::abs (xForSample (markers[i]) - x);
        // The limit shrinks to the best distance so far; on a tie the later marker wins.
        if (d <= best)
        {
            best = d;
            found = (int)i;
        }
    }
    return found;
}

StripGeometry::Playhead StripGeometry::placePlayhead (float fraction, float scale, float xOffsetInWindow) const
{
    Playhead p;
    if (fraction < 0.0f || totalLength <= 0)
        return p;
    const double f = juce::jlimit (0.0, 1.0, (double)fraction);
    const int v = viewLength();
    const double span = v < 2 ? 1.0 : (double)v;
    const double r = ((double)totalLength * f - (double)viewStart()) / span;
    // A small tolerance lets a playhead that rounding puts just past an edge still show; the clamp
    // below brings it back onto the edge.
    if (r < -0.001 || r > 1.001)
        return p;
    const double x = margin + (double)waveWidth() * juce::jlimit (0.0, 1.0, r);
    // At scale 2 with an offset of 10, x = 408.3 becomes 836.6 in device pixels: pixel 836, exact
    // 836.6.
    const double device = (double)std::max (scale, 1.0f) * (x + (double)xOffsetInWindow);
    p.pixel = (int)std::floor (device);
    p.exact = (float)device;
    return p;
}

StripArea StripGeometry::playheadColumn (int pixel, float scale, float xOffsetInWindow) const
{
    const float s = std::max (scale, 1.0f);
    const auto area = waveArea();
    const float top = std::floor (area.getY() * s) - 2.0f;
    const float bottom = std::ceil (area.getBottom() * s) + 2.0f;
    const float left = (float)pixel - 2.0f;
    // Reaches from 2 device pixels left of the column to 4 + s right of it. The window offset that
    // placePlayhead added is taken off again.
    return {left / s - xOffsetInWindow, top / s, (s + 6.0f) / s, (bottom - top) / s};
}

void StripGeometry::clampFades (int& in, int& out) const
{
    const int half = fadeHalf();
    in = juce::jlimit (0, half, in);
    out = juce::jlimit (0, half, out);
}

namespace StripZoom
{
namespace
{
struct Span
{
    int total, length, start;
};

Span spanOf (int total, int visibleStart, int visibleLength)
{
    // A length of 0, or one not shorter than the total, stands for the whole sound.
    const int length = (visibleLength > 0 && visibleLength < total) ? visibleLength : total;
    return {total, length, juce::jlimit (0, std::max (total - length, 0), visibleStart)};
}
} // namespace

View zoomStep (int total, int visibleStart, int visibleLength, int anchor, bool zoomIn, int stripWidth)
{
    const auto s = spanOf (total, visibleStart, visibleLength);
    View view{s.start, s.length, false};
    if (total <= 1)
        return view;

    int64_t newLength = 0;
    if (zoomIn)
    {
        const int smallest = std::min (std::max (stripWidth, 256), total);
        if (s.length <= smallest)
            return view;
        newLength = std::max ((int64_t)smallest, (int64_t)std::floor ((double)s.length / 1.5));
    }
    else
    {
        if (s.length >= total)
            return view;
        newLength = std::min ((int64_t)std::ceil ((double)s.length * 1.5), (int64_t)total);
        // Of 10000 samples, a view of 6000 grows to 9000, and 9000 * 1.15 passes the total, so the
        // whole is shown. A view of 5000 grows to 7500 and stays zoomed.
        if ((double)newLength * 1.15 >= (double)total)
            return {0, total, true};
    }

    const double a = juce::jlimit (0, total - 1, anchor);
    // The anchor keeps its relative place in the view. Zooming in from 0..9000 at anchor 3000
    // gives length 6000 and start 1000, so the anchor is still a third of the way in. The clamp
    // below gives this up near the ends.
    const double start = std::round (a - (double)newLength * (a - (double)s.start) / (double)s.length);
    view.length = (int)newLength;
    view.start = (int)juce::jlimit (0.0, (double)(total - view.length), start);
    view.changed = true;
    return view;
}

View pan (int total, int visibleStart, int visibleLength, int delta)
{
    const auto s = spanOf (total, visibleStart, visibleLength);
    View view{s.start, s.length, false};
    if (total <= 1 || s.length >= total)
        return view;
    const int64_t start = clamp64 ((int64_t)s.start + delta, 0, total - s.length);
    view.changed = start != s.start;
    view.start = (int)start;
    return view;
}

View follow (int total, int visibleStart, int visibleLength, int sample, int stripWidth)
{
    const auto s = spanOf (total, visibleStart, visibleLength);
    View view{s.start, s.length, false};
    if (total <= 1 || s.length >= total)
        return view;
    // A strip 816 wide has 200 bars, so a view of 8000 moves in steps of 40: sample 10010 asks for
    // start 6010 and gets 6000. Small movements of the sample therefore often leave the view
    // unchanged.
    const double step = std::max ((double)s.length / (double)barCount (stripWidth, s.length), 1.0);
    const double start = std::round (std::round (((double)sample - (double)s.length / 2.0) / step) * step);
    const int clamped = (int)juce::jlimit (0.0, (double)(total - s.length), start);
    view.changed = clamped != s.start;
    view.start = clamped;
    return view;
}

int barCount (int stripWidth, int length)
{
    int bars = std::max (length, 1);
    // One bar per 4 pixels, but no more bars than samples, and at least one, so follow() can
    // divide by the result.
    bars = std::min (bars, std::max (std::max (stripWidth - 16, 1) / 4, 1));
    return std::min (bars, 960);
}

int wheelSteps (float& accumulator, float delta)
{
    accumulator += delta;
    // A step is granted slightly before the amount it costs: 0.45 gives one step and leaves
    // -0.01875, which is dropped as too small. A jump of 2.0 gives three steps and keeps 0.59375
    // for the next event.
    const int n = juce::jlimit (-3, 3, (int)(accumulator / 0.421875f));
    if (n == 0)
        return 0;
    accumulator -= (float)n * 0.46875f;
    if (std::abs (accumulator) < 0.234375f)
        accumulator = 0.0f;
    return n;
}
} // namespace StripZoom
