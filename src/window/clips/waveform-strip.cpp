/*
 * Keeps the strip's state and turns mouse input into changes of crop, fades, markers and seek
 * position. mouseDown chooses a dragState, dragTo acts on it at each move, and mouseUp puts it
 * back to 0: 1 and 2 are the crop edges, 3 seeks, 4 pans, 5 and 6 are the fades, 7 is a marker.
 * Results leave through optional callbacks. Zooming and panning are merely requested that way; the
 * view itself changes in setVisibleRange or when content is set or cleared. Setters that affect
 * the cached bitmap mark it dirty.
 */
#include "window/clips/waveform-strip.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double zoomCursorHoldMs = 900.0;

bool anyModifier (const juce::ModifierKeys& m)
{
    return m.isShiftDown() || m.isCtrlDown() || m.isAltDown() || m.isCommandDown();
}

// JUCE normally asks for the cursor when the mouse moves, so a change under a resting mouse needs
// this push.
void updateDesktopCursor()
{
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}
} // namespace

WaveformStrip::WaveformStrip()
{
    setOpaque (true);
    setWantsKeyboardFocus (false);

    fadeToggle.setTooltip ("Check to drag the fade in and fade out. Trim drags the start and end.");
    monoToggle.setTooltip ("Check to play and export this clip in mono. Uncheck for stereo.");
    trimToggle.setTooltip (
        "Check to drag the edges to change where the clip starts and ends. Uncheck to keep them still.");
    trimToggle.setToggleState (true, juce::dontSendNotification);

    for (auto* box : {&fadeToggle, &monoToggle, &trimToggle})
    {
        box->setWantsKeyboardFocus (false);
        box->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*box);
    }
    // Added without being shown; setContent keeps the loop state in it and compares against it.
    addChildComponent (loopToggle);

    fadeToggle.onClick = [this] { fadeClicked(); };
    monoToggle.onClick = [this]
    {
        if (onMonoToggled)
            onMonoToggled (monoToggle.getToggleState());
    };
    // The click is only reported. trimOn changes when setTrimMode is called, which also puts the
    // box in step.
    trimToggle.onClick = [this]
    {
        if (onTrimToggled)
            onTrimToggled (trimToggle.getToggleState());
    };

    disableToggles();
}

WaveformStrip::~WaveformStrip() = default;

// A snapshot by value: one taken before a change keeps the old numbers, so each event takes its
// own.
StripGeometry WaveformStrip::geometry() const
{
    StripGeometry g;
    g.width = getWidth();
    g.height = getHeight();
    g.hasContent = hasContent;
    g.totalLength = totalLength;
    g.visibleStart = visibleStart;
    g.visibleLength = visibleLength;
    g.cropStart = cropStart;
    g.cropEnd = cropEnd;
    g.fadeIn = fadeIn;
    g.fadeOut = fadeOut;
    return g;
}

void WaveformStrip::markDirty()
{
    imageDirty = true;
    repaint();
}

void WaveformStrip::fadeClicked()
{
    fadeMode = fadeToggle.getToggleState();
    // Fade and trim exclude each other. The trim box is changed without notification, so its
    // onClick does not run, and onTrimToggled is called directly, before onFadeToggled.
    if (fadeMode && trimOn)
    {
        trimOn = false;
        trimToggle.setToggleState (false, juce::dontSendNotification);
        if (onTrimToggled)
            onTrimToggled (false);
    }
    markDirty();
    if (onFadeToggled)
        onFadeToggled (fadeMode);
}

void WaveformStrip::setContent (std::vector<float> newPeaks, int total, int start, int end, bool loop,
                                const juce::String& newCaption, bool keepView, bool newLoopApplies)
{
    // Markers are dropped on each call, even when the early return below leaves everything else as
    // it was.
    if (!markers.empty())
    {
        markers.clear();
        highlightedMarker = -1;
        repaint();
    }

    const int total1 = std::max (total, 1);
    const int start1 = start < 0 ? 0 : juce::jlimit (0, std::max (total - 1, 0), start);
    // The crop keeps at least one frame: total 100, start 150 and end 20 give 99 to 100, and a
    // total of 0 gives 0 to 1.
    const int end1 = juce::jlimit (start1 + 1, std::max (total1, start1 + 1), end);

    const bool lengthKept = total == totalLength;
    // A refresh with identical data ends here, which saves the bitmap and the walked columns. The
    // loop state counts only when it applies.
    if (keepView)
    {
        const bool loopShown = !newLoopApplies || loopToggle.getToggleState() == loop;
        if (hasContent && lengthKept && cropStart == start1 && cropEnd == end1 && caption == newCaption &&
            loopApplies == newLoopApplies && loopShown && peaks == newPeaks)
            return;
    }
    // The zoom survives only for a sound of the same length, since its positions would mean
    // something else in another. A visibleLength of 0 stands for the whole sound.
    if (keepView && lengthKept)
    {
        if (visibleLength != 0)
        {
            visibleLength = std::min (visibleLength, total);
            visibleStart = juce::jlimit (0, std::max (total - visibleLength, 0), visibleStart);
        }
    }
    else
    {
        visibleStart = 0;
        visibleLength = 0;
    }

    peaks = std::move (newPeaks);
    cacheColumns = -1;
    hasContent = true;
    totalLength = total1;
    cropStart = start1;
    cropEnd = end1;
    caption = newCaption;

    for (auto* box : {&fadeToggle, &monoToggle, &trimToggle})
    {
        box->setVisible (true);
        box->setEnabled (true);
    }
    loopApplies = newLoopApplies;
    if (loopApplies)
        loopToggle.setToggleState (loop, juce::dontSendNotification);

    markDirty();
    // getMouseCursor depends on hasContent, so the cursor may differ now although the mouse has
    // not moved.
    updateDesktopCursor();
}

void WaveformStrip::setAudio (SharedAudioBuffer buffer)
{
    if (buffer == audio)
        return;
    audio = std::move (buffer);
    cacheColumns = -1;
    // No repaint is asked for here, so the new samples show with the next paint, such as the one
    // that setContent requests.
    imageDirty = true;
}

void WaveformStrip::setFades (int newIn, int newOut)
{
    // Each fade may take half the crop, so the two cannot overlap: 1001 frames allow 500 each. The
    // limit comes from the current crop, which must therefore be set first. Comparing after the
    // limit spares a rebuild when an oversized value is repeated.
    const int half = std::max (cropEnd - cropStart, 0) / 2;
    newIn = juce::jlimit (0, half, newIn);
    newOut = juce::jlimit (0, half, newOut);
    if (newIn == fadeIn && newOut == fadeOut)
        return;
    fadeIn = newIn;
    fadeOut = newOut;
    markDirty();
}

void WaveformStrip::showLivePeaks (std::vector<float> newPeaks)
{
    peaks = std::move (newPeaks);
    // Without samples drawWaveDetail refuses and the peaks are drawn instead.
    audio = nullptr;
    cacheColumns = -1;
    hasContent = false;
    // Ends a drag in progress quietly: mouseUp returns at 0, so no end callback follows. clear
    // does the same.
    dragState = 0;
    playheadFraction = -1.0f;
    playheadPixel = -1;
    playheadX = -1.0f;
    disableToggles();
    markDirty();
    updateDesktopCursor();
}

void WaveformStrip::clear()
{
    peaks.clear();
    markers.clear();
    audio = nullptr;
    cacheColumns = -1;
    hasContent = false;
    totalLength = 0;
    visibleLength = 0;
    cropEnd = 0;
    caption = {};
    playheadFraction = -1.0f;
    playheadPixel = -1;
    playheadX = -1.0f;
    dragState = 0;
    disableToggles();
    markDirty();
}

// A length that covers the whole sound, or more, is stored as 0 and 0, meaning no zoom. Otherwise
// the view is pushed back inside: with 1000 frames, start 900 and length 300 show 700 to 1000.
void WaveformStrip::setVisibleRange (int start, int length)
{
    if (totalLength > 0 && length < totalLength)
    {
        visibleLength = juce::jlimit (1, std::max (totalLength - 1, 1), length);
        visibleStart = juce::jlimit (0, totalLength - visibleLength, start);
    }
    else
    {
        visibleStart = 0;
        visibleLength = 0;
    }
    markDirty();
}

void WaveformStrip::setZoomPeaks (std::vector<float> newPeaks)
{
    peaks = std::move (newPeaks);
    cacheColumns = -1;
    markDirty();
}

// The list must be in ascending order, as dragging takes the neighbours for limits and
// mouseDoubleClick searches it. Nobody is notified here; the mouse handlers call onMarkersChanged
// themselves.
void WaveformStrip::setMarkers (std::vector<int> newMarkers)
{
    if (newMarkers == markers)
        return;
    markers = std::move (newMarkers);
    highlightedMarker = -1;
    repaint();
}

// The playhead is placed on the window's pixel grid, not the strip's, so both its placing and its
// drawing need this offset. It is 0 when the strip is itself the top level.
float WaveformStrip::xOffsetInWindow() const
{
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        return top->getLocalPoint (this, juce::Point<float>()).x;
    return 0.0f;
}

void WaveformStrip::setPlayheadPosition (float fraction, bool force)
{
    playheadFraction = fraction < 0.0f ? -1.0f : juce::jlimit (0.0f, 1.0f, fraction);
    const float scale = std::max (imageScale, 1.0f);
    const float offset = xOffsetInWindow();
    const auto g = geometry();
    const auto placed = g.placePlayhead (playheadFraction, scale, offset);
    // A move under 0.05 physical pixels within the same column would hardly be seen, so it costs
    // no repaint.
    if (!force && placed.pixel == playheadPixel && std::abs (placed.exact - playheadX) < 0.05f)
        return;

    const int oldPixel = playheadPixel;
    playheadPixel = placed.pixel;
    playheadX = placed.exact;
    // With no old or no new column there is nothing to join, and a dirty bitmap must be redrawn
    // whole in any case.
    if (force || oldPixel < 0 || placed.pixel < 0 || imageDirty)
    {
        lastPlayheadRepaint = {};
        repaint();
        return;
    }
    // Both columns are needed: the old one to wipe the line away, the new one to draw it. Rounding
    // outward to whole pixels leaves no trace at the sides.
    const auto area = toRectangle (g.playheadColumn (oldPixel, scale, offset))
                          .getUnion (toRectangle (g.playheadColumn (placed.pixel, scale, offset)));
    lastPlayheadRepaint = area.getSmallestIntegerContainer();
    repaint (lastPlayheadRepaint);
}

void WaveformStrip::setTrimMode (bool on)
{
    trimOn = on;
    trimToggle.setToggleState (on, juce::dontSendNotification);
    // Switching trim on ends fade mode; switching it off leaves fade mode alone. No callback is
    // made, so this can be called in answer to onTrimToggled.
    if (on)
    {
        fadeMode = false;
        fadeToggle.setToggleState (false, juce::dontSendNotification);
    }
    markDirty();
}

void WaveformStrip::disableToggles()
{
    loopApplies = false;
    for (auto* box : {&fadeToggle, &monoToggle, &trimToggle})
        box->setEnabled (false);
}

// Moves the crop but leaves peaks, view and markers as they are. onCropChanged is not called, so a
// caller that answers it with this does not start a loop.
void WaveformStrip::setCropDirect (int start, int end, const juce::String& newCaption)
{
    caption = newCaption;
    cropStart = juce::jlimit (0, std::max (totalLength - 1, 0), start);
    cropEnd = juce::jlimit (cropStart + 1, std::max (totalLength, cropStart + 1), end);
    markDirty();
}

bool WaveformStrip::inWaveArea (juce::Point<float> p) const
{
    return toRectangle (geometry().waveArea()).contains (p);
}

void WaveformStrip::startZoomCursorHold (bool zoomIn)
{
    zoomCursorDirection = zoomIn ? 1 : -1;
    zoomCursorTime = juce::Time::getMillisecondCounterHiRes();
    updateDesktopCursor();
    juce::WeakReference<WaveformStrip> weak (this);
    // Fires 50 ms after the hold has run out, so getMouseCursor then returns the normal cursor. If
    // another step came at 500 ms, this timer sees just 450 ms gone and leaves the update to the
    // later one. The weak reference covers a strip deleted in the meantime.
    juce::Timer::callAfterDelay (950,
                                 [weak]
                                 {
                                     if (auto* strip = weak.get())
                                         if (juce::Time::getMillisecondCounterHiRes() - strip->zoomCursorTime >=
                                             zoomCursorHoldMs)
                                             updateDesktopCursor();
                                 });
}

void WaveformStrip::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const bool onSelf = e.eventComponent == this;
    const bool plain = !anyModifier (e.mods);
    const auto g = geometry();

    // Claims are tested in order: markers, context menu, chords, then a plain left press. Markers
    // lie over the wave, so they go first.
    if (onSelf && plain)
    {
        const int marker = g.markerAt (markers, p.x);
        if (marker >= 0 && inWaveArea (p) && (e.mods.isRightButtonDown() || e.mods.isLeftButtonDown()))
        {
            if (e.mods.isRightButtonDown())
            {
                // Edited in a copy, because setMarkers compares with the current list and would
                // skip the repaint if that had been changed in place.
                auto reduced = markers;
                reduced.erase (reduced.begin() + marker);
                setMarkers (reduced);
                if (onMarkersChanged)
                    onMarkersChanged (markers);
            }
            else
            {
                dragState = 7;
                highlightedMarker = marker;
                repaint();
            }
            return;
        }
    }

    if (onSelf && plain && e.mods.isRightButtonDown() && onContextMenu)
    {
        // A right press that counts as a chord opens no menu and is handled further down.
        if (!(mouseChordOf && mouseChordOf (e) != 0))
        {
            onContextMenu();
            return;
        }
    }

    if (!hasContent || totalLength <= 0 || !onSelf || !inWaveArea (p))
        return;

    if (mouseChordOf)
    {
        const int chord = mouseChordOf (e);
        // Chord 1 zooms in, 2 zooms out and 3 pans, if there is a zoom to pan. Any other chord but
        // 0 ends the press, so it does not seek as well.
        if (chord == 1 || chord == 2)
        {
            dragState = 0;
            if (onZoomStep)
                onZoomStep (g.sampleAtXInView (p.x), chord == 1);
            startZoomCursorHold (chord == 1);
        }
        else if (chord == 3 && g.isZoomed())
        {
            dragState = 4;
            panLastX = p.x;
        }
        if (chord != 0)
            return;
    }

    if (!e.mods.isLeftButtonDown() || !plain)
        return;

    dragState = g.hitZoneAt (p.x, fadeMode, trimOn);
    dragMoved = false;
    if (dragState == 0)
    {
        dragState = 3;
        if (onSeek)
            onSeek (g.sampleAtXInView (p.x));
        return;
    }
    const int s = g.viewStart(), v = g.viewLength();
    // The press itself already moves a grabbed edge to the mouse. A crop edge outside the view is
    // left alone until the mouse moves, so that a mere click does not pull it into sight. The sum
    // is made in 64 bits because start plus length may exceed an int.
    if (dragState == 5 || dragState == 6 || (dragState == 1 && cropStart >= s) ||
        (dragState == 2 && (juce::int64)s + v >= cropEnd))
        dragTo (p.x);
}

void WaveformStrip::dragTo (float x)
{
    if (dragState == 0 || totalLength <= 0)
        return;
    const auto g = geometry();
    switch (dragState)
    {
    case 7:
    {
        // setMarkers resets the index to -1, so a list replaced during the drag leaves nothing to
        // move.
        if (!juce::isPositiveAndBelow (highlightedMarker, (int)markers.size()))
            return;
        const auto i = (size_t)highlightedMarker;
        const int low = i > 0 ? markers[i - 1] + 64 : 0;
        const int high = (i + 1 < markers.size() ? markers[i + 1] : totalLength) - 64;
        const int s = g.sampleAtXInView (x);
        // Markers stay 64 frames apart: neighbours at 1000 and 2000 hold this one between 1064 and
        // 1936. If they are too close for that, the lower limit wins.
        markers[i] = std::max (low, std::min (s, high));
        repaint();
        return;
    }
    case 4:
    {
        const double w = std::max ((double)g.waveWidth(), 1.0);
        // Frames per pixel times the move, with the sign turned so that the sound follows the
        // hand: at 40,000 frames over 800 px, 10 px to the right gives -500.
        const int delta = (int)std::round ((double)g.viewLength() / w * -(double)(x - panLastX));
        panLastX = x;
        if (delta != 0 && onPan)
            onPan (delta);
        return;
    }
    case 1:
    case 2:
    {
        const int s = g.sampleAtX (x);
        // Each edge stops one frame short of the other, so the crop cannot become empty.
        if (dragState == 1)
            cropStart = juce::jlimit (0, std::max (cropEnd - 1, 0), s);
        else
            cropEnd = juce::jlimit (cropStart + 1, std::max (totalLength, cropStart + 1), s);
        // Lets mouseUp report the end of the drag. Pressing a visible handle is enough to set it,
        // since mouseDown calls dragTo.
        dragMoved = true;
        markDirty();
        if (onCropChanged)
            onCropChanged (cropStart, cropEnd);
        return;
    }
    case 3:
        if (onSeek)
            onSeek (g.sampleAtXInView (x));
        return;
    case 5:
    case 6:
    {
        const int s = g.sampleAtXInView (x);
        const int half = g.fadeHalf();
        // The fade in is counted forward from cropStart and the fade out back from cropEnd: with
        // cropEnd at 5000, the mouse at 4400 gives 600, up to the limit of half.
        if (dragState == 5)
            fadeIn = (int)juce::jlimit ((juce::int64)0, (juce::int64)half, (juce::int64)s - cropStart);
        else
            fadeOut = (int)juce::jlimit ((juce::int64)0, (juce::int64)half, (juce::int64)cropEnd - s);
        dragMoved = true;
        markDirty();
        if (onFadesChanged)
            onFadesChanged (fadeIn, fadeOut);
        return;
    }
    default:
        return;
    }
}

void WaveformStrip::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.position.x);
}

void WaveformStrip::mouseUp (const juce::MouseEvent&)
{
    if (dragState == 0)
        return;
    const int ended = dragState;
    const bool moved = dragMoved;
    // Reset before the callbacks, so whatever they call finds the strip at rest.
    dragState = 0;
    dragMoved = false;
    // Markers are reported once, on release, while crop and fades are reported during the drag and
    // get a separate call at its end.
    if (ended == 7)
    {
        highlightedMarker = -1;
        repaint();
        if (onMarkersChanged)
            onMarkersChanged (markers);
    }
    else if ((ended == 1 || ended == 2) && moved)
    {
        if (onCropDragEnded)
            onCropDragEnded();
    }
    else if ((ended == 5 || ended == 6) && moved)
    {
        if (onFadeDragEnded)
            onFadeDragEnded();
    }
}

void WaveformStrip::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (!hasContent || markers.empty() || e.mods.isRightButtonDown() || !inWaveArea (e.position))
        return;
    const auto g = geometry();
    const int s = g.sampleAtXInView (e.position.x);
    // A new marker must lie after the first one, and not where markerAt already finds one.
    if (s <= markers.front() || g.markerAt (markers, e.position.x) != -1)
        return;
    auto grown = markers;
    // Keeps the order ascending: 300 goes between 100 and 500.
    grown.insert (std::upper_bound (grown.begin(), grown.end(), s), s);
    setMarkers (grown);
    if (onMarkersChanged)
        onMarkersChanged (markers);
}

void WaveformStrip::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A wheel that does not zoom goes on to the scrolling zone around the strip.
    if (!hasContent || totalLength < 1 || wheel.isInertial || !inWaveArea (e.position))
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    // Undoes the system's reversed scrolling, so the same turn of the wheel zooms the same way
    // under either setting.
    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    if (std::abs (delta) < 0.01f)
        return;
    if (!wheelZoomsWith || wheelZoomsWith (e.mods, delta) == 0)
    {
        // Part of a step left from an earlier zoom must not count toward the next one.
        wheelAccumulator = 0.0f;
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    const int n = StripZoom::wheelSteps (wheelAccumulator, delta);
    if (n == 0)
        return;
    // Taken once before the loop: onZoomStep may change the view, and the same x would then mean
    // another sample.
    const int anchor = geometry().sampleAtXInView (e.position.x);
    for (int i = 0; i < std::abs (n); ++i)
        if (onZoomStep)
            onZoomStep (anchor, n > 0);
    startZoomCursorHold (n > 0);
}

juce::MouseCursor WaveformStrip::getMouseCursor()
{
    if (!hasContent)
        return juce::Component::getMouseCursor();
    if (dragState == 4)
        return grabbingCursor;

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto p = getLocalPoint (nullptr, source.getScreenPosition());
    const auto mods = juce::ModifierKeys::getCurrentModifiers();
    const auto g = geometry();

    if (toRectangle (g.waveArea()).contains (p))
    {
        int k = zoomCursorKind ? zoomCursorKind() : 0;
        // For 900 ms after a step its direction overrides the current kind. Kind 1 shows the plus,
        // 3 the empty lens and any other value but 0 the minus.
        if (zoomCursorDirection != 0 && juce::Time::getMillisecondCounterHiRes() - zoomCursorTime < zoomCursorHoldMs)
            k = zoomCursorDirection;
        if (k != 0)
            return waveZoomCursor (k == 1 ? 1 : (k == 3 ? 0 : -1));
    }

    if (!anyModifier (mods))
    {
        if (dragState == 7 || (dragState == 0 && g.markerAt (markers, p.x) >= 0))
            return juce::MouseCursor::LeftRightResizeCursor;
        // During a drag the grabbed zone decides, not the place under the mouse, so the cursor
        // holds when the mouse runs ahead of the edge.
        const int z = dragState != 0 ? dragState : g.hitZoneAt (p.x, fadeMode, trimOn);
        if (z == 1 || z == 2 || z == 5 || z == 6)
            return juce::MouseCursor::LeftRightResizeCursor;
    }
    // A seek drag keeps its hand cursor even outside the wave.
    if (!toRectangle (g.waveArea()).contains (p) && dragState != 3)
        return juce::Component::getMouseCursor();
    return juce::MouseCursor::PointingHandCursor;
}

void WaveformStrip::resized()
{
    const juce::Font font (15.0f);
    const auto widthOf = [&font] (const juce::Button& b)
    { return (int)std::ceil (font.getStringWidthFloat (b.getButtonText())) + 28; };
    const int trimW = widthOf (trimToggle);
    const int fadeW = widthOf (fadeToggle);
    const int monoW = widthOf (monoToggle);
    // The boxes are laid out from the right: in a width of 600, a trim box of 60 starts at 532 and
    // a fade box of 70 at 460. The caption ends at the mono box, so the bitmap is marked dirty
    // after they are placed.
    const int trimX = getWidth() - 8 - trimW;
    trimToggle.setBounds (trimX, 4, trimW, 22);
    fadeToggle.setBounds (trimX - 2 - fadeW, 4, fadeW, 22);
    monoToggle.setBounds (fadeToggle.getX() - 2 - monoW, 4, monoW, 22);
    markDirty();
}
