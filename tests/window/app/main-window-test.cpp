/*
 * Checks how the main window sorts points and keys, how an unhandled error is worded and where the
 * window first opens. A point is tested against the sizing edges first; only then is the content
 * asked whether it lies in the caption, and content that is not a MainContent leaves it as client
 * area. The fake content records what it is asked, so the tests see both the answer and what
 * reached it.
 */
#include "window/app/main-content.h"
#include "window/app/tundrel-application.h"

#include <gtest/gtest.h>

namespace
{
// Content that drags the window over its top 40 pixels, except over a control at the right.
class FakeMain : public juce::Component, public MainContent
{
public:
    bool isInCaptionArea (juce::Point<int> p) override
    {
        lastAsked = p;
        return p.y < 40 && p.x < getWidth() - 100;
    }
    void setStatus (const juce::String& text, StatusKind = StatusKind::news) override { status = text; }
    bool handleWindowKey (const juce::KeyPress& key) override
    {
        // Stored before the answer is given, so refused keys count as well.
        keys.add (key);
        return key.getKeyCode() == 'K';
    }

    juce::Point<int> lastAsked;
    juce::String status;
    juce::Array<juce::KeyPress> keys;
};

class MainWindowTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST (WindowEdges, SizingZonesComeBeforeTheContent)
{
    using K = WindowControlKind;
    struct Case
    {
        float x, y;
        K kind;
    };
    const int w = 1280, h = 800;
    // The cases sit on the borders of the zones: at the top left, x 8 is still the corner and x 9
    // is the top edge, while at the bottom, y 795 of 800 sizes and 794.5 does not.
    const Case cases[] = {
        {8, 5, K::sizeTopLeft},          {9, 5, K::sizeTop},          {3, 6, K::sizeLeft},
        {1272, 0, K::sizeTopRight},      {3, 792, K::sizeBottomLeft}, {3, 791, K::sizeLeft},
        {1275, 792, K::sizeBottomRight}, {1275, 400, K::sizeRight},   {20, 795, K::sizeBottom},
        {1260, 795, K::sizeBottom},      {20, 794.5f, K::client},     {640, 400, K::client},
    };
    for (const auto& c : cases)
        EXPECT_EQ (windowEdgeKind ({c.x, c.y}, w, h), c.kind) << c.x << "," << c.y;
}

TEST_F (MainWindowTest, CaptionOnlyWhereTheMainComponentSaysSo)
{
    TundrelApplication::MainWindow window ("Tundrel v1.1.21", false);
    window.setUsingNativeTitleBar (true);
    FakeMain main;
    main.setSize (1280, 800);
    // Passing true sizes the window to the content, which stays owned by the test.
    window.setContentNonOwned (&main, true);

    EXPECT_EQ (window.getBorderThickness(), juce::BorderSize<int>());
    EXPECT_EQ (window.findControlAtPoint ({300.7f, 20.9f}), WindowControlKind::caption);
    // The point is cut down to whole pixels, not rounded, which would have given 301, 21.
    EXPECT_EQ (main.lastAsked, juce::Point<int> (300, 20));
    EXPECT_EQ (window.findControlAtPoint ({1250.0f, 20.0f}), WindowControlKind::client); // over a control
    EXPECT_EQ (window.findControlAtPoint ({300.0f, 200.0f}), WindowControlKind::client);
    // This point is in the content's caption area too, but the edge wins.
    EXPECT_EQ (window.findControlAtPoint ({2.0f, 2.0f}), WindowControlKind::sizeTopLeft);

    EXPECT_TRUE (window.keyPressed (juce::KeyPress ('K')));
    EXPECT_FALSE (window.keyPressed (juce::KeyPress ('J')));
    EXPECT_EQ (main.keys.size(), 2);

    window.clearContentComponent();
    EXPECT_EQ (window.findControlAtPoint ({300.0f, 20.0f}), WindowControlKind::client);
    EXPECT_FALSE (window.keyPressed (juce::KeyPress ('K')));
}

TEST_F (MainWindowTest, OtherContentIsAlwaysClient)
{
    TundrelApplication::MainWindow window ("Tundrel v1.1.21", false);
    window.setUsingNativeTitleBar (true);
    juce::Component plain;
    plain.setSize (1280, 800);
    window.setContentNonOwned (&plain, true);
    EXPECT_EQ (window.findControlAtPoint ({300.0f, 20.0f}), WindowControlKind::client);
}

TEST (UnhandledException, MessageNamesTheTextAndThePlace)
{
    const std::runtime_error error ("disk full");
    EXPECT_EQ (describeUnhandledException (&error, "clip-list.cpp", 42),
               juce::String ("Unhandled error: disk full at clip-list.cpp:42"));
    // Each part is left out when it is absent: the text without an exception, the place without a
    // file name.
    EXPECT_EQ (describeUnhandledException (nullptr, "", 0), juce::String ("Unhandled error"));
    EXPECT_EQ (describeUnhandledException (nullptr, "a.cpp", 7), juce::String ("Unhandled error at a.cpp:7"));
}

// The window opens at 1280 by 800 where that fits with its frame, else as large as the user area
// allows, frame included, and centred in the user area either way.
TEST (StartWindowArea, FitsTheUserAreaWithTheFrameAndCentres)
{
    struct Case
    {
        juce::Rectangle<int> userArea;
        juce::BorderSize<int> frame; // top, left, bottom, right
        // The area inside the frame. With a frame of 24, 1, 1, 1 the whole is 1282 by 825, so on
        // 1920 by 1200 it starts at 319, 187 and the inside at 320, 211.
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1200}, {}, {320, 200, 1280, 800}},
        {{0, 0, 1920, 1200}, {24, 1, 1, 1}, {320, 211, 1280, 800}},
        {{0, 0, 1280, 800}, {}, {0, 0, 1280, 800}},
        {{0, 0, 1280, 800}, {24, 1, 1, 1}, {1, 24, 1278, 775}},
        {{0, 30, 1280, 770}, {24, 1, 1, 1}, {1, 54, 1278, 745}}, // a panel at the top
        {{1920, 0, 1024, 600}, {20, 2, 2, 2}, {1922, 20, 1020, 578}},
        {{0, 0, 0, 0}, {24, 1, 1, 1}, {1, 24, 1, 1}},
    };
    for (const auto& c : cases)
    {
        const auto area = startWindowArea (c.userArea, c.frame);
        EXPECT_EQ (area, c.expected) << c.userArea.toString() << " -> " << area.toString();
        // An empty user area still yields a 1 by 1 window, which it cannot contain.
        if (!c.userArea.isEmpty())
        {
            EXPECT_TRUE (c.userArea.contains (c.frame.addedTo (area)));
        }
    }
}
