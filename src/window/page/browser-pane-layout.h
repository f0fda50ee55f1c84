#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the parts of the browser pane go, in main-component pixels.
struct BrowserPaneRects
{
    juce::Rectangle<int> savePage, savedPages, address, refresh, back, forward;
    juce::Rectangle<int> pageArea;                         // the home panel covers all of it
    juce::Rectangle<int> cropBar;                          // empty while the home panel shows
    juce::Rectangle<int> findField, previous, next, close; // empty while find is closed
    juce::Rectangle<int> pageView;
};

// pane: the browser pane below its title bar (when that shows).
BrowserPaneRects layoutBrowserPane (juce::Rectangle<int> pane, bool findOpen, bool homeShowing);

// How the native page view takes a new rectangle. It never grows in the
// middle of a drag or a resize burst (it would cover the parts beside it):
// growth waits for 80 ms of quiet, shrinking happens at once.
class PageViewGrowth
{
public:
    enum class Step
    {
        shrinkFirst, // the page view shrinks, then the rest is laid out
        growLater,   // the rest first; the page view keeps its old width for now
        setNow       // the rest first, then the page view
    };

    // Clears the settle flag unless the step is growLater.
    Step decide (int currentWidth, int newWidth, bool& settle, bool splitterDragging) const;

    // A new generation for the 80 ms follow-up; a follow-up whose generation is
    // no longer current does nothing.
    int nextGeneration() { return ++generation; }
    bool isCurrent (int g) const { return g == generation; }

    static constexpr int settleDelayMs = 80;

private:
    int generation = 0;
};
