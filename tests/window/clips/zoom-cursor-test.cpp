/*
 * Draws the zoom cursor for directions 1, -1 and 0 and probes single pixels, so a shift of a few
 * pixels in the ring, handle or bars fails the test. Each image of the right size is also written
 * out as a PNG to look at.
 */
#include "window/clips/waveform-strip.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

// The magnifier drawn at scale 2: a dimmed lens ringed white on black, a handle to the lower
// right, and the bars of "+" or "-" across the lens centre, the hot spot.
TEST (ZoomCursor, LensHandleAndBars)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto white = [] (juce::Colour c) { return c.getAlpha() == 255 && c.getBrightness() > 0.9f; };
    const auto black = [] (juce::Colour c) { return c.getAlpha() == 255 && c.getBrightness() < 0.1f; };
    for (const int direction : {1, -1, 0})
    {
        SCOPED_TRACE (direction);
        const auto image = waveZoomCursorImage (direction);
        ASSERT_EQ (image.getWidth(), 48);
        ASSERT_EQ (image.getHeight(), 48);
        // In image pixels the ring's top is (10 - 6.5) * 2 = 7, and x = 20 is the centre.
        EXPECT_TRUE (white (image.getPixelAt (20, 7))) << "the ring's top, radius 6.5 about (10, 10)";
        EXPECT_TRUE (black (image.getPixelAt (20, 4))) << "the dark pass around the ring";
        EXPECT_TRUE (white (image.getPixelAt (35, 35))) << "the handle";
        EXPECT_EQ (image.getPixelAt (1, 46).getAlpha(), 0) << "clear outside the drawing";
        // The vertical bar alone covers (20, 15), so that probe tells "+" from "-"; the other two
        // sit on the horizontal bar.
        const auto centre = image.getPixelAt (20, 20), across = image.getPixelAt (15, 20),
                   up = image.getPixelAt (20, 15);
        EXPECT_EQ (white (centre), direction != 0);
        EXPECT_EQ (white (across), direction != 0);
        EXPECT_EQ (white (up), direction > 0);
        if (direction == 0)
            EXPECT_NEAR (centre.getAlpha(), 140, 3) << "the lens is dimmed, not hidden";
        juce::FileOutputStream out (rig::shotFile ("zoom-cursor-" + juce::String (direction) + ".png"));
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
