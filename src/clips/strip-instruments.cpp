/*
 * Converts between crops in whole samples and the fractions that drum pads and the Sampler hold,
 * and estimates where a playing sample is between position reports. The conversions are stateless
 * and clamp their input, so a crop can come back changed from a round trip. The playhead keeps an
 * anchor (position and time) that new reports move, and extrapolates from it on each update.
 */
#include "clips/strip-instruments.h"

#include <cmath>

namespace StripPads
{
Region regionFromCrop (int start, int end, int sampleCount)
{
    Region r;
    if (sampleCount < 1)
        return r;
    const double n = (double)sampleCount;
    r.start = (float)juce::jlimit (0.0, 0.95, (double)start / n);
    // Widening to 64 bits keeps the subtraction from overflowing; an empty or reversed crop counts
    // as one sample, which the next line may raise to 0.05.
    const double length = (double)std::max ((juce::int64)end - start, (juce::int64)1) / n;
    r.length = length < 0.05 ? 0.05f : (float)std::min (length, 1.0 - (double)r.start);
    return r;
}

Crop cropFromPad (const StripPadView& pad, int sampleCount)
{
    Crop c;
    const int n = std::max (sampleCount, 1);
    c.start = juce::jlimit (0, n - 1, (int)std::lround ((double)n * pad.regionStart));
    const double end = std::round (((double)pad.regionStart + (double)pad.regionLength) * n);
    c.end = (int)juce::jlimit ((double)c.start + 1.0, (double)std::max (n, c.start + 1), end);
    // Each fade gets at most half the crop, so the two cannot overlap: in a 101-sample crop, a
    // 480-sample attack becomes 50.
    const int half = std::max ((c.end - c.start) / 2, 0);
    c.fadeIn = (int)juce::jlimit (0.0, (double)half, std::round ((double)pad.attack * pad.rate));
    c.fadeOut = (int)juce::jlimit (0.0, (double)half, std::round ((double)pad.release * pad.rate));
    return c;
}

void samplerFractionsFromCrop (int start, int end, int sampleCount, float& startFraction, float& endFraction)
{
    const double n = sampleCount < 2 ? 1.0 : (double)sampleCount;
    const double f = juce::jlimit (0.0, 0.999, (double)start / n);
    startFraction = (float)f;
    // With 1000 samples, a crop of 990 to 992 gives 0.99 and 0.998; close to the sample's end the
    // gap shrinks, as 1.0 is the limit.
    endFraction = (float)std::max (std::min (8.0 / n + f, 1.0), std::min ((double)end / n, 1.0));
}
} // namespace StripPads

double StripSamplerPlayhead::update (double nowMs, double c, double f, double e, double latencySeconds)
{
    if (c < 0.0 || !(e > 0.0) || nowMs - e >= 250.0)
    {
        reset();
        return -1.0;
    }
    double h = c;
    bool jump = false;
    if (!(anchorTime > 0.0) || lastShown < 0.0)
    {
        anchorPosition = h;
        anchorTime = e;
        lastReportTime = e;
        jump = true;
    }
    else if (e != lastReportTime)
    {
        lastReportTime = e;
        const double d = e - anchorTime;
        const double predicted = d / 1000.0 * f + anchorPosition;
        // Speed is per second, so the tolerance equals 150 ms of play; the floor keeps it above
        // zero when speed is zero.
        jump = std::abs (h - predicted) > 0.15 * std::max (std::abs (f), 0.000001);
        if (!jump)
        {
            // The old prediction's weight decays with the anchor's age: after 300 ms it is about
            // 0.37, so 63% of the difference is taken.
            const double w = std::exp (-std::max (d, 0.0) / 300.0);
            h = (1.0 - w) * (h - predicted) + predicted;
        }
        anchorPosition = h;
        anchorTime = e;
    }
    double x = ((nowMs - anchorTime) / 1000.0 - latencySeconds) * f + anchorPosition;
    // Holds the last value when a blended report lands behind it; a jump is exempt, so a restart
    // or loop can move back.
    if (!jump && lastShown >= 0.0 && x < lastShown && f > 0.0)
        x = lastShown;
    lastShown = x;
    return juce::jlimit (0.0, 1.0, x);
}

void StripSamplerPlayhead::reset() noexcept
{
    // Clearing these two is enough: either one makes the next valid update set the anchor afresh.
    anchorTime = 0.0;
    lastShown = -1.0;
}
