/*
 * Cuts the browser pane into rectangles from the outside in, and decides when the native page view
 * may take a new width. The cutting keeps no state; the width decision reads and clears the
 * caller's settle flag.
 */
#include "window/page/browser-pane-layout.h"

BrowserPaneRects layoutBrowserPane (juce::Rectangle<int> pane, bool findOpen, bool homeShowing)
{
    BrowserPaneRects r;
    auto area = pane;
    // Each cut is limited to what is left, so a small pane yields empty rectangles, never negative
    // ones.
    area.removeFromTop (juce::jmin (4, area.getHeight()));
    auto row = area.removeFromTop (juce::jmin (32, area.getHeight()));

    r.savePage = row.removeFromLeft (juce::jmin (32, row.getWidth()));
    row.removeFromLeft (juce::jmin (4, row.getWidth()));
    r.savedPages = row.removeFromLeft (juce::jmin (32, row.getWidth()));
    row.removeFromLeft (juce::jmin (8, row.getWidth()));
    // 104 is three 32-pixel buttons and two 4-pixel gaps; forward takes the remainder.
    auto right = row.removeFromRight (juce::jmin (104, row.getWidth()));
    r.refresh = right.removeFromLeft (juce::jmin (32, right.getWidth()));
    right.removeFromLeft (juce::jmin (4, right.getWidth()));
    r.back = right.removeFromLeft (juce::jmin (32, right.getWidth()));
    right.removeFromLeft (juce::jmin (4, right.getWidth()));
    r.forward = right;
    row.removeFromRight (juce::jmin (8, row.getWidth()));
    r.address = row;

    r.pageArea = area;
    auto page = area;
    // The strip is cut even while the home panel shows, so the find row keeps its height on the
    // pane.
    const auto crop = page.removeFromTop (juce::jmin (5, page.getHeight()));
    if (!homeShowing)
        r.cropBar = crop;
    if (findOpen)
    {
        auto find = page.removeFromTop (juce::jmin (32, page.getHeight()));
        r.close = find.removeFromRight (juce::jmin (64, find.getWidth()));
        find.removeFromRight (juce::jmin (4, find.getWidth()));
        r.next = find.removeFromRight (juce::jmin (64, find.getWidth()));
        find.removeFromRight (juce::jmin (4, find.getWidth()));
        r.previous = find.removeFromRight (juce::jmin (88, find.getWidth()));
        find.removeFromRight (juce::jmin (6, find.getWidth()));
        r.findField = find;
    }
    if (!homeShowing)
        r.pageView = page;
    return r;
}

PageViewGrowth::Step PageViewGrowth::decide (int currentWidth, int newWidth, bool& settle, bool splitterDragging) const
{
    const bool settling = settle && !splitterDragging;
    if (newWidth < currentWidth)
    {
        settle = false;
        return Step::shrinkFirst;
    }
    // Going from 300 to 500 waits, unless settle is set and no drag runs. A width below 1 has
    // nothing to keep, so it grows at once. Settle stays set here for a later call.
    if (newWidth > currentWidth && currentWidth >= 1 && !settling)
        return Step::growLater;
    settle = false;
    return Step::setNow;
}
