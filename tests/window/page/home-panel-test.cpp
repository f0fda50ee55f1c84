/*
 * Checks how the home panel arranges its text for a given width, how its body fills or outgrows
 * the scrolling view, and that it paints light text on black.
 */
#include "window/page/home-panel.h"

#include <gtest/gtest.h>

TEST (HomePanel, BodyMarginsAndTextWidthFollowTheWidth)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The margin is 18 below a width of 480 and 32 from there on, held at 0 for no width. The text
    // gets the width less both margins, but at least 40: 479 - 36 = 443, 480 - 64 = 416, and 60 -
    // 36 = 24 is raised to 40.
    const struct
    {
        int width, margin, textWidth;
    } cases[] = {
        {0, 0, 40}, {60, 18, 40}, {300, 18, 264}, {479, 18, 443}, {480, 32, 416}, {1000, 32, 936},
    };
    for (auto& c : cases)
    {
        const auto l = HomePanel::Body::layoutFor (c.width);
        EXPECT_EQ (l.margin, c.margin) << c.width;
        EXPECT_EQ (l.textWidth, c.textWidth) << c.width;
        EXPECT_EQ (l.title.getY(), c.margin);
        EXPECT_EQ (l.version.getY(), c.margin + 22 + 4);
        EXPECT_EQ (l.tagline.getY(), l.version.getBottom() + 4);
        EXPECT_EQ (l.contentHeight, l.tagline.getBottom() + c.margin);
    }
    // Narrow text wraps onto more lines.
    EXPECT_GT (HomePanel::Body::layoutFor (60).tagline.getHeight(),
               HomePanel::Body::layoutFor (1000).tagline.getHeight());
}

TEST (HomePanel, ScrollsOnlyWhenTheContentIsTallerAndPaintsBlack)
{
    juce::ScopedJuceInitialiser_GUI gui;
    HomePanel panel;

    panel.setSize (640, 400);
    EXPECT_EQ (panel.getBody().getWidth(), 640);
    EXPECT_EQ (panel.getBody().getHeight(), 400); // at least the panel's height

    panel.setSize (300, 40);
    const int thickness = panel.getViewport().getScrollBarThickness();
    // The text needs more than 40 pixels of height, so a scroll bar appears and takes its
    // thickness from the width. The body's height has to come from that narrower width, where
    // lines may wrap sooner.
    EXPECT_EQ (panel.getBody().getWidth(), 300 - thickness);
    EXPECT_EQ (panel.getBody().getHeight(), HomePanel::Body::layoutFor (300 - thickness).contentHeight);

    panel.setSize (640, 400);
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (600, 380), juce::Colour (0xff000000));
    // The title is drawn in the light text colour somewhere in its row.
    const auto title = HomePanel::Body::layoutFor (640).title;
    // Glyph shapes depend on the font, so one bright pixel in the first 120 columns is enough.
    bool lit = false;
    for (int x = title.getX(); x < title.getX() + 120 && !lit; ++x)
        for (int y = title.getY(); y < title.getBottom() && !lit; ++y)
            lit = image.getPixelAt (x, y).getBrightness() > 0.6f;
    EXPECT_TRUE (lit);
}
