/*
 * Sizes the panel to the larger of its minimum and the room in the view, less any scroll bar. The
 * constructor attaches the panel, and each resize or new minimum fits it again.
 */
#include "ui/minimum-size-view.h"

MinimumSizeView::MinimumSizeView (juce::Component& panelToShow, int minimumWidth, int minimumHeight)
    : panel (panelToShow), minWidth (juce::jmax (0, minimumWidth)), minHeight (juce::jmax (0, minimumHeight))
{
    setScrollBarsShown (true, true, true, true);
    setScrollBarThickness (10);
    setViewedComponent (&panel, false);
}

MinimumSizeView::~MinimumSizeView()
{
    // Detaches the panel without deleting it, because its owner keeps it.
    setViewedComponent (nullptr, false);
}

void MinimumSizeView::setMinimumSize (int width, int height)
{
    minWidth = juce::jmax (0, width);
    minHeight = juce::jmax (0, height);
    fitPanel();
}

void MinimumSizeView::resized()
{
    // The panel is fitted first so that the viewport works out its scroll bars from the new size.
    fitPanel();
    juce::Viewport::resized();
}

void MinimumSizeView::fitPanel()
{
    // A bar along one edge takes room from the other direction, which may then need its own.
    const int bar = getScrollBarThickness();
    // With a 10 px bar, a 400 x 300 minimum in a 390 x 305 view first needs only the bottom bar;
    // that leaves 295 px of height, so the side bar is needed too.
    bool across = minWidth > getWidth(), down = minHeight > getHeight();
    down = down || (across && minHeight > getHeight() - bar);
    across = across || (down && minWidth > getWidth() - bar);
    const int width = juce::jmax (minWidth, getWidth() - (down ? bar : 0));
    const int height = juce::jmax (minHeight, getHeight() - (across ? bar : 0));
    if (panel.getWidth() != width || panel.getHeight() != height)
        panel.setSize (width, height);
}
