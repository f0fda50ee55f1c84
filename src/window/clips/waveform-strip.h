#pragma once

#include "app/shared-audio.h"
#include "clips/strip-geometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The strip geometry's areas as JUCE draws and tests them.
inline juce::Rectangle<float> toRectangle (const StripArea& area)
{
    return {area.getX(), area.getY(), area.getWidth(), area.getHeight()};
}

// The wide waveform view of one sound: crop, fades, slice markers and the playhead, with
// seeking, zoom and pan. It owns no clip data: it shows copies of the values and reports
// every change through its callbacks. The static layer (wave, shade, fades, handles) is a
// cached image at the screen's pixel scale; markers and the playhead are drawn over it.
// Message thread.
class WaveformStrip : public juce::Component
{
public:
    WaveformStrip();
    ~WaveformStrip() override;

    std::function<void (bool on)> onTrimToggled;
    std::function<void (int start, int end)> onCropChanged; // during a drag, samples
    std::function<void()> onCropDragEnded;
    std::function<void (bool on)> onLoopToggled; // installed by the owner; never called here
    std::function<void (bool on)> onFadeToggled;
    std::function<void (bool on)> onMonoToggled;
    std::function<void (int fadeIn, int fadeOut)> onFadesChanged; // during a drag, samples
    std::function<void()> onFadeDragEnded;
    std::function<void (int sample)> onSeek;
    std::function<int (const juce::MouseEvent&)> mouseChordOf; // 1 zoom in, 2 zoom out, 3 pan
    std::function<int (const juce::ModifierKeys&, float delta)> wheelZoomsWith;
    std::function<void (int anchorSample, bool zoomIn)> onZoomStep;
    std::function<void (int deltaSamples)> onPan;
    std::function<int()> zoomCursorKind; // 0 none, 1 plus, 2 minus, 3 plain
    std::function<void()> onContextMenu;
    std::function<void (std::vector<int> markers)> onMarkersChanged;

    // Display resources the owner supplies: the playhead and marker colour (read at paint
    // time) and the cursors shown while panning and zooming.
    std::function<juce::Colour()> accentColour;
    juce::MouseCursor grabbingCursor{juce::MouseCursor::DraggingHandCursor};

    void setContent (std::vector<float> peaks, int total, int start, int end, bool loop, const juce::String& caption,
                     bool keepView, bool loopApplies);
    void setAudio (SharedAudioBuffer buffer);
    // Where the columns of a long view are walked, the overview drawn until they come; without one
    // they are walked in the paint.
    void setDetailPool (juce::ThreadPool* pool) noexcept { detailPool = pool; }
    void setFades (int fadeIn, int fadeOut);
    void showLivePeaks (std::vector<float> peaks);
    void clear();
    void setVisibleRange (int start, int length);
    void setZoomPeaks (std::vector<float> peaks);
    void setMarkers (std::vector<int> markers);
    void setPlayheadPosition (float fraction, bool force);
    void setTrimMode (bool on);
    void disableToggles();
    // Takes a crop set from outside without moving the view (the owner clamped it).
    void setCropDirect (int start, int end, const juce::String& caption);

    bool isLoopOn() const { return loopApplies && loopToggle.getToggleState(); }
    // The shown sound has a loop switch (a clip, a pad, the Sampler).
    bool doesLoopApply() const { return loopApplies; }
    juce::ToggleButton& getLoopToggle() { return loopToggle; }
    bool isZoomed() const { return geometry().isZoomed(); }
    int getTotalLength() const { return totalLength; }
    int getVisibleLength() const { return totalLength == 0 ? 1 : geometry().viewLength(); }
    int getVisibleStart() const { return geometry().viewStart(); }
    bool hasShownContent() const { return hasContent; }
    int getCropStart() const { return cropStart; }
    int getCropEnd() const { return cropEnd; }
    int getFadeIn() const { return fadeIn; }
    int getFadeOut() const { return fadeOut; }
    bool isFadeMode() const { return fadeMode; }
    bool isTrimOn() const { return trimOn; }
    bool isDragging() const { return dragState != 0; }
    int getPlayheadPixel() const { return playheadPixel; }
    float getPlayheadExact() const { return playheadX; }
    const std::vector<int>& getMarkers() const { return markers; }
    // The rectangle the last playhead move asked to repaint (empty after a full repaint).
    juce::Rectangle<int> getLastPlayheadRepaint() const { return lastPlayheadRepaint; }
    int getStaticLayerBuilds() const { return staticLayerBuilds; }
    juce::ToggleButton& getFadeToggle() { return fadeToggle; }
    juce::ToggleButton& getMonoToggle() { return monoToggle; }
    juce::ToggleButton& getTrimToggle() { return trimToggle; }

    // Geometry of the current state (logical pixels of the strip).
    StripGeometry geometry() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void renderStaticLayer (juce::Graphics&);
    bool drawWaveDetail (juce::Graphics&, juce::Rectangle<float> area);
    void walkColumnsOnPool (int first, int count, int columns);
    void drawPeaks (juce::Graphics&, juce::Rectangle<float> area);
    void drawFades (juce::Graphics&, juce::Rectangle<float> area);
    void drawTrimHandles (juce::Graphics&, juce::Rectangle<float> area);
    void drawMarkers (juce::Graphics&);
    void drawPlayhead (juce::Graphics&, juce::Rectangle<float> area);
    juce::Colour playheadColour() const;

    void markDirty();
    void dragTo (float x);
    void startZoomCursorHold (bool zoomIn);
    float xOffsetInWindow() const;
    bool inWaveArea (juce::Point<float> p) const;
    void fadeClicked();
    void updateCursor();

    std::vector<int> markers;
    int highlightedMarker = -1;
    std::vector<float> peaks;
    SharedAudioBuffer audio;

    std::vector<float> columnMins, columnMaxes;
    const juce::AudioBuffer<float>* cacheAudio = nullptr;
    int cacheStart = 0, cacheCount = 0, cacheColumns = -1;
    // The columns being walked on the pool.
    struct ColumnsKey
    {
        const juce::AudioBuffer<float>* audio = nullptr;
        int first = 0, count = 0, columns = -1;
        bool operator== (const ColumnsKey& o) const noexcept
        {
            return audio == o.audio && first == o.first && count == o.count && columns == o.columns;
        }
    };
    ColumnsKey columnsComing;
    juce::ThreadPool* detailPool = nullptr;
    // Columns walked on the pool find the strip through this, and nothing once it is gone.
    std::shared_ptr<WaveformStrip*> self = std::make_shared<WaveformStrip*> (this);

    bool hasContent = false;
    int totalLength = 0;
    int visibleStart = 0, visibleLength = 0;
    int cropStart = 0, cropEnd = 0;
    int fadeIn = 0, fadeOut = 0;
    bool fadeMode = false;
    float playheadFraction = -1.0f;
    int playheadPixel = -1;
    float playheadX = -1.0f;

    juce::Image cachedImage;
    float imageScale = 1.0f;
    bool imageDirty = true;
    int staticLayerBuilds = 0;
    juce::Rectangle<int> lastPlayheadRepaint;

    int dragState = 0; // 0 none, 1 crop start, 2 crop end, 3 seek, 4 pan, 5 fade in, 6 fade out, 7 marker
    bool dragMoved = false;
    float panLastX = 0.0f;
    float wheelAccumulator = 0.0f;
    int zoomCursorDirection = 0;
    double zoomCursorTime = 0.0;

    juce::String caption;
    juce::ToggleButton fadeToggle{"Fade"}, loopToggle{"Loop"}, monoToggle{"Mono"}, trimToggle{"Trim"};
    bool loopApplies = false;
    bool trimOn = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformStrip)
    JUCE_DECLARE_NON_COPYABLE (WaveformStrip)
};

// The magnifier cursors of the strip: plus (direction > 0), minus (< 0) or plain (0).
juce::MouseCursor waveZoomCursor (int direction);
// The cursor's picture, 48 x 48 for a scale of 2: a lens with a handle, "+" for zoom in
// (direction > 0), "-" for zoom out (< 0), bare for 0.
juce::Image waveZoomCursorImage (int direction);
