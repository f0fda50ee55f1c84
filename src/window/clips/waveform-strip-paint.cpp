/*
 * Paints the strip in two layers: a bitmap with the frame, caption, wave, crop shade and handles,
 * rebuilt when it is dirty or when size or scale changes, and the markers and playhead drawn over
 * it at each paint. The wave comes from the samples when they fit the content, otherwise from the
 * coarse peaks. A long walk over the samples runs on the pool; its result returns to the message
 * thread, fills the column cache and marks the bitmap dirty, so the next paint draws it.
 */
#include "window/clips/wave-outline.h"
#include "window/clips/waveform-strip.h"

#include "app/pool-job.h"

#include <cmath>
#include <limits>
#include <tuple>

namespace
{
const juce::Colour background{0xff000000};
const juce::Colour frameColour{0xff22282a};
const juce::Colour captionColour{0xff9197a1};
const juce::Colour peakColour{0xffe7e9ea};
const juce::Colour centreColour{0xff2a2e32};
const juce::Colour detailColour{0xffc9ced3};
const juce::Colour shadeColour{0xaa000000};
const juce::Colour handleColour{0x73e7e9ea};
const juce::Colour fadeFillColour{0x59e7e9ea};
const juce::Colour rampColour{0xffe7e9ea};
const juce::Colour defaultAccent{0xffff783e};

// Needs at least one channel, because the sum is divided by the count; drawWaveDetail checks this
// before it gets here.
float monoAt (const juce::AudioBuffer<float>& audio, int index)
{
    const int channels = audio.getNumChannels();
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
        sum += audio.getSample (c, index);
    return sum / (float)channels;
}

// The lowest and highest values of the mono mix (the channels' sum over their count, as monoAt
// makes it) from `from` to `to`, summed a block at a time with the vector operations: a column of
// a long sound holds tens of thousands of samples.
juce::Range<float> monoRange (const juce::AudioBuffer<float>& audio, juce::int64 from, juce::int64 to,
                              std::vector<float>& mix)
{
    const int channels = audio.getNumChannels();
    // Inverted extremes, so the first block replaces both. The range must not be empty, or these
    // would be the result; walkColumns tests to > from for that reason.
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (auto at = from; at < to;)
    {
        // The block is as long as `mix`, which therefore must not be empty, or `at` would stand
        // still.
        const int n = (int)std::min<juce::int64> (to - at, (juce::int64)mix.size());
        const float* values = audio.getReadPointer (0, (int)at);
        // A single channel is read in place; the scratch buffer is needed only to add channels up.
        if (channels > 1)
        {
            juce::FloatVectorOperations::copy (mix.data(), values, n);
            for (int c = 1; c < channels; ++c)
                juce::FloatVectorOperations::add (mix.data(), audio.getReadPointer (c, (int)at), n);
            values = mix.data();
        }
        const auto range = juce::FloatVectorOperations::findMinAndMax (values, n);
        lo = std::min (lo, range.getStart());
        hi = std::max (hi, range.getEnd());
        at += n;
    }
    // Dividing by the count keeps the order of values, so the sum's ends divided are the mix's ends.
    return {lo / (float)channels, hi / (float)channels};
}

// The frames a paint walks itself: a few milliseconds' work at most.
constexpr int columnsWalkedInPaint = 1 << 20;

// The lowest and highest value of each column's frames, `count` frames from `first` spread over
// the columns; a column reaches one frame into the next so neighbours join.
void walkColumns (const juce::AudioBuffer<float>& audio, int first, int count, int columns, int totalLength,
                  std::vector<float>& mins, std::vector<float>& maxes)
{
    mins.assign ((size_t)columns, 0.0f);
    maxes.assign ((size_t)columns, 0.0f);
    // A sound held in a file is let go of behind the walk, so a long view never holds it whole.
    juce::int64 letGoUpTo = first;
    std::vector<float> mix (4096);
    for (int i = 0; i < columns; ++i)
    {
        // The product is made in 64 bits, since 30,000,000 frames times column 1000 is far beyond
        // an int. With first 0, count 10 and 4 columns, column 1 has from = 2, next = 5 and to =
        // 6: it reads frames 2 to 5, and column 2 starts at 5 again.
        const juce::int64 from = first + (juce::int64)count * i / columns;
        const juce::int64 next = first + (juce::int64)count * (i + 1) / columns;
        // from + 1 gives a column at least one frame when there are more columns than frames, and
        // the limit keeps the extra joining frame inside the sound.
        const juce::int64 to = std::min (std::max (from + 1, next) + 1, (juce::int64)totalLength);
        float lo = 0.0f, hi = 0.0f;
        if (to > from)
        {
            const auto range = monoRange (audio, from, to, mix);
            lo = juce::jlimit (-1.0f, 1.0f, range.getStart());
            hi = juce::jlimit (-1.0f, 1.0f, range.getEnd());
        }
        mins[(size_t)i] = lo;
        maxes[(size_t)i] = hi;
        // Letting go in batches of at least 262,144 frames keeps these calls few; the last column
        // hands over whatever remains.
        if (to - letGoUpTo >= (1 << 18) || i == columns - 1)
        {
            letGoOfFramesBehind (audio, letGoUpTo, to);
            letGoUpTo = to;
        }
    }
}

// Each value moves toward the average of itself and its neighbours by the amount.
std::vector<float> smoothed (const std::vector<float>& values, float amount)
{
    std::vector<float> out (values);
    const size_t n = values.size();
    for (size_t i = 0; i < n; ++i)
    {
        const float v = values[i];
        const float l = i > 0 ? values[i - 1] : values[0];
        const float r = i + 1 < n ? values[i + 1] : values[n - 1];
        // A 1-2-1 average blended in by the amount: 0, 4, 0 at amount 0.5 gives 3 in the middle,
        // as the average there is 2. An end value stands in for its missing neighbour. Results go
        // to `out`, so a smoothed value does not feed into the next one.
        out[i] = v + amount * ((2.0f * v + l + r) / 4.0f - v);
    }
    return out;
}

// The three cursors are made once, on first use, and JUCE deletes them at shutdown. The destructor
// clears the instance pointer so it does not dangle. The singleton is the single-threaded kind, so
// cursors must be asked for on the message thread.
struct StripZoomCursors : public juce::DeletedAtShutdown
{
    ~StripZoomCursors() override { clearSingletonInstance(); }

    const juce::MouseCursor plus{juce::ScaledImage (waveZoomCursorImage (1), 2.0), {10, 10}};
    const juce::MouseCursor minus{juce::ScaledImage (waveZoomCursorImage (-1), 2.0), {10, 10}};
    const juce::MouseCursor plain{juce::ScaledImage (waveZoomCursorImage (0), 2.0), {10, 10}};

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (StripZoomCursors)
};

JUCE_IMPLEMENT_SINGLETON (StripZoomCursors)
} // namespace

juce::Image waveZoomCursorImage (int direction)
{
    // Drawn at twice the size in a 24 x 24 space; the hot spot is the lens centre (10, 10).
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    juce::Path ring, handle, bars;
    ring.addEllipse (3.5f, 3.5f, 13.0f, 13.0f);
    handle.startNewSubPath (14.8f, 14.8f);
    handle.lineTo (20.5f, 20.5f);
    // Both signs share the horizontal bar and a positive direction adds the vertical one, so 1
    // gives a plus, -1 a minus and 0 an empty lens.
    if (direction != 0)
    {
        bars.startNewSubPath (6.8f, 10.0f);
        bars.lineTo (13.2f, 10.0f);
    }
    if (direction > 0)
    {
        bars.startNewSubPath (10.0f, 6.8f);
        bars.lineTo (10.0f, 13.2f);
    }
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)140));
    g.fillPath (ring);
    const auto stroke = [&g] (const juce::Path& path, float width)
    { g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)); };
    // Black goes first and wider, which leaves a dark rim of (4.2 - 2.0) / 2 = 1.1 units around
    // the white lines and keeps the cursor visible on light and dark ground. All black strokes
    // come before the white ones, so no rim cuts across a white line where the parts meet.
    for (const auto& [colour, ringWidth, handleWidth] :
         {std::tuple{juce::Colours::black, 4.2f, 5.2f}, std::tuple{juce::Colours::white, 2.0f, 3.0f}})
    {
        g.setColour (colour);
        stroke (ring, ringWidth);
        stroke (handle, handleWidth);
        stroke (bars, ringWidth);
    }
    return image;
}

juce::MouseCursor waveZoomCursor (int direction)
{
    auto* cursors = StripZoomCursors::getInstance();
    return direction > 0 ? cursors->plus : (direction < 0 ? cursors->minus : cursors->plain);
}

// Asked anew at each paint. The accent is used by the markers and the playhead, which are not in
// the bitmap, so a new colour needs a repaint but no rebuild.
juce::Colour WaveformStrip::playheadColour() const
{
    return accentColour ? accentColour() : defaultAccent;
}

void WaveformStrip::paint (juce::Graphics& g)
{
    // The bitmap is measured in physical pixels: a strip 401 wide at scale 1.5 gets ceil (601.5) =
    // 602. The lower limit of 1 keeps the image valid when the strip has no size yet.
    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    const int iw = std::max ((int)std::ceil ((float)getWidth() * scale), 1);
    const int ih = std::max ((int)std::ceil ((float)getHeight() * scale), 1);

    if (imageDirty || !cachedImage.isValid() || cachedImage.getWidth() != iw || cachedImage.getHeight() != ih ||
        std::abs (imageScale - scale) > 0.01f)
    {
        cachedImage = juce::Image (juce::Image::ARGB, iw, ih, true, juce::SoftwareImageType());
        // Must be set before renderStaticLayer, because drawWaveDetail takes its column count and
        // line widths from it.
        imageScale = scale;
        {
            juce::Graphics layer (cachedImage);
            layer.addTransform (juce::AffineTransform::scale (scale));
            renderStaticLayer (layer);
        }
        // Clearing the flag after the drawing loses no request from the pool: its results arrive
        // as messages, which cannot run in the middle of this paint.
        imageDirty = false;
        ++staticLayerBuilds;
        // This paint may be clipped to the few pixels around the playhead. The rest of the screen
        // would then keep the old picture, so a whole repaint is asked for; it does not repeat, as
        // the next paint finds the bitmap clean.
        if (!g.getClipBounds().contains (getLocalBounds()))
            repaint();
    }

    g.drawImageTransformed (cachedImage, juce::AffineTransform::scale (1.0f / imageScale));
    drawMarkers (g);
    drawPlayhead (g, toRectangle (geometry().waveArea()));
}

void WaveformStrip::renderStaticLayer (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (background);
    g.setColour (frameColour);
    g.drawRect (getLocalBounds().toFloat(), 1.0f);

    if (hasContent)
    {
        // The caption stops 8 px before the mono box. `left` follows c down, so the width does not
        // go below zero: a box at x = 4 gives c = -4, left = -4 and width 0.
        const int c = w < 17 ? 8 : std::min (monoToggle.getX() - 8, w - 8);
        const int left = std::min (8, c);
        g.setColour (captionColour);
        g.setFont (juce::Font (13.0f));
        g.drawText (caption, juce::Rectangle<int> (left, 4, c - left, h < 9 ? 0 : std::min (h - 8, 22)),
                    juce::Justification::centredLeft, true);
    }

    const auto area = toRectangle (geometry().waveArea());
    // False means that the samples cannot be used or are still being walked on the pool. The peaks
    // take their place, and with no peaks a flat centre line.
    if (!drawWaveDetail (g, area))
    {
        if (!peaks.empty())
            drawPeaks (g, area);
        else
        {
            g.setColour (centreColour);
            g.fillRect (area.getX(), std::floor (area.getY() + area.getHeight() / 2.0f), area.getWidth(), 1.0f);
        }
    }

    // Live peaks have no content behind them and stop here, without crop shade or handles.
    if (!hasContent || totalLength < 1)
        return;

    const auto geo = geometry();
    // A crop edge outside the view lands on the border of the area. A start left of the view then
    // gives a shade of zero width, and a start right of it shades the whole area.
    const auto clampX = [&area] (double x) { return juce::jlimit (area.getX(), area.getRight(), (float)x); };
    const float startX = clampX (geo.xForSample (cropStart));
    const float endX = clampX (geo.xForSample (cropEnd));
    g.setColour (shadeColour);
    g.fillRect (area.getX(), area.getY(), startX - area.getX(), area.getHeight());
    g.fillRect (endX, area.getY(), area.getRight() - endX, area.getHeight());

    if (fadeMode)
        drawFades (g, area);
    else if (trimOn)
        drawTrimHandles (g, area);
}

void WaveformStrip::drawPeaks (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto n = (int)peaks.size();
    const float centre = area.getY() + area.getHeight() / 2.0f;
    const float W = area.getWidth();
    // Rounds the right end up to a whole pixel: a width of 300.5 becomes ceil (308.5) - 8 = 301.
    const float wi = std::max (std::ceil (W + 8.0f) - 8.0f, 1.0f);
    // Half the height of a peak's bar. In an area 100 high a peak of 1 gives 46, and silence still
    // gives 0.5, so a line one pixel thick remains.
    const auto half = [&area] (float p) { return std::max (area.getHeight() * p * 0.92f, 1.0f) / 2.0f; };
    g.setColour (peakColour);

    // Unzoomed, the peaks form one closed staircase, along the tops and back along the bottoms.
    // Filling it in one go leaves no seams between neighbours.
    if (!geometry().isZoomed())
    {
        juce::Path outline;
        for (int k = 0; k < n; ++k)
        {
            const float y = centre - half (peaks[(size_t)k]);
            const float x0 = 8.0f + (float)k * wi / (float)n, x1 = 8.0f + (float)(k + 1) * wi / (float)n;
            if (k == 0)
                outline.startNewSubPath (x0, y);
            else
                outline.lineTo (x0, y);
            outline.lineTo (x1, y);
        }
        for (int k = n - 1; k >= 0; --k)
        {
            const float y = centre + half (peaks[(size_t)k]);
            outline.lineTo (8.0f + (float)(k + 1) * wi / (float)n, y);
            outline.lineTo (8.0f + (float)k * wi / (float)n, y);
        }
        outline.closeSubPath();
        g.fillPath (outline);
        return;
    }

    for (int k = 0; k < n; ++k)
    {
        // Zoomed bars start and end on whole pixels. With 40 peaks over 300 px, bar 1 goes from
        // floor (7.5) = 7 to 15, and its width of 8 becomes 7 to leave a gap. Bars of one or two
        // pixels get no gap, and one that rounds to nothing is widened to a pixel.
        const float left = 8.0f + std::floor ((float)k * wi / (float)n);
        const float right = 8.0f + std::floor ((float)(k + 1) * wi / (float)n);
        float width = std::max (right - left, 1.0f);
        if (width > 2.0f)
            width -= 1.0f;
        const float hp = half (peaks[(size_t)k]);
        g.fillRect (left, std::floor (centre - hp), width, std::max (std::ceil (2.0f * hp), 1.0f));
    }
}

// Returns true once the wave is drawn and false when the caller must fall back to the peaks. The
// buffer must have exactly totalLength frames, because view positions are used as indexes into it.
bool WaveformStrip::drawWaveDetail (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (!hasContent || audio == nullptr || totalLength <= 1 || totalLength != audio->getNumSamples() ||
        audio->getNumChannels() < 1 || area.getWidth() < 2.0f || area.getHeight() < 2.0f)
        return false;

    const auto geo = geometry();
    const float W = area.getWidth();
    // One column for each physical pixel, so the outline is as fine as the screen can show.
    const int columns = std::max ((int)std::floor (imageScale * W), 1);
    const int first = juce::jlimit (0, totalLength - 1, visibleStart);
    const int count = std::max (std::min (totalLength - first, geo.viewLength()), 1);
    const float cy = area.getY() + area.getHeight() / 2.0f;
    const float amplitude = area.getHeight() / 2.0f * 0.94f;
    const float devicePixel = 1.0f / imageScale;

    g.setColour (centreColour);
    g.fillRect (area.getX(), cy - devicePixel / 2.0f, W, devicePixel);

    // Above two frames per column each column shows a range of values; otherwise the frames are
    // joined by a line. With 800 columns the ranges begin at 1601 frames.
    if ((juce::int64)columns * 2 < count)
    {
        // The cache is good for exactly one buffer, view and width. `columns` is at least 1, so
        // the -1 that setAudio and setContent store in cacheColumns forces a new walk.
        if (cacheAudio != audio.get() || cacheStart != first || cacheCount != count || cacheColumns != columns)
        {
            // A long view's walk holds the window for tens of milliseconds (a whole 10-minute
            // sound, 40 ms): it goes to the pool, and the overview shows until it comes.
            if (detailPool != nullptr && count > columnsWalkedInPaint)
            {
                walkColumnsOnPool (first, count, columns);
                return false;
            }
            walkColumns (*audio, first, count, columns, totalLength, columnMins, columnMaxes);
            cacheAudio = audio.get();
            cacheStart = first;
            cacheCount = count;
            cacheColumns = columns;
        }

        // Smoothing grows with the frames per column: none at 2, 0.2 at 8 (log2 is 3, and (3 - 1)
        // / 5 * 0.5 = 0.2), and 0.5 from 64 upward.
        const float amount =
            juce::jlimit (0.0f, 1.0f, (float)((std::log2 ((double)count / columns) - 1.0) / 5.0)) * 0.5f;
        const auto mins = smoothed (columnMins, amount);
        const auto maxes = smoothed (columnMaxes, amount);

        WaveOutlineInput in;
        in.x0 = area.getX();
        in.columnWidth = devicePixel;
        in.centre = cy;
        in.scale = amplitude;
        // These point into the local vectors, so `in` is of use only while they live.
        in.hi = maxes.data();
        in.lo = mins.data();
        in.columns = columns;
        in.minHalfThickness = 0.5f * devicePixel;
        g.setColour (detailColour);
        g.fillPath (waveOutlinePath (in));
        const juce::PathStrokeType stroke (devicePixel, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        // The edges are stroked one by one instead of the closed outline, which would add an
        // upright line at each end of the view.
        g.strokePath (waveTopEdgePath (in), stroke);
        g.strokePath (waveBottomEdgePath (in), stroke);
        return true;
    }

    juce::Path line;
    std::vector<juce::Point<float>> dots;
    // Dots appear once frames lie at least 6 px apart: 100 frames over 600 px have them, 101 do
    // not.
    const bool withDots = W / (float)count >= 6.0f;
    // One frame beyond the view is included, so the line reaches the right border: at i = count, x
    // is the area's left plus W. The second test ends it at the sound's last frame.
    for (int i = 0; i <= count && first + i < totalLength; ++i)
    {
        const float x = area.getX() + (float)i * W / (float)count;
        const float y = cy - amplitude * juce::jlimit (-1.0f, 1.0f, monoAt (*audio, first + i));
        if (i == 0)
            line.startNewSubPath (x, y);
        else
            line.lineTo (x, y);
        if (withDots)
            dots.push_back ({x, y});
    }
    g.setColour (detailColour);
    g.strokePath (line, juce::PathStrokeType (1.25f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    for (auto d : dots)
        g.fillEllipse (d.x - 2.0f, d.y - 2.0f, 4.0f, 4.0f);
    return true;
}

void WaveformStrip::walkColumnsOnPool (int first, int count, int columns)
{
    const ColumnsKey key{audio.get(), first, count, columns};
    // Repeated paints of the same view do not queue the same walk twice. A different view replaces
    // the key, and the older result is then dropped when it arrives.
    if (columnsComing == key)
        return;
    columnsComing = key;
    // The strip may be gone before the job ends, so the job holds a weak pointer instead of
    // `this`. It also carries its own handle to the buffer and its own length, so a later setAudio
    // does not change what it walks.
    const std::weak_ptr<WaveformStrip*> weak = self;
    addPoolJob (*detailPool,
                [weak, sound = audio, key, total = totalLength]
                {
                    auto mins = std::make_shared<std::vector<float>>();
                    auto maxes = std::make_shared<std::vector<float>>();
                    walkColumns (*sound, key.first, key.count, key.columns, total, *mins, *maxes);
                    // The vectors are handed over on the message thread, where paint also reads
                    // the cache, so the members need no lock.
                    juce::MessageManager::callAsync (
                        [weak, key, mins, maxes]
                        {
                            const auto alive = weak.lock();
                            if (alive == nullptr)
                                return;
                            auto& strip = **alive;
                            if (!(strip.columnsComing == key))
                                return;
                            // Cleared before the buffer is compared, so that a dropped result does
                            // not block a later request for the same view.
                            strip.columnsComing = {};
                            if (strip.audio.get() != key.audio)
                                return;
                            strip.columnMins = std::move (*mins);
                            strip.columnMaxes = std::move (*maxes);
                            strip.cacheAudio = key.audio;
                            strip.cacheStart = key.first;
                            strip.cacheCount = key.count;
                            strip.cacheColumns = key.columns;
                            // The rebuild finds its key in the cache and draws the columns without
                            // another walk.
                            strip.imageDirty = true;
                            strip.repaint();
                        });
                });
}

void WaveformStrip::drawFades (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto geo = geometry();
    const int half = geo.fadeHalf();
    const auto clampX = [&area] (double x) { return juce::jlimit (area.getX(), area.getRight(), (float)x); };
    const float f = clampX (geo.xForSample (cropStart));
    // The sum is made in double and cannot overflow an int. The cap at fadeHalf() applies to the
    // drawing even if fadeIn itself is larger.
    const float b = clampX (geo.xForSample ((double)cropStart + std::min (half, fadeIn)));
    const float hx = clampX (geo.xForSample (cropEnd));
    const float d = clampX (geo.xForSample ((double)cropEnd - std::min (half, fadeOut)));
    const float top = area.getY(), bottom = area.getBottom();

    // Each ramp rises from silence at the crop edge a to full level at e, as the gain does; the
    // shade above it is what the fade takes away.
    for (auto [a, e] : {std::pair{f, b}, std::pair{hx, d}})
    {
        // A ramp under one pixel is left out, but the upright lines below are still drawn, so a
        // fade of zero shows a line at the crop edge.
        if (std::abs (e - a) < 1.0f)
            continue;
        juce::Path triangle;
        triangle.addTriangle (a, top, a, bottom, e, top);
        g.setColour (fadeFillColour);
        g.fillPath (triangle);
        g.setColour (rampColour);
        g.drawLine (a, bottom, e, top, 1.5f);
    }
    g.setColour (rampColour);
    g.fillRect (b, top, 1.0f, area.getHeight());
    g.fillRect (d, top, 1.0f, area.getHeight());
}

void WaveformStrip::drawTrimHandles (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto geo = geometry();
    const float top = area.getY();
    g.setColour (handleColour);
    for (int which = 0; which < 2; ++which)
    {
        const float x = (float)(which == 0 ? geo.startHandleX() : geo.endHandleX());
        // An edge outside the view is skipped and not clamped, as a handle at the border would
        // suggest that the crop ends there. Half a pixel of slack keeps an edge that lies right on
        // the border.
        if (x < area.getX() - 0.5f || x > area.getRight() + 0.5f)
            continue;
        const float c = std::floor (x);
        g.fillRect (c, top, 1.0f, area.getHeight());
        juce::Path triangle;
        // The flags point into the part that is kept: the start's runs right from c to c + 6, the
        // end's runs left from c + 1 to c - 5.
        if (which == 0)
            triangle.addTriangle (c, top, c + 6.0f, top, c, top + 6.0f);
        else
            triangle.addTriangle (c + 1.0f, top, c - 5.0f, top, c + 1.0f, top + 6.0f);
        g.fillPath (triangle);
    }
}

// Drawn outside the bitmap, so dragging a marker costs a repaint but no new walk over the wave.
void WaveformStrip::drawMarkers (juce::Graphics& g)
{
    if (!hasContent || markers.empty())
        return;
    const auto geo = geometry();
    const auto area = toRectangle (geo.waveArea());
    const auto accent = playheadColour();
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    for (size_t i = 0; i < markers.size(); ++i)
    {
        const float x = (float)geo.xForSample (markers[i]);
        if (x < 7.0f || x > geo.waveWidth() + 9.0f)
            continue;
        g.setColour (accent.withAlpha ((juce::uint8) ((int)i == highlightedMarker ? 0xff : 0xcc)));
        g.fillRect (x - 0.75f, area.getY(), 1.5f, area.getHeight());
        const juce::Rectangle<float> box (x, area.getY(), 18.0f, 14.0f);
        g.fillRect (box);
        g.setColour (juce::Colours::black);
        // The number is the place in the list plus one, so removing a marker renumbers those after
        // it.
        g.drawText (juce::String ((int)i + 1), box, juce::Justification::centred, false);
    }
}

void WaveformStrip::drawPlayhead (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (playheadPixel < 0)
        return;
    const float scale = std::max (imageScale, 1.0f);
    const float offset = xOffsetInWindow();
    const float p = playheadX;
    const auto accent = playheadColour();
    const float top = std::floor (area.getY() * scale) / scale;
    const float bottom = std::ceil (area.getBottom() * scale) / scale;
    // playheadX counts physical pixels from the window's left edge. Four columns from here cover
    // all that the line can touch.
    const int firstColumn = (int)std::floor (p - 1.5f);
    for (int i = firstColumn; i <= firstColumn + 3; ++i)
    {
        // Brightness falls with the distance from a column's centre to p, so the line glides
        // between pixels. At p = 10 columns 9 and 10 get 0.86 and columns 8 and 11 get 0.08; at p
        // = 10.5 column 10 gets 1 and its neighbours 0.47.
        const float factor = std::min (1.0f, (1.0f - std::abs ((float)i + 0.5f - p) / 1.6f) * 1.25f);
        if (factor <= 0.01f)
            continue;
        const int alpha = std::min (255, (int)std::round ((float)accent.getAlpha() * factor));
        g.setColour (accent.withAlpha ((juce::uint8)alpha));
        // Turns a physical window column back into the strip's own coordinates, the reverse of the
        // scale and offset used in setPlayheadPosition.
        g.fillRect ((float)i / scale - offset, top, 1.0f / scale, bottom - top);
    }
}
