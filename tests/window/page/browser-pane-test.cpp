/*
 * Checks the browser pane's arithmetic without any window: the rectangles of its rows and page
 * view, and the decision when a page view takes on a new width.
 */
#include "window/page/browser-pane-layout.h"

#include <gtest/gtest.h>

TEST (BrowserPane, TopRowFindRowAndPageView)
{
    const juce::Rectangle<int> pane (100, 50, 800, 600);
    const auto r = layoutBrowserPane (pane, true, false);
    EXPECT_EQ (r.savePage, juce::Rectangle<int> (100, 54, 32, 32));
    EXPECT_EQ (r.savedPages, juce::Rectangle<int> (136, 54, 32, 32));
    // The three buttons on the right take 3 * 32 + 2 * 4 = 104 and 8 stay free before them, so the
    // address runs from 176 to 788.
    EXPECT_EQ (r.address, juce::Rectangle<int> (176, 54, 900 - 104 - 8 - 176, 32));
    EXPECT_EQ (r.refresh.getX(), 900 - 104);
    EXPECT_EQ (r.back.getX(), 900 - 104 + 36);
    EXPECT_EQ (r.forward, juce::Rectangle<int> (900 - 32, 54, 32, 32));
    EXPECT_EQ (r.cropBar, juce::Rectangle<int> (100, 86, 800, 5));
    EXPECT_EQ (r.close, juce::Rectangle<int> (836, 91, 64, 32));
    EXPECT_EQ (r.next.getRight(), 832);
    EXPECT_EQ (r.previous, juce::Rectangle<int> (832 - 64 - 4 - 88, 91, 88, 32));
    EXPECT_EQ (r.findField.getRight(), r.previous.getX() - 6);
    // Stacked from the top at 50: a gap of 4 and the row's 32 reach 86, the crop bar's 5 reach 91,
    // the find row's 32 reach 123.
    EXPECT_EQ (r.pageView, juce::Rectangle<int> (100, 123, 800, 650 - 123));

    const auto closed = layoutBrowserPane (pane, false, false);
    EXPECT_TRUE (closed.findField.isEmpty());
    EXPECT_EQ (closed.pageView.getY(), 91);

    // The home panel covers the page area: no crop bar, no page view.
    const auto home = layoutBrowserPane (pane, false, true);
    EXPECT_TRUE (home.cropBar.isEmpty());
    EXPECT_TRUE (home.pageView.isEmpty());
    EXPECT_EQ (home.pageArea, juce::Rectangle<int> (100, 86, 800, 564));

    // The buttons alone are wider than this pane, so the width left for the address would be
    // negative if it were not held at zero.
    const auto tiny = layoutBrowserPane ({0, 0, 50, 20}, true, false);
    EXPECT_GE (tiny.address.getWidth(), 0);
    EXPECT_TRUE (pane.contains (r.pageView));
}

TEST (PageViewGrowth, ShrinksAtOnceAndGrowsOnlyOnceSettled)
{
    PageViewGrowth growth;
    const struct
    {
        int from, to;
        bool settle, dragging;
        PageViewGrowth::Step step;
        bool settleAfter;
    } cases[] = {
        {800, 600, true, false, PageViewGrowth::Step::shrinkFirst, false},
        {600, 800, false, false, PageViewGrowth::Step::growLater, false},
        {600, 800, true, true, PageViewGrowth::Step::growLater, true}, // a drag is never settled
        {600, 800, true, false, PageViewGrowth::Step::setNow, false},
        {0, 800, false, false, PageViewGrowth::Step::setNow, false}, // a view with no width yet
        {700, 700, true, false, PageViewGrowth::Step::setNow, false},
    };
    for (const auto& c : cases)
    {
        // decide changes this flag in place, hence the copy. A set flag is used up in each case
        // but the drag, where it stays set for a later decision.
        bool settle = c.settle;
        EXPECT_EQ (growth.decide (c.from, c.to, settle, c.dragging), c.step) << c.from << " " << c.to;
        EXPECT_EQ (settle, c.settleAfter) << c.from << " " << c.to;
    }

    const int first = growth.nextGeneration();
    const int second = growth.nextGeneration();
    // Taking a new number makes the earlier one stale, so a delayed step that holds it can tell it
    // was overtaken.
    EXPECT_FALSE (growth.isCurrent (first));
    EXPECT_TRUE (growth.isCurrent (second));
}
