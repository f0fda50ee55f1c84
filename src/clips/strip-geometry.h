#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// An area of the strip in its logical pixels: left, top, width and height.
class StripArea
{
public:
    StripArea() = default;
    StripArea (float left, float top, float areaWidth, float areaHeight) noexcept
        : x (left), y (top), width (areaWidth), height (areaHeight)
    {
    }

    float getX() const noexcept { return x; }
    float getY() const noexcept { return y; }
    float getWidth() const noexcept { return width; }
    float getHeight() const noexcept { return height; }
    float getRight() const noexcept { return x + width; }
    float getBottom() const noexcept { return y + height; }
    float getCentreY() const noexcept { return y + height / 2.0f; }

    bool operator== (const StripArea& other) const noexcept
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }

private:
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

// Where the waveform strip puts samples, handles and the playhead. Logical pixels of the
// strip; positions are sample frames of the shown sound. All products of samples and
// pixels are taken in double, so an hour of audio on a wide strip stays inside it.
struct StripGeometry
{
    static constexpr float margin = 8.0f;

    int width = 0, height = 0;
    bool hasContent = false;
    int totalLength = 0;
    int visibleStart = 0, visibleLength = 0; // visibleLength 0: the whole sound is in view
    int cropStart = 0, cropEnd = 0;
    int fadeIn = 0, fadeOut = 0;

    // The wave area: below the caption band when something is shown.
    StripArea waveArea() const;
    float waveWidth() const; // W
    bool isZoomed() const;
    int viewStart() const;  // S
    int viewLength() const; // V

    double xForSample (double sample) const;
    // Not limited to the view: a crop edge may be dragged out of a zoomed view.
    int sampleAtX (double x) const;
    int sampleAtXInView (double x) const;

    // Crop handles, pinned to the area's edges when a zoomed view hides their edge.
    double startHandleX() const;
    double endHandleX() const;
    int fadeHalf() const; // half the crop, integer division
    double fadeInHandleX() const;
    double fadeOutHandleX() const;

    // 0 none, 1 crop start, 2 crop end, 5 fade-in handle, 6 fade-out handle.
    int hitZoneAt (double x, bool fadeMode, bool trimOn) const;
    // The marker within 6 pixels of x (never the first one), -1 for none.
    int markerAt (const std::vector<int>& markers, double x) const;

    // The playhead's device-pixel column and exact device position for a fraction of the
    // whole sound; both -1 when hidden or outside the view.
    struct Playhead
    {
        int pixel = -1;
        float exact = -1.0f;
    };
    Playhead placePlayhead (float fraction, float scale, float xOffsetInWindow) const;
    // The strip-coordinate rectangle that holds the playhead drawn at a device pixel.
    StripArea playheadColumn (int pixel, float scale, float xOffsetInWindow) const;

    // Fades within half the crop.
    void clampFades (int& in, int& out) const;
};

// Views, zoom steps, panning and the zoomed peak list of the strip.
namespace StripZoom
{
struct View
{
    int start = 0, length = 0; // length == total means the whole sound
    bool changed = false;
};

// One zoom step around an anchor sample; the smallest view is the strip's width, at least
// 256 samples. A zoom out that comes within 15% of the whole shows the whole.
View zoomStep (int total, int visibleStart, int visibleLength, int anchor, bool zoomIn, int stripWidth);
View pan (int total, int visibleStart, int visibleLength, int delta);
// Jumps in whole bar steps to keep the sample near the middle of the view.
View follow (int total, int visibleStart, int visibleLength, int sample, int stripWidth);

int barCount (int stripWidth, int length);

// Wheel movements gather until they make whole zoom steps: at most three per event.
int wheelSteps (float& accumulator, float delta);
} // namespace StripZoom
