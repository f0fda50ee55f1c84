/*
 * Checks the small widgets and text helpers by driving them directly and reading back their state,
 * callbacks and painted pixels. Widgets are mostly painted into an image; the icon bubble tests
 * also put a parent on the desktop, because the bubble needs one. Callbacks append to local lists
 * or counters, so a test can check how often and in what order they ran. Where a click, key or
 * timer may act through the message loop, the test pumps messages before it looks.
 */
#include "rig/test-environment.h"
#include "ui-test-helpers.h"
#include "ui/clip-chip.h"
#include "ui/duration-text.h"
#include "ui/icon-tick.h"
#include "ui/minimum-size-view.h"
#include "ui/name-editor.h"
#include "ui/text-width.h"
#include "ui/tick-box.h"
#include "ui/window-parts.h"

using uitest::pixelIs;

// The box is 18 pixels square, so (4, 18) lies inside it but off the tick and shows the plain fill
// in both states.
TEST (TickBox, TickedBoxColours)
{
    TickBox box ("Loop");
    box.setSize (100, 24);
    EXPECT_TRUE (box.getClickingTogglesState());
    EXPECT_FALSE (box.getMouseClickGrabsKeyboardFocus());

    // Box at (0, 3); the tick's first stroke runs on y = x + 8.
    const auto off = uitest::render (box);
    EXPECT_TRUE (pixelIs (off, 4, 18, 0xff0c0c0c));
    EXPECT_TRUE (pixelIs (off, 0, 12, 0xff9197a1, 30));
    // The area stays inside the border, whose antialiased pixels are not what this check is about.
    EXPECT_FALSE (uitest::anyPixelNear (off, {2, 5, 14, 14}, 0xffe7e9ea, 20));

    box.setToggleState (true, juce::dontSendNotification);
    const auto on = uitest::render (box);
    EXPECT_TRUE (pixelIs (on, 6, 14, 0xffe7e9ea, 3));
    // At y = 11 this stroke is at about x = 11.4, so the pixel may be only partly covered; hence
    // the wide tolerance.
    EXPECT_TRUE (pixelIs (on, 11, 11, 0xffe7e9ea, 40)); // second stroke, (8,16) to (13.5,8)
    EXPECT_TRUE (pixelIs (on, 4, 18, 0xff22282a));
    EXPECT_TRUE (uitest::anyPixelNear (on, {26, 0, 74, 24}, 0xffe7e9ea, 8)); // the text
}

// The 18-pixel box is centred in a width of 10, so it starts at (10 - 18) / 2 = -4 and its last
// column is 13.
TEST (TickBox, NarrowBoxHangsOutAndHasNoText)
{
    TickBox box ("Long text that does not fit");
    box.setSize (10, 24);
    box.setToggleState (true, juce::dontSendNotification);
    juce::Image image (juce::Image::ARGB, 30, 24, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        // Component x = 0 falls on image x = 10, which leaves room to see what is painted left of
        // the component.
        g.setOrigin ({10, 0});
        box.paintButton (g, false, false); // unclipped: the box reaches x = -4
    }
    EXPECT_TRUE (pixelIs (image, 10 - 4, 12, 0xff9197a1, 30));
    EXPECT_TRUE (pixelIs (image, 10 + 13, 12, 0xff9197a1, 30));
    // Image columns 25 to 29 are component columns 15 to 19, past the box, where text would begin
    // to show. The large tolerance also catches faint, antialiased letters.
    EXPECT_FALSE (uitest::anyPixelNear (image, {25, 0, 5, 24}, 0xffe7e9ea, 80));
}

TEST (IconTick, DrawsItsIconByStateAndShowsItsName)
{
    juce::Component top;
    top.setSize (300, 200);
    IconTick tick ("Browser", "globe.svg");
    tick.setBounds (10, 10, 28, 28);
    top.addAndMakeVisible (tick);

    // Antialiased edges over black come out darker than the icon's colour, so the brightest pixel
    // is one that is fully covered.
    const auto normal = uitest::render (tick);
    EXPECT_LE (
        uitest::colourDistance (uitest::brightestPixel (normal, tick.getLocalBounds()), juce::Colour (0xff9197a1)), 4);
    tick.setToggleState (true, juce::dontSendNotification);
    const auto on = uitest::render (tick);
    EXPECT_LE (uitest::colourDistance (uitest::brightestPixel (on, tick.getLocalBounds()), juce::Colours::white), 4);

    // The bubble needs a showing top level.
    top.addToDesktop (0);
    top.setVisible (true);
    // Called directly, so this test does not wait for the hover timer.
    tick.showBubble();
    ASSERT_NE (tick.getBubble(), nullptr);
    EXPECT_EQ (tick.getBubble()->getName(), "Browser");
    EXPECT_EQ (tick.getBubble()->getParentComponent(), &top);
    // The bubble is as wide as its text plus 16.
    const int b = textWidth (juce::Font (13.0f), "Browser") + 16;
    // The tick's centre is 10 + 14 = 24. Centring would put the left edge below 4 once the bubble
    // is wider than 40, so it is held at 4. The top is the tick's bottom, 38, plus 4.
    EXPECT_EQ (tick.getBubble()->getBounds(), juce::Rectangle<int> (4, 42, b, 22)); // centre 24 - b/2 < 4
    // Both start as true, so the false results below must have been written by the call.
    bool clicksSelf = true, clicksChildren = true;
    tick.getBubble()->getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf);
    EXPECT_FALSE (clicksChildren);

    tick.setState (juce::Button::buttonOver);
    EXPECT_FALSE (tick.isBubbleTimerRunning()); // a bubble is already shown
    // Leaving the hover state takes the bubble away at once, without pumping messages.
    tick.setState (juce::Button::buttonNormal);
    EXPECT_EQ (tick.getBubble(), nullptr);
    top.removeFromDesktop();
}

// An icon name that is not found leaves the picture blank, while hover, bubble and toggling go on
// as usual.
TEST (IconTick, HoverStartsTheTimerAndUnknownIconStillWorks)
{
    juce::Component top;
    top.setSize (300, 200);
    IconTick tick ("Nothing here", "no-such-icon.svg");
    tick.setBounds (140, 10, 28, 28);
    top.addAndMakeVisible (tick);
    top.addToDesktop (0);
    top.setVisible (true);

    const auto image = uitest::render (tick);
    EXPECT_FALSE (uitest::anyPixelNear (image, image.getBounds(), 0xff9197a1, 60));

    tick.setState (juce::Button::buttonOver);
    EXPECT_TRUE (tick.isBubbleTimerRunning());
    // Polls in steps of 50 ms for up to 3 seconds, so the test depends on the timer firing and not
    // on its exact delay.
    for (int waited = 0; tick.getBubble() == nullptr && waited < 3000; waited += 50)
        uitest::pumpMessages (50);
    // Must be an ASSERT: the lines below dereference the bubble.
    ASSERT_NE (tick.getBubble(), nullptr);
    EXPECT_FALSE (tick.isBubbleTimerRunning());
    const auto bubble = tick.getBubble()->getBounds();
    // The tick's centre is 140 + 14 = 154; one pixel of slack covers the rounding of an odd bubble
    // width.
    EXPECT_NEAR (bubble.getCentreX(), 154, 1);
    EXPECT_EQ (bubble.getY(), 42);

    // triggerClick posts the click, so the toggle state changes only once the message loop has
    // run.
    tick.triggerClick();
    uitest::pumpMessages (30);
    EXPECT_TRUE (tick.getToggleState());
    top.removeFromDesktop();
}

// Item IDs are the key's index plus 1, because JUCE returns 0 for a dismissed menu. The "|" key
// makes a separator but still uses up an index, so "clip:7" at index 2 gets ID 3.
TEST (ClipChip, MenuEntriesFollowKeysAndLabels)
{
    ClipChip chip;
    chip.keys = {"bus:0", "|", "clip:7"};
    // Shorter than the keys on purpose: an entry without a label shows its key.
    chip.labels = {"Drums"};
    chip.currentKey = "clip:7";

    const auto menu = chip.buildMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Drums");
    EXPECT_EQ (it.getItem().itemID, 1);
    EXPECT_FALSE (it.getItem().isTicked);
    ASSERT_TRUE (it.next());
    EXPECT_TRUE (it.getItem().isSeparator);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "clip:7");
    EXPECT_EQ (it.getItem().itemID, 3);
    EXPECT_TRUE (it.getItem().isTicked);
    EXPECT_FALSE (it.next());

    juce::StringArray picked;
    chip.onPick = [&picked] (const juce::String& key) { picked.add (key); };
    // 0 is a dismissed menu, 2 the separator, and 4 and -1 are out of range; these pick nothing. 3
    // and 1 map back to keys 2 and 0.
    for (int result : {0, 2, 4, -1, 3, 1})
        chip.handleMenuResult (result);
    EXPECT_EQ (picked, juce::StringArray ({"clip:7", "bus:0"}));
}

TEST (ClipChip, DropsAndClicks)
{
    ClipChip chip;
    chip.setSize (120, 24);
    juce::Component source;
    // Builds the drag description JUCE would pass to a drop target; the source must outlive its
    // use here.
    auto details = [&source] (const juce::String& text)
    { return juce::DragAndDropTarget::SourceDetails (text, &source, {}); };

    // The text must start with exactly "clip:". An empty rest is accepted, a leading space is not.
    EXPECT_TRUE (chip.isInterestedInDragSource (details ("clip:abc")));
    EXPECT_TRUE (chip.isInterestedInDragSource (details ("clip:")));
    EXPECT_FALSE (chip.isInterestedInDragSource (details ("file:abc")));
    EXPECT_FALSE (chip.isInterestedInDragSource (details (" clip:abc")));

    juce::StringArray dropped;
    chip.onClipDropped = [&dropped] (const juce::String& id) { dropped.add (id); };
    // The callback gets what follows the prefix, so "clip:" alone delivers an empty string.
    chip.itemDropped (details ("clip:abc"));
    chip.itemDropped (details ("clip:"));
    EXPECT_EQ (dropped, juce::StringArray ({"abc", ""}));

    int clicks = 0;
    chip.onClick = [&clicks] (const juce::MouseEvent&) { ++clicks; };
    // Only the still left click counts; the release after a drag and the right click leave the
    // counter alone.
    chip.mouseUp (uitest::mouse (chip, {10, 10}, {10, 10}));
    chip.mouseUp (
        uitest::mouse (chip, {40, 10}, {10, 10}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, true));
    chip.mouseUp (
        uitest::mouse (chip, {10, 10}, {10, 10}, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (clicks, 1);
}

TEST (ClipChip, PaintsTextAndEdge)
{
    ClipChip chip;
    chip.setSize (120, 24);
    const auto empty = uitest::render (chip);
    // The 1-px edge straddles rows 0 and 1, half over the chip's fill.
    auto halfEdge = [] (juce::uint32 edge)
    { return juce::Colour (0xff0c0c0c).interpolatedWith (juce::Colour (edge), 0.5f).getARGB(); };
    // Half of fill and half of edge: for red, 12 and 110 give about 61.
    EXPECT_TRUE (pixelIs (empty, 60, 1, halfEdge (0xff6e7681), 3));
    // The area starts at row 2 to keep the edge out, so the brightest pixel belongs to the chip's
    // content, which is dimmer when no text is set.
    EXPECT_LE (uitest::colourDistance (uitest::brightestPixel (empty, {9, 2, 90, 20}), juce::Colour (0xff9197a1)), 4);

    chip.text = "Drums";
    chip.lit = true;
    const auto lit = uitest::render (chip);
    EXPECT_TRUE (pixelIs (lit, 60, 1, halfEdge (0xffe7e9ea), 3));
    EXPECT_LE (uitest::colourDistance (uitest::brightestPixel (lit, {9, 2, 90, 20}), juce::Colour (0xffe7e9ea)), 4);
}

// The first of commit, cancel and dismiss ends the edit, and later calls do nothing. The three
// editors share one list and one counter, so the totals must stay at 1 to the end.
TEST (NameEditor, CommitsOrCancelsOnce)
{
    NameEditor editor;
    editor.setText ("Kick", false);
    juce::StringArray commits;
    int cancels = 0;
    editor.onCommit = [&commits] (const juce::String& t) { commits.add (t); };
    editor.onCancel = [&cancels] { ++cancels; };

    editor.commit();
    editor.commit();
    editor.cancel();
    EXPECT_EQ (commits, juce::StringArray ({"Kick"}));
    EXPECT_EQ (cancels, 0);
    EXPECT_TRUE (editor.isDone());

    NameEditor second;
    second.onCommit = [&commits] (const juce::String& t) { commits.add (t); };
    second.onCancel = [&cancels] { ++cancels; };
    second.cancel();
    second.commit(); // focus lost after Escape
    EXPECT_EQ (cancels, 1);
    EXPECT_EQ (commits.size(), 1);

    NameEditor third;
    third.onCommit = [&commits] (const juce::String& t) { commits.add (t); };
    third.onCancel = [&cancels] { ++cancels; };
    // Dismissing ends the edit without either callback, and blocks both afterwards.
    third.dismiss();
    third.commit();
    third.cancel();
    EXPECT_EQ (cancels, 1);
    EXPECT_EQ (commits.size(), 1);
}

TEST (NameEditor, KeysDriveIt)
{
    NameEditor editor;
    editor.setSize (200, 24);
    juce::StringArray commits;
    editor.onCommit = [&commits] (const juce::String& t) { commits.add (t); };
    editor.setText ("Snare", false);
    // The key goes straight to the editor, so no window or focus is needed. The second Return must
    // not commit again.
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    uitest::pumpMessages();
    EXPECT_EQ (commits, juce::StringArray ({"Snare"}));

    EXPECT_FALSE (editor.isMultiLine());
    EXPECT_EQ (editor.getLeftIndent(), 6);
    EXPECT_EQ (editor.getTopIndent(), 0);
    // Zero ARGB is fully transparent, so what lies under the editor shows through.
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId).getARGB(), 0u);

    NameEditor escaped;
    int cancels = 0;
    escaped.onCancel = [&cancels] { ++cancels; };
    escaped.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    uitest::pumpMessages();
    EXPECT_EQ (cancels, 1);
}

TEST (DurationText, ReadsTypedDurations)
{
    struct Case
    {
        const char* text;
        bool ok;
        double seconds;
    };
    // A bare number is seconds; units ignore case, and spaces around the text are dropped. "1:30"
    // is 1 * 60 + 30 = 90. After a colon the seconds must be below 60, so "0:59.5" passes and
    // "1:60" fails.
    const Case cases[] = {
        {"90", true, 90.0},      {"1:30", true, 90.0},     {"2m", true, 120.0},    {"1.5 minutes", true, 90.0},
        {"45 secs", true, 45.0}, {" 3 MIN ", true, 180.0}, {"+2s", true, 2.0},     {".5", true, 0.5},
        {"5.", true, 5.0},       {"0", true, 0.0},         {"0:59.5", true, 59.5}, {"10 seconds", true, 10.0},
        {"1:75", false, 0.0},    {"-5", false, 0.0},       {"abc", false, 0.0},    {":30", false, 0.0},
        {"5 hours", false, 0.0}, {"1:30:00", false, 0.0},  {"", false, 0.0},       {"   ", false, 0.0},
        {"1e3", false, 0.0},     {"1,5", false, 0.0},      {"1.2.3", false, 0.0},  {"1:60", false, 0.0},
        {"m", false, 0.0},       {".", false, 0.0},
    };

    for (const auto& c : cases)
    {
        // A value no case expects on success: a refused text must leave the output untouched, so
        // -1 must still be there.
        double seconds = -1.0;
        EXPECT_EQ (parseDurationText (c.text, seconds), c.ok) << "'" << c.text << "'";
        EXPECT_DOUBLE_EQ (seconds, c.ok ? c.seconds : -1.0) << c.text;
    }
}

TEST (TextWidth, TabButtonWidth)
{
    // With no text only the fixed 32 pixels remain.
    EXPECT_EQ (buttonTextWidth (""), 32);
    EXPECT_EQ (buttonTextWidth ("Devices"), (int)std::ceil (juce::Font (14.0f).getStringWidthFloat ("Devices")) + 32);
}

TEST (MinimumSizeView, ThePanelFillsThePlaceAndKeepsItsMinimumBelowIt)
{
    // JUCE counts nested initialisers, so the end of this one does not shut down the library held
    // by the global environment.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component panel;
    MinimumSizeView view (panel, 300, 200);
    // Read from the view, since the thickness depends on the look and feel.
    const int bar = view.getScrollBarThickness();

    // Place size, then the panel's size: a bar along one edge takes room from the other.
    struct Case
    {
        int width, height, panelWidth, panelHeight;
    };
    // The minimum is 300 by 200. At 300 + bar - 1 wide and 150 high, the vertical bar leaves 299,
    // one short, so the panel stays at 300 and scrolls both ways. The last case is large enough in
    // both directions, so no bar may take any room.
    const Case cases[] = {
        {400, 300, 400, 300},       // room: the panel fills the place
        {400, 150, 400 - bar, 200}, // scrolls down; the bar takes its width
        {250, 300, 300, 300 - bar}, // scrolls across; the bar takes its height
        {250, 150, 300, 200},
        {300 + 2 * bar, 150, 300 + bar, 200}, // the vertical bar leaves width enough
        {300 + bar - 1, 150, 300, 200},       // not quite: it scrolls across too
        {400, 200 + bar - 1, 400, 200 + bar - 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        view.setBounds (0, 0, c.width, c.height);
        EXPECT_EQ (panel.getWidth(), c.panelWidth);
        EXPECT_EQ (panel.getHeight(), c.panelHeight);
    }

    // A new minimum takes effect at once; the panel is shown, not owned.
    view.setBounds (0, 0, 400, 300);
    // 500 is more than the 300 available, so a vertical bar appears and narrows the panel, with no
    // new setBounds call.
    view.setMinimumSize (0, 500);
    EXPECT_EQ (panel.getHeight(), 500);
    EXPECT_EQ (panel.getWidth(), 400 - bar);
    EXPECT_EQ (view.getViewedComponent(), &panel);
}

// The work bar: a rounded track, and a fill never thinner than the bar's height, clipped to
// the track's round ends.
TEST (WorkBar, TrackAndFillOfAKnownFraction)
{
    juce::ScopedJuceInitialiser_GUI gui;
    WorkBar bar;
    bar.setSize (300, 10);
    constexpr juce::uint32 track = 0xff2e3438, fill = 0xffe7e9ea, black = 0xff000000;
    // At 0.01 the fill would be 300 * 0.01 = 3 wide and is raised to the height, 10; at 0 there is
    // no fill at all.
    const struct
    {
        double progress;
        int fillEnd; // the fill covers x below this on the middle row
    } cases[] = {{0.0, 0}, {0.01, 10}, {0.5, 150}, {1.0, 300}};
    for (const auto& c : cases)
    {
        bar.setProgress (c.progress);
        const auto image = uitest::render (bar);
        SCOPED_TRACE (c.progress);
        // 3 and 7 lie within the smallest fill, 145 and 155 on either side of the half-way end,
        // and 296 is reached only by the full bar.
        for (const int x : {3, 7, 60, 145, 155, 296})
            EXPECT_TRUE (pixelIs (image, x, 5, x < c.fillEnd ? fill : track, 12)) << "x " << x;
        // The round ends leave the corners to what lies under the bar.
        EXPECT_TRUE (pixelIs (image, 0, 0, black, 40));
        EXPECT_TRUE (pixelIs (image, 299, 9, black, 40));
        // Saves a picture at four times the size, 1200 by 40, for viewing; no check reads it.
        juce::FileOutputStream out (rig::shotFile ("work-bar-" + juce::String (c.progress) + ".png"));
        juce::PNGImageFormat().writeImageToStream (uitest::render (bar, 4.0f), out);
    }
}
