#include "clips/strip-geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

void PrintTo (const StripArea& area, std::ostream* out)
{
    *out << "{" << area.getX() << ", " << area.getY() << ", " << area.getWidth() << ", " << area.getHeight() << "}";
}

namespace
{
constexpr int oneHourAt48k = 3600 * 48000; // 172,800,000 frames

StripGeometry wideStrip (int total, int width = 3856, int height = 152)
{
    StripGeometry g;
    g.width = width;
    g.height = height;
    g.hasContent = true;
    g.totalLength = total;
    g.cropStart = 0;
    g.cropEnd = total;
    return g;
}
} // namespace

TEST (StripGeometryTest, WaveAreaLeavesTheCaptionBandOnlyWithContent)
{
    auto g = wideStrip (1000, 400, 152);
    EXPECT_EQ (g.waveArea(), StripArea (8.0f, 32.0f, 384.0f, 114.0f));
    g.hasContent = false;
    EXPECT_EQ (g.waveArea(), StripArea (8.0f, 6.0f, 384.0f, 140.0f));
    g.width = 10;
    g.height = 20;
    g.hasContent = true;
    EXPECT_EQ (g.waveArea(), StripArea (8.0f, 14.0f, 0.0f, 0.0f));
}

TEST (StripGeometryTest, OneHourClipKeepsHandlesAndPlayheadInsideTheStrip)
{
    auto g = wideStrip (oneHourAt48k);
    const double right = 8.0 + g.waveWidth();

    // Crops near both ends and in the middle of an hour: every handle stays in the area.
    const int crops[][2] = {
        {0, oneHourAt48k}, {oneHourAt48k - 2, oneHourAt48k - 1}, {oneHourAt48k / 2, oneHourAt48k / 2 + 48000}, {1, 2}};
    for (auto& crop : crops)
    {
        g.cropStart = crop[0];
        g.cropEnd = crop[1];
        g.fadeIn = g.fadeOut = 24000;
        for (double x : {g.startHandleX(), g.endHandleX(), g.fadeInHandleX(), g.fadeOutHandleX()})
        {
            EXPECT_GE (x, 8.0) << crop[0];
            EXPECT_LE (x, right) << crop[0];
        }
        EXPECT_LE (g.startHandleX(), g.endHandleX());
    }
    g.cropStart = 0;
    g.cropEnd = oneHourAt48k;
    EXPECT_DOUBLE_EQ (g.endHandleX(), right);
    EXPECT_EQ (g.hitZoneAt (right, false, true), 2);
    EXPECT_EQ (g.sampleAtX (right), oneHourAt48k);
    EXPECT_EQ (g.sampleAtX (right + 500.0), oneHourAt48k);

    // The playhead at the end and at every tenth of the hour lies on the wave area.
    for (int tenth = 0; tenth <= 10; ++tenth)
    {
        const auto p = g.placePlayhead ((float)tenth / 10.0f, 1.0f, 0.0f);
        ASSERT_GE (p.pixel, 8) << tenth;
        EXPECT_LE (p.exact, right + 0.001) << tenth;
        EXPECT_NEAR (p.exact, 8.0 + g.waveWidth() * tenth / 10.0, 0.01);
    }

    // Zoomed to the last second: the end handle and playhead stay at the right edge.
    g.visibleStart = oneHourAt48k - 48000;
    g.visibleLength = 48000;
    EXPECT_NEAR (g.endHandleX(), right, 1e-6);
    EXPECT_DOUBLE_EQ (g.startHandleX(), 8.0); // start lies left of the view: pinned
    const auto end = g.placePlayhead (1.0f, 2.0f, 100.0f);
    EXPECT_NEAR (end.exact, 2.0 * (right + 100.0), 0.01);
    EXPECT_EQ (g.sampleAtXInView (right), oneHourAt48k);
}

TEST (StripGeometryTest, SampleAndPixelRoundTripOnAnHour)
{
    auto g = wideStrip (oneHourAt48k);
    const double samplesPerPixel = (double)oneHourAt48k / g.waveWidth();
    for (int s : {0, 12345, oneHourAt48k / 3, oneHourAt48k - 1, oneHourAt48k})
    {
        const double x = g.xForSample (s);
        EXPECT_NEAR (g.sampleAtX (x), s, 1.0) << s;
        if (s < oneHourAt48k - 2 * (int)samplesPerPixel)
        {
            EXPECT_NEAR (g.sampleAtX (x + 1.0) - s, samplesPerPixel, 1.0);
        }
    }
}

TEST (StripGeometryTest, HitZonesInTrimAndFadeModes)
{
    auto g = wideStrip (1000, 1016); // one sample per pixel, x = 8 + sample
    g.cropStart = 200;
    g.cropEnd = 800;
    struct Case
    {
        double x;
        bool fade, trim;
        int zone;
    };
    const Case cases[] = {
        {50, false, true, 1},                         // left of the start handle: the start jumps there
        {500, false, true, 0},                        // between the handles: a seek
        {900, false, true, 2},                        // right of the end handle
        {215, false, true, 1},                        // within 10 px of the start
        {803, false, true, 2}, {50, false, false, 0}, // neither mode: nothing to drag
        {212, true, false, 5},                        // fade-in handle at the crop start (fade 0)
        {806, true, false, 6},                        // fade-out handle at the crop end
        {500, true, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ (g.hitZoneAt (c.x, c.fade, c.trim), c.zone) << c.x << " fade " << c.fade;

    g.fadeIn = 100;
    g.fadeOut = 5000; // beyond half the crop: the handle stops at the middle
    EXPECT_DOUBLE_EQ (g.fadeInHandleX(), 308.0);
    EXPECT_DOUBLE_EQ (g.fadeOutHandleX(), 508.0);
    int in = -5, out = 5000;
    g.clampFades (in, out);
    EXPECT_EQ (in, 0);
    EXPECT_EQ (out, 300);

    g.hasContent = false;
    EXPECT_EQ (g.hitZoneAt (50, false, true), 0);
}

TEST (StripGeometryTest, MarkerUnderThePointer)
{
    auto g = wideStrip (1000, 1016);
    const std::vector<int> markers{0, 100, 104, 500};
    EXPECT_EQ (g.markerAt (markers, 8.0), -1);        // the first marker is never picked
    EXPECT_EQ (g.markerAt (markers, 8.0 + 102.0), 2); // equally near: the later one
    EXPECT_EQ (g.markerAt (markers, 8.0 + 99.0), 1);
    EXPECT_EQ (g.markerAt (markers, 8.0 + 506.0), 3); // 6 px away still counts
    EXPECT_EQ (g.markerAt (markers, 8.0 + 507.0), -1);
    EXPECT_EQ (g.markerAt ({0}, 8.0), -1);
}

TEST (StripGeometryTest, PlayheadColumnCoversTheDrawnPlayhead)
{
    auto g = wideStrip (48000, 1216);
    for (float scale : {1.0f, 1.25f, 1.5f, 2.0f, 3.0f})
        for (float offset : {0.0f, 37.0f})
            for (float fraction : {0.0f, 0.3337f, 0.5f, 1.0f})
            {
                const auto p = g.placePlayhead (fraction, scale, offset);
                ASSERT_GE (p.pixel, 0);
                const auto column = g.playheadColumn (p.pixel, scale, offset);
                // The playhead fills device columns floor(p - 1.5) .. + 3 over the wave area.
                const float first = std::floor (p.exact - 1.5f);
                const float left = first / scale - offset, right = (first + 4.0f) / scale - offset;
                EXPECT_LE (column.getX(), left + 1e-4f) << scale << " " << fraction;
                EXPECT_GE (column.getRight(), right - 1e-4f) << scale << " " << fraction;
                EXPECT_LE (column.getY(), g.waveArea().getY());
                EXPECT_GE (column.getBottom(), g.waveArea().getBottom());
                EXPECT_LT (column.getWidth(), 8.0f); // a narrow column, not the strip
            }
    EXPECT_EQ (g.placePlayhead (-1.0f, 1.0f, 0.0f).pixel, -1);
    g.visibleStart = 0;
    g.visibleLength = 1000; // zoomed to the first 1000 samples: a late playhead is off view
    EXPECT_EQ (g.placePlayhead (0.5f, 1.0f, 0.0f).pixel, -1);
}
