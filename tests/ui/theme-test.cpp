/*
 * Renders the theme's drawing routines into small in-memory images and reads single pixels back,
 * so no window has to be on screen. Most tests build a theme, call one of its draw methods through
 * paintInto and compare chosen points with colours written as 0xAARRGGBB; the colour table and the
 * menu and button sizes are asked for directly. Because the canvas starts out opaque black, an
 * expected 0xff000000 usually means that nothing was drawn there. Hover, press and tick states go
 * in as plain arguments, so no mouse events are needed.
 */
#include "ui-test-helpers.h"
#include "ui/theme.h"

using uitest::pixelIs;

namespace
{
// Runs the callback at once, so lambdas may capture locals by reference. The fill matters: without
// it untouched pixels would be transparent, and half-covered edges would not blend towards the
// black that the checks below count on.
juce::Image paintInto (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    paint (g);
    return image;
}
} // namespace

TEST (Theme, SetsTheColourTable)
{
    TundrelTheme theme;
    struct Entry
    {
        int id;
        juce::uint32 argb;
    };
    // The comparison is on the whole ARGB value, so alpha counts too: the last two entries must be
    // fully transparent, not merely black.
    const Entry entries[] = {
        {0x1000100, 0xff0c0c0c}, {0x1000101, 0xff22282a}, {0x1000102, 0xffe7e9ea}, {0x1000103, 0xffe7e9ea},
        {0x1000b00, 0xff0c0c0c}, {0x1000a00, 0xffe7e9ea}, {0x1000c00, 0xff6e7681}, {0x1000e00, 0xffe7e9ea},
        {0x1000200, 0xff000000}, {0x1000201, 0xffe7e9ea}, {0x1000202, 0xff2e3438}, {0x1000204, 0xffe7e9ea},
        {0x1000205, 0xff6e7681}, {0x1000206, 0xff9197a1}, {0x1000281, 0xff9197a1}, {0x1006501, 0xffe7e9ea},
        {0x1006502, 0xffe7e9ea}, {0x1006503, 0xff545d63}, {0x1000300, 0xff000000}, {0x1000400, 0xff6e7681},
        {0x1000401, 0xff000000}, {0x1000700, 0xff0c0c0c}, {0x1000600, 0xffd4d6dc}, {0x1000601, 0xffd4d6dc},
        {0x1000900, 0xff1a1a1a}, {0x1000800, 0xffe7e9ea}, {0x1001800, 0xff0c0c0c}, {0x1001810, 0xffe7e9ea},
        {0x1001820, 0xff6e7681}, {0x1002800, 0xff0c0c0c}, {0x1002810, 0xff22282a}, {0x1003800, 0xffd4d6dc},
        {0x1003810, 0xff000000}, {0x1003820, 0xff22282a}, {0x1003830, 0xff22282a}, {0x1004011, 0x00000000},
        {0x1004012, 0x00000000},
    };
    // Guards this table, not the theme: a row lost or added in an edit fails here. A colour that
    // the theme sets but the table lacks goes unnoticed.
    EXPECT_EQ (std::size (entries), 37u);
    for (const auto& e : entries)
        EXPECT_EQ (theme.findColour (e.id).getARGB(), e.argb) << std::hex << e.id;
}

TEST (Theme, FieldBoxGradientAndOutline)
{
    struct Case
    {
        bool over, on;
        juce::uint32 top, bottom;
    };
    // The last case has both flags set and shows that "on" wins over hover: the top is 0xff050505,
    // not the hover's 0xff3a4046, and the gradient runs from dark to light instead of light to
    // dark.
    const Case cases[] = {
        {false, false, 0xff2a2e32, 0xff060606},
        {true, false, 0xff3a4046, 0xff060606},
        {true, true, 0xff050505, 0xff141618},
    };

    for (const auto& c : cases)
    {
        // 1 px outline, then a gradient over rows 1..98: row 1 is the top colour
        // and row 98 the bottom one to within the gradient's step.
        const auto image = paintInto (40, 100,
                                      [&] (juce::Graphics& g) {
                                          // The box fills the image exactly, so its outline lies
                                          // on columns 0 and 39 and rows 0 and 99, where the next
                                          // three checks look.
                                          paintFieldBox (g, {0, 0, 40, 100}, c.over, c.on, juce::Colour (0xff6e7681));
                                      });
        EXPECT_TRUE (pixelIs (image, 0, 50, 0xff6e7681));
        EXPECT_TRUE (pixelIs (image, 20, 0, 0xff6e7681));
        EXPECT_TRUE (pixelIs (image, 39, 99, 0xff6e7681));
        EXPECT_TRUE (pixelIs (image, 20, 1, c.top, 2));
        EXPECT_TRUE (pixelIs (image, 20, 98, c.bottom, 2));
    }

    // Narrower than 3 px: the outline only.
    const auto narrow = paintInto (8, 20,
                                   [] (juce::Graphics& g) {
                                       // At x 2 and 2 px wide the box covers columns 2 and 3, both
                                       // outline; column 4 is the first one outside and stays
                                       // black.
                                       paintFieldBox (g, {2, 0, 2, 20}, false, false, juce::Colour (0xffe7e9ea));
                                   });
    EXPECT_TRUE (pixelIs (narrow, 2, 10, 0xffe7e9ea));
    EXPECT_TRUE (pixelIs (narrow, 3, 10, 0xffe7e9ea));
    EXPECT_TRUE (pixelIs (narrow, 4, 10, 0xff000000));
}

TEST (Theme, ButtonOutlineFollowsStateAndDarkEdge)
{
    TundrelTheme theme;
    struct Case
    {
        bool toggled, darkEdge, highlighted, down;
        juce::uint32 outline;
    };
    // Read as an order of precedence: pressed beats hovered, hovered beats the dark edge, and the
    // dark edge beats the plain toggled outline. For a toggled button with a dark edge the outline
    // goes from 0xff22282a to 0xff9197a1 when hovered and to 0xff545d63 when pressed as well.
    const Case cases[] = {
        {false, false, false, false, 0xff6e7681}, {false, false, true, false, 0xff9197a1},
        {true, false, false, false, 0xff545d63},  {true, true, false, false, 0xff22282a},
        {true, true, true, false, 0xff9197a1},    {true, true, true, true, 0xff545d63},
        {false, false, true, true, 0xff545d63},
    };

    for (const auto& c : cases)
    {
        juce::TextButton button ("x");
        button.setSize (60, 24);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        if (c.darkEdge)
            button.getProperties().set ("darkEdge", true);

        // Red is passed as the background colour but expected nowhere: outline and fill must come
        // from the theme's own colours.
        const auto image =
            paintInto (60, 24,
                       [&] (juce::Graphics& g)
                       { theme.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down); });
        // Column 0 at half height is on the left outline, well away from the corners.
        EXPECT_TRUE (pixelIs (image, 0, 12, c.outline)) << c.toggled << c.darkEdge << c.highlighted << c.down;
        // Toggled on draws the pressed fill even with a dark edge.
        EXPECT_TRUE (pixelIs (image, 30, 1,
                              c.toggled || c.down ? 0xff050505
                              : c.highlighted     ? 0xff3a4046
                                                  : 0xff2a2e32,
                              3));
    }
}

TEST (Theme, HorizontalSliderLevelAndThumb)
{
    TundrelTheme theme;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setSize (100, 20);

    // The draw call takes the thumb's pixel position apart from the slider's value, so callers
    // must keep the two in step: the track starts at 10 and is 100 wide, which puts value 0 at 10
    // and value 1 at 110.
    auto draw = [&] (double value, float thumb)
    {
        slider.setValue (value, juce::dontSendNotification);
        return paintInto (
            120, 20,
            [&] (juce::Graphics& g)
            { theme.drawLinearSlider (g, 10, 0, 100, 20, thumb, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider); });
    };

    const auto top = draw (1.0, 110.0f);
    EXPECT_TRUE (pixelIs (top, 108, 10, 0xff6e7681));
    EXPECT_TRUE (pixelIs (top, 109, 4, 0xff6e7681)); // thumb flush inside the right edge
    // The track covers columns 10 to 109, so 110 is the first column past it and must stay
    // untouched even at full value.
    EXPECT_TRUE (pixelIs (top, 110, 10, 0xff000000));

    const auto bottom = draw (0.0, 10.0f);
    EXPECT_TRUE (pixelIs (bottom, 20, 10, 0xff2e3438)); // bare track
    EXPECT_TRUE (pixelIs (bottom, 10, 4, 0xff6e7681));  // thumb reaches past the left end
}

TEST (Theme, TextEditorCornersAndOutline)
{
    TundrelTheme theme;
    juce::TextEditor editor;
    editor.setSize (60, 24);
    const auto rounded =
        paintInto (60, 24, [&] (juce::Graphics& g) { theme.fillTextEditorBackground (g, 60, 24, editor); });
    EXPECT_TRUE (pixelIs (rounded, 0, 0, 0xff000000));

    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff3a4046));
    const auto filled =
        paintInto (60, 24, [&] (juce::Graphics& g) { theme.fillTextEditorBackground (g, 60, 24, editor); });
    // With rounded corners the pixel at (1, 1) stays close to black although the fill is
    // 0xff3a4046; the same pixel has the full fill in the combo box case below.
    EXPECT_TRUE (pixelIs (filled, 1, 1, 0xff000000, 40));
    EXPECT_TRUE (pixelIs (filled, 30, 12, 0xff3a4046));

    // An editor whose parent is a combo box gets a square background, so its fill reaches into the
    // corners.
    juce::ComboBox box;
    box.addAndMakeVisible (editor);
    const auto square =
        paintInto (60, 24, [&] (juce::Graphics& g) { theme.fillTextEditorBackground (g, 60, 24, editor); });
    EXPECT_TRUE (pixelIs (square, 1, 1, 0xff3a4046));
    // The checks that follow are about an editor standing alone, so it has to leave the box first.
    box.removeChildComponent (&editor);

    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    const auto none =
        paintInto (60, 24, [&] (juce::Graphics& g) { theme.fillTextEditorBackground (g, 60, 24, editor); });
    EXPECT_TRUE (pixelIs (none, 30, 12, 0xff000000));

    editor.setEnabled (false);
    const auto disabled =
        paintInto (60, 24, [&] (juce::Graphics& g) { theme.drawTextEditorOutline (g, 60, 24, editor); });
    EXPECT_TRUE (pixelIs (disabled, 30, 0, 0xff000000));
    editor.setEnabled (true);
    const auto outlined =
        paintInto (60, 24, [&] (juce::Graphics& g) { theme.drawTextEditorOutline (g, 60, 24, editor); });
    // A line covering half the pixel over black gives about 0xff373b40, which is 55 to 65 per
    // channel away from the full colour; hence the slack of 70.
    EXPECT_TRUE (pixelIs (outlined, 30, 0, 0xff6e7681, 70)); // half-pixel line
    EXPECT_FALSE (pixelIs (outlined, 30, 0, 0xff000000));
}

TEST (Theme, PopupMenuSizes)
{
    TundrelTheme theme;
    int w = 0, h = 0;
    // A separator keeps its own 50 by 9 size: the standard height of 20 passed in does not stretch
    // it.
    theme.getIdealPopupMenuItemSize ("", true, 20, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 9);
    // A standard height of 0 means none was given, and the row falls back to 32 px; the call with
    // 24 below gets exactly 24.
    theme.getIdealPopupMenuItemSize ("Open", false, 0, w, h);
    EXPECT_EQ (h, 32);
    // The text is measured at 14.5, the height getPopupMenuFont must also report, and rounded up
    // so that a fraction of a pixel cannot cut it short.
    EXPECT_EQ (w, 32 + (int)std::ceil (juce::Font (14.5f).getStringWidthFloat ("Open")) + 24);
    theme.getIdealPopupMenuItemSize ("Open", false, 24, w, h);
    EXPECT_EQ (h, 24);
    EXPECT_EQ (theme.getPopupMenuFont().getHeight(), 14.5f);
}

TEST (Theme, DesktopAudioItemAlwaysShowsItsSquare)
{
    TundrelTheme theme;
    // Only the text and the tick differ between calls, so the item is told apart by its text.
    auto item = [&] (const juce::String& text, bool ticked)
    {
        return paintInto (200, 30,
                          [&] (juce::Graphics& g) {
                              theme.drawPopupMenuItem (g, {0, 0, 200, 30}, false, true, false, ticked, false, text, {},
                                                       nullptr, nullptr);
                          });
    };
    // The icon column is x 6..28; the square is inset 28 % of it.
    const juce::Rectangle<int> iconColumn (6, 0, 22, 30);
    EXPECT_TRUE (uitest::anyPixelNear (item ("Desktop audio", false), iconColumn, 0xffd4d6dc, 40));
    // The wide slack of 120 makes this absence check stricter: even a dim trace of the square in
    // the column would fail it.
    EXPECT_FALSE (uitest::anyPixelNear (item ("Other", false), iconColumn, 0xffd4d6dc, 120));
    EXPECT_TRUE (uitest::anyPixelNear (item ("Other", true), iconColumn, 0xffd4d6dc, 40));
}

TEST (Theme, ChunkyScrollBarWithoutThumbDrawsOnlyTheTrack)
{
    ChunkyScrollLook look;
    juce::ScrollBar bar (true);
    bar.setSize (16, 100);
    EXPECT_TRUE (look.areScrollbarButtonsVisible());
    EXPECT_EQ (look.getScrollbarButtonSize (bar), 16);

    // A thumb size of 0 stands for content that needs no scrolling. Row 20 lies below the start
    // position of 10, so a thumb drawn regardless of its size could show up there.
    const auto empty = paintInto (
        16, 100, [&] (juce::Graphics& g) { look.drawScrollbar (g, bar, 0, 0, 16, 100, true, 10, 0, false, false); });
    EXPECT_TRUE (pixelIs (empty, 8, 20, 0xff1c1e21));

    // The thumb spans rows 10 to 49, and row 30 is in its middle. Column 1 still shows the track,
    // so the thumb is narrower than the bar.
    const auto thumb = paintInto (
        16, 100, [&] (juce::Graphics& g) { look.drawScrollbar (g, bar, 0, 0, 16, 100, true, 10, 40, false, true); });
    EXPECT_TRUE (pixelIs (thumb, 8, 30, 0xff8c9096));
    EXPECT_TRUE (pixelIs (thumb, 1, 30, 0xff1c1e21));
}

TEST (Theme, ScrollBarThumbLightensWhenHovered)
{
    TundrelTheme theme;
    juce::ScrollBar bar (true);
    bar.setSize (12, 100);
    const auto over = paintInto (
        12, 100, [&] (juce::Graphics& g) { theme.drawScrollbar (g, bar, 0, 0, 12, 100, true, 10, 50, true, false); });
    // 0x6e -> 255 - (255 - 0x6e) * 0.8 = 0x8b, 0x76 -> 0x91, 0x81 -> 0x9a.
    EXPECT_TRUE (pixelIs (over, 6, 35, 0xff8b919a, 1));
    // Row 5 is above the thumb, which starts at 10: this look paints no track behind it, unlike
    // the chunky one.
    EXPECT_TRUE (pixelIs (over, 6, 5, 0xff000000));
}

TEST (Theme, WindowPartsAndCloseButton)
{
    TundrelTheme theme;
    // The theme hands over a new button that the caller must delete, so the unique_ptr owns it and
    // the cast pointer below only looks at it.
    std::unique_ptr<juce::Button> button (theme.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    auto* close = dynamic_cast<CaptionCloseButton*> (button.get());
    ASSERT_NE (close, nullptr);
    EXPECT_EQ (close->getName(), "close");
    EXPECT_FALSE (close->getMouseClickGrabsKeyboardFocus());
    close->setSize (50, 50);

    const auto plain = paintInto (50, 50, [&] (juce::Graphics& g) { close->paintButton (g, false, false); });
    const auto hover = paintInto (50, 50, [&] (juce::Graphics& g) { close->paintButton (g, true, false); });
    // Cross corners at (18, 17) and (32, 33); the centre is on both lines.
    EXPECT_TRUE (pixelIs (plain, 2, 2, 0xff000000));
    EXPECT_TRUE (pixelIs (hover, 2, 2, 0xff1a1a1a));
    EXPECT_TRUE (pixelIs (plain, 25, 25, 0xffe7e9ea, 60));
    EXPECT_TRUE (pixelIs (hover, 25, 25, 0xffffffff, 60));
    EXPECT_TRUE (pixelIs (plain, 10, 25, 0xff000000));

    // The final false keeps the window off the desktop; it serves only as the source of the title
    // and its colour.
    juce::DocumentWindow window ("Colors", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    window.setColour (juce::DocumentWindow::textColourId, juce::Colour (0xffe7e9ea));
    const auto bar = paintInto (300, 32,
                                [&] (juce::Graphics& g)
                                { theme.drawDocumentWindowTitleBar (window, g, 300, 32, 0, 250, nullptr, true); });
    EXPECT_TRUE (pixelIs (bar, 150, 31, 0xff22282a));
    EXPECT_TRUE (pixelIs (bar, 5, 10, 0xff000000));
    // Some glyph pixel must be almost fully covered to come this near the text colour. The search
    // starts at x 14, and the check at x 5 shows the margin left of the title empty.
    EXPECT_TRUE (uitest::anyPixelNear (bar, {14, 0, 60, 31}, 0xffe7e9ea, 8));

    const auto corner =
        paintInto (20, 20, [&] (juce::Graphics& g) { theme.drawCornerResizer (g, 20, 20, false, false); });
    EXPECT_TRUE (pixelIs (corner, 18, 18, 0xff6e7681, 90)); // on the last of the three lines
    EXPECT_TRUE (pixelIs (corner, 2, 2, 0xff000000));
}

TEST (Theme, EditableComboBoxHasItsButtonArea)
{
    TundrelTheme theme;
    juce::ComboBox box;
    box.setSize (120, 28);
    box.setEditableText (true);
    // The button area is passed as zeros, yet the divider is expected at 120 - 28 = 92: the theme
    // works it out from the width.
    const auto image =
        paintInto (120, 28, [&] (juce::Graphics& g) { theme.drawComboBox (g, 120, 28, false, 0, 0, 0, 0, box); });
    EXPECT_TRUE (pixelIs (image, 40, 14, 0xff0b0d10));
    EXPECT_TRUE (pixelIs (image, 0, 14, 0xff4f5560));
    EXPECT_TRUE (pixelIs (image, 92, 14, 0xff3a3f47));                           // divider at x = width - 28
    EXPECT_TRUE (uitest::anyPixelNear (image, {96, 8, 16, 12}, 0xffe7e9ea, 40)); // the arrow

    box.setEditableText (false);
    const auto plain =
        paintInto (120, 28, [&] (juce::Graphics& g) { theme.drawComboBox (g, 120, 28, false, 0, 0, 0, 0, box); });
    EXPECT_TRUE (pixelIs (plain, 0, 14, 0xff6e7681));
    // A box that cannot be edited looks like an idle field box, with the same top colour as the
    // first case of the field box test.
    EXPECT_TRUE (pixelIs (plain, 40, 1, 0xff2a2e32, 2));
}
