/*
 * Exercises the main window's small widgets one at a time, without opening a window. Mouse events
 * are built by hand and passed straight to the handlers, so the message loop has to run only for
 * delayed work such as the dial's mute check and the header's change notices. Callbacks write into
 * counters or vectors, which the tests compare with the expected calls and, where it matters,
 * their order. Drawing is checked by painting a widget into an image in memory and probing its
 * pixels.
 */
#include "main/main-component-widgets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
// A left-button event on a component; positions are local.
juce::MouseEvent widgetEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, int clicks = 1,
                              juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    // The press point travels separately from the current one, so a handler can measure the drag
    // from where it began. Both component arguments are the widget itself, which keeps the
    // positions local to it.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now, clicks, false);
}

void pumpFor (int milliseconds)
{
    // Runs the message loop in slices of 10 ms until the time is up, so timers and posted
    // callbacks get their turn, which a plain sleep would not give them.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

// Drags in one gesture from a press point by the given offsets in turn.
template <typename Widget>
void dragBy (Widget& widget, juce::Point<float> press, std::initializer_list<juce::Point<float>> steps)
{
    widget.mouseDown (widgetEvent (widget, press, press));
    auto last = press;
    for (auto step : steps)
    {
        // Each offset counts from the press point, not from the step before: offsets of 10 and
        // then 30 end 30 px away, not 40.
        last = press + step;
        widget.mouseDrag (widgetEvent (widget, last, press));
    }
    widget.mouseUp (widgetEvent (widget, last, press));
}

// GoogleTest builds a new fixture for each test, so JUCE starts and shuts down around every one.
// The widgets are locals of the test body and are therefore gone before the gui member shuts the
// library down.
class WidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

// Counts every callback of a dial.
struct DialCalls
{
    int level = 0, dragEnd = 0, mute = 0;

    // The callbacks keep this object's address, so it must stay in place for as long as the dial
    // can still report. One object may serve several dials, whose counts then add up.
    void attach (MainComponent::VolumeDial& dial)
    {
        dial.onLevelChange = [this] { ++level; };
        dial.onDragEnd = [this] { ++dragEnd; };
        dial.onMuteClick = [this] { ++mute; };
    }
};
} // namespace

TEST_F (WidgetsTest, WidgetsVolumeDialKnobDragNeedsTwoPixelsAndTravelsNinety)
{
    MainComponent::VolumeDial dial ("Out");
    dial.setBounds (0, 0, 80, 24);
    DialCalls calls;
    calls.attach (dial);
    // Starts at the bottom without a report, so the upward travel reads directly as the value and
    // the counters stay at zero.
    dial.setValue (0.0, false);
    const juce::Point<float> press (10.0f, 12.0f);

    // 1 px is below the drag threshold: nothing changes, nothing is reported,
    // and the release is a plain click, not a drag end.
    dial.mouseDown (widgetEvent (dial, press, press));
    dial.mouseDrag (widgetEvent (dial, press + juce::Point<float> (0.0f, -1.0f), press));
    EXPECT_DOUBLE_EQ (dial.getValue(), 0.0);
    EXPECT_EQ (calls.level, 0);

    // 90 px up is the whole range; further up stays at full.
    dial.mouseDrag (widgetEvent (dial, press + juce::Point<float> (0.0f, -45.0f), press));
    // 45 of the 90 px give 0.5, measured from the press point, so the earlier 1 px step adds
    // nothing.
    EXPECT_NEAR (dial.getValue(), 0.5, 1e-9);
    dial.mouseDrag (widgetEvent (dial, press + juce::Point<float> (0.0f, -90.0f), press));
    EXPECT_DOUBLE_EQ (dial.getValue(), 1.0);
    dial.mouseDrag (widgetEvent (dial, press + juce::Point<float> (0.0f, -140.0f), press));
    EXPECT_DOUBLE_EQ (dial.getValue(), 1.0);
    // Every step past the threshold reports, moved or not.
    EXPECT_EQ (calls.level, 3);

    dial.mouseUp (widgetEvent (dial, press + juce::Point<float> (0.0f, -140.0f), press));
    EXPECT_EQ (calls.dragEnd, 1);
    // Longer than the 220 ms after which a click's delayed check would fire, so a wrong mute call
    // would show up here.
    pumpFor (300);
    EXPECT_EQ (calls.mute, 0) << "a drag is never a mute click";
}

TEST_F (WidgetsTest, WidgetsVolumeDialClickChecksGiveOneMuteClick)
{
    MainComponent::VolumeDial dial ("Out");
    dial.setBounds (0, 0, 80, 24);
    DialCalls calls;
    calls.attach (dial);
    const juce::Point<float> at (10.0f, 12.0f);

    // Two quick clicks: the first check sees a newer press and stays quiet.
    dial.mouseDown (widgetEvent (dial, at, at));
    dial.mouseUp (widgetEvent (dial, at, at));
    dial.mouseDown (widgetEvent (dial, at, at, 2));
    dial.mouseUp (widgetEvent (dial, at, at, 2));
    pumpFor (100);
    EXPECT_EQ (calls.mute, 0) << "the check waits 220 ms";
    // Brings the total to at least 400 ms, past the due time of both clicks' checks. Only the
    // second press is still the newest, so one mute call comes out of two clicks.
    pumpFor (300);
    EXPECT_EQ (calls.mute, 1);

    // A dial that goes before its check fires calls nothing.
    {
        MainComponent::VolumeDial gone ("In");
        gone.setBounds (0, 0, 80, 24);
        // Shares the counter of the first dial, which already stands at 1; a check that outlived
        // this dial would raise it to 2.
        calls.attach (gone);
        gone.mouseDown (widgetEvent (gone, at, at));
        gone.mouseUp (widgetEvent (gone, at, at));
    }
    pumpFor (300);
    EXPECT_EQ (calls.mute, 1);

    // In the bar style a click does nothing at all.
    MainComponent::VolumeDial bar ("Out");
    bar.setBarStyle (true);
    bar.setBounds (0, 0, 120, 24);
    DialCalls barCalls;
    barCalls.attach (bar);
    bar.mouseDown (widgetEvent (bar, {60.0f, 12.0f}, {60.0f, 12.0f}));
    bar.mouseUp (widgetEvent (bar, {60.0f, 12.0f}, {60.0f, 12.0f}));
    pumpFor (300);
    // The counters only ever go up, so a sum of zero proves that none of the three callbacks ran.
    EXPECT_EQ (barCalls.mute + barCalls.level + barCalls.dragEnd, 0);
}

TEST_F (WidgetsTest, WidgetsVolumeDialSetValueAndMidi)
{
    MainComponent::VolumeDial dial ("Out");
    DialCalls calls;
    calls.attach (dial);

    // The second call would move the value by 0.0002, less than the 0.0005 needed, so the first
    // value stays.
    dial.setValue (0.5002, false);
    dial.setValue (0.5, false);
    EXPECT_DOUBLE_EQ (dial.getValue(), 0.5002) << "moves under 0.0005 are not changes";
    EXPECT_EQ (calls.level, 0);

    // Out of range values are clamped to the nearest end, and the true argument asks for the
    // report that the calls above left out.
    dial.setValue (-3.0, true);
    EXPECT_DOUBLE_EQ (dial.getValue(), 0.0);
    EXPECT_EQ (calls.level, 1);

    // A controller reports every message, even one that moves nothing.
    dial.beginMidiChange();
    // Both messages move the dial by 0.0002 at most, which setValue would ignore, yet each one is
    // reported: 1 from before plus 2 makes 3.
    dial.setMidiValue (0.0002f);
    dial.setMidiValue (0.0f);
    EXPECT_EQ (calls.level, 3);
    EXPECT_FLOAT_EQ (dial.getMidiValue(), 0.0f);
    // Closing the controller's change reports through the same callback as the end of a mouse
    // drag.
    dial.endMidiChange();
    EXPECT_EQ (calls.dragEnd, 1);
}

TEST_F (WidgetsTest, WidgetsVolumeDialStylesLayOutTheirParts)
{
    MainComponent::VolumeDial dial ("Out");
    EXPECT_FALSE (dial.getMuteButton().isVisible());
    dial.setBarStyle (true);
    dial.setBounds (0, 0, 140, 20);
    EXPECT_TRUE (dial.getMuteButton().isVisible());
    EXPECT_EQ (dial.getMuteButton().getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    // 24 px for the button, 36 for the name, 2 + 4 of spacing.
    EXPECT_EQ (dial.getBarArea(), juce::Rectangle<int> (26, 0, 140 - 24 - 36 - 4, 20));

    // The bar style follows the horizontal distance over the bar's width.
    DialCalls calls;
    calls.attach (dial);
    dial.setValue (0.0, false);
    const float width = (float)dial.getBarArea().getWidth();
    // The value moves by the distance dragged and does not jump to the pointer. Half the width is
    // 38 px, so 0 becomes 0.5; taken as a position, x = 88 would give about 0.82.
    dragBy (dial, {50.0f, 10.0f}, {{width / 2.0f, 0.0f}});
    EXPECT_NEAR (dial.getValue(), 0.5, 0.02);
    EXPECT_EQ (calls.dragEnd, 1);

    // The icon strip: a press on the icon is a mute click at once and no drag.
    MainComponent::VolumeDial strip ("");
    strip.setIconStripStyle (juce::Colour (0xff6e7681));
    strip.setBounds (0, 0, 160, 20);
    EXPECT_FALSE (strip.getMuteButton().isVisible());
    DialCalls stripCalls;
    stripCalls.attach (strip);
    // The press at x = 5 falls on the 20 px icon, so the 60 px of movement that follow must not
    // change the value. No message loop runs before the checks, which proves the mute call does
    // not wait for the 220 ms check.
    dragBy (strip, {5.0f, 10.0f}, {{60.0f, 0.0f}});
    EXPECT_EQ (stripCalls.mute, 1);
    EXPECT_EQ (stripCalls.level, 0);
    // No value was ever set on this strip, so this also fixes the starting value of a dial at
    // full.
    EXPECT_DOUBLE_EQ (strip.getValue(), 1.0);
    // icon 20 px: e = 26, bar from 32, width 160 - 26 - 42 - 12.
    EXPECT_EQ (strip.getBarArea(), juce::Rectangle<int> (32, 0, 80, 20));
}

TEST_F (WidgetsTest, WidgetsPanBarSnapsShowsAndFramesTheDoubleClick)
{
    MainComponent::PanBar pan;
    pan.setBounds (0, 0, 30, 40);
    // One list for all three callbacks, so the comparison checks their order as well as their
    // number.
    std::vector<juce::String> calls;
    pan.onDragStart = [&] { calls.push_back ("start"); };
    pan.onChange = [&] (float v) { calls.push_back (juce::String (v, 3)); };
    pan.onDragEnd = [&] { calls.push_back ("end"); };

    // From 0.2, 13 px down lands at 0.027, inside the snap to the centre.
    pan.setValue (0.2f);
    const juce::Point<float> press (15.0f, 20.0f);
    pan.mouseDown (widgetEvent (pan, press, press));
    // A pan bar moves by 1 for every 75 px: 0.2 - 13 / 75 is about 0.027.
    pan.mouseDrag (widgetEvent (pan, press + juce::Point<float> (0.0f, 13.0f), press));
    EXPECT_FLOAT_EQ (pan.getValue(), 0.0f);
    EXPECT_TRUE (pan.isDragging());
    EXPECT_EQ (pan.getReadout(), juce::String ("C"));
    // Counted from the value at the press, not from the snapped one: 0.2 - 30 / 75 = -0.2, shown
    // as L20. The snap therefore never holds a drag that goes on.
    pan.mouseDrag (widgetEvent (pan, press + juce::Point<float> (0.0f, 30.0f), press));
    EXPECT_EQ (pan.getReadout(), juce::String ("L20"));
    pan.mouseUp (widgetEvent (pan, press + juce::Point<float> (0.0f, 30.0f), press));
    // The list begins with the drag, so the earlier setValue to 0.2 made no report.
    EXPECT_EQ (calls, (std::vector<juce::String>{"start", "0.000", "-0.200", "end"}));
    EXPECT_FALSE (pan.isDragging());

    // The double click's own second press starts nothing; the double click
    // reports the centre once between a start and an end.
    calls.clear();
    // The click count of 2 marks this as the second press. If it opened a drag of its own, the
    // list would hold a second start and end.
    pan.mouseDown (widgetEvent (pan, press, press, 2));
    pan.mouseDoubleClick (widgetEvent (pan, press, press, 2));
    pan.mouseUp (widgetEvent (pan, press, press, 2));
    EXPECT_EQ (calls, (std::vector<juce::String>{"start", "0.000", "end"}));
    EXPECT_FLOAT_EQ (pan.getValue(), 0.0f);

    // setValue clamps and reports nothing.
    calls.clear();
    pan.setValue (3.0f);
    EXPECT_FLOAT_EQ (pan.getValue(), 1.0f);
    EXPECT_EQ (pan.getReadout(), juce::String ("R100"));
    EXPECT_TRUE (calls.empty());
}

TEST_F (WidgetsTest, WidgetsWidthBarRangeAndReadout)
{
    MainComponent::PanBar width;
    // The same class serves as the width control. Its range then runs from 1 to 2 instead of -1 to
    // 1, so the 0 set below is raised to 1.
    width.widthMode = true;
    width.setBounds (0, 0, 30, 40);
    width.setValue (0.0f);
    EXPECT_FLOAT_EQ (width.getValue(), 1.0f);

    // 75 px up is half the range; there is no snap in width mode.
    std::vector<float> values;
    width.onChange = [&] (float v) { values.push_back (v); };
    const juce::Point<float> press (15.0f, 20.0f);
    width.mouseDown (widgetEvent (width, press, press));
    // 2 px of the 150 px range add 0.0133. So small a step away from the start would be lost if
    // the pan bar's snap applied here.
    width.mouseDrag (widgetEvent (width, press + juce::Point<float> (0.0f, -2.0f), press));
    EXPECT_NEAR (width.getValue(), 1.0133f, 1e-4f);
    width.mouseDrag (widgetEvent (width, press + juce::Point<float> (0.0f, -75.0f), press));
    EXPECT_FLOAT_EQ (width.getValue(), 1.5f);
    EXPECT_EQ (width.getReadout(), juce::String ("150%"));
    // 400 px would add about 2.67, so the value is held at its upper end of 2.
    width.mouseDrag (widgetEvent (width, press + juce::Point<float> (0.0f, -400.0f), press));
    EXPECT_EQ (width.getReadout(), juce::String ("200%"));
    width.mouseUp (widgetEvent (width, press + juce::Point<float> (0.0f, -400.0f), press));
    EXPECT_EQ (values.size(), 3u);

    // Returns the width to 1, its neutral value, and reports it through onChange, which the last
    // entry of the list shows.
    width.mouseDoubleClick (widgetEvent (width, press, press, 2));
    EXPECT_FLOAT_EQ (width.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (values.back(), 1.0f);
}

TEST_F (WidgetsTest, WidgetsFindFieldKeys)
{
    MainComponent::FindField field;
    std::vector<juce::String> calls;
    field.onReturn = [&] { calls.push_back ("return"); };
    field.onShiftReturn = [&] { calls.push_back ("shift"); };
    field.onEscape = [&] { calls.push_back ("escape"); };
    // Claims Ctrl+F only, so the keys tried first pass by the filter and reach the field's own
    // handling.
    field.keyFilter = [] (const juce::KeyPress& key)
    { return key == juce::KeyPress ('f', juce::ModifierKeys::ctrlModifier, 0); };

    // Shift+Return must reach its own callback and not the plain one as well; the list of exactly
    // three calls below would show a double.
    EXPECT_TRUE (field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (calls, (std::vector<juce::String>{"shift", "return", "escape"}));

    // A key the filter claims selects the whole text and goes no further.
    field.setText ("needle", false);
    // Leaves the caret inside the word with nothing selected, so the full selection found
    // afterwards can only come from the claimed key.
    field.setCaretPosition (2);
    EXPECT_TRUE (field.keyPressed (juce::KeyPress ('f', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (field.getHighlightedRegion(), juce::Range<int> (0, 6));
    EXPECT_EQ (field.getText(), juce::String ("needle"));
    EXPECT_EQ (calls.size(), 3u);
}

TEST_F (WidgetsTest, WidgetsClipHeaderResetColumnsAndColumnWatch)
{
    MainComponent::ClipHeader header;
    // The numbers after the name are the column id, the width, its minimum and maximum, and the
    // JUCE property flags. 3 means visible and resizable; 15 adds draggable and listed in the
    // column menu, so only Type can appear there.
    header.addColumn ("#", 7, 44, 36, 72, 3);
    header.addColumn ("Type", 2, 72, 60, 100, 15);
    int resets = 0;
    header.onResetColumns = [&] { ++resets; };
    std::vector<bool> changes;
    MainComponent::ColumnWatch watch;
    watch.onColumnsChanged = [&] (bool structural) { changes.push_back (structural); };
    header.addListener (&watch);

    juce::PopupMenu menu;
    header.addMenuItems (menu, 2);
    juce::PopupMenu::MenuItemIterator items (menu);
    int lastId = 0, separators = 0, listed = 0;
    juce::String lastText;
    while (items.next())
    {
        auto& item = items.getItem();
        // Separators are counted apart, and entries with id 0 are passed over because they cannot
        // be chosen.
        if (item.isSeparator)
            ++separators;
        else if (item.itemID != 0)
        {
            lastId = item.itemID;
            lastText = item.text;
            ++listed;
        }
    }
    // JUCE uses the column ids as menu ids, so the id of the reset entry must stay clear of every
    // column's id, here 7 and 2.
    EXPECT_EQ (lastId, 1000);
    EXPECT_EQ (lastText, juce::String ("Reset columns"));
    EXPECT_EQ (separators, 1);
    EXPECT_EQ (listed, 2) << "the one menu-listed column and Reset columns";

    // The reset id is answered by the callback alone, and the columns stay as they are until its
    // owner acts.
    header.reactToMenuItem (1000, 2);
    EXPECT_EQ (resets, 1);
    EXPECT_TRUE (header.isColumnVisible (2));

    // Other ids go to the header itself: id 2 hides the Type column.
    header.reactToMenuItem (2, 2);
    EXPECT_FALSE (header.isColumnVisible (2));
    EXPECT_EQ (resets, 1);
    // 50 lies within the column's limits of 36 and 72, so it is taken as given and counts as a
    // resize, not as a structural change.
    header.setColumnWidth (7, 50);
    // JUCE sends header changes to listeners from the message loop and may merge several into one.
    // The checks below therefore look at the first and last notice rather than at a count.
    pumpFor (50);
    // The watch is declared after the header and so is destroyed first; it must be off the
    // listener list by then.
    header.removeListener (&watch);
    ASSERT_FALSE (changes.empty());
    EXPECT_TRUE (changes.front());
    EXPECT_FALSE (changes.back());
}

TEST_F (WidgetsTest, WidgetsPlaybackComboPickAndFieldFilter)
{
    MainComponent::PlaybackCombo combo;
    combo.addItem ("First", 1);
    combo.addItem ("Second", 2);
    std::vector<int> picks;
    // Captured by reference, so changing it later changes what the callback answers: true means
    // the owner has dealt with the pick, false lets the box select the item.
    bool handle = true;
    combo.onPick = [&] (int id)
    {
        picks.push_back (id);
        return handle;
    };

    combo.handleMenuResult (2);
    EXPECT_EQ (combo.getSelectedId(), 0) << "a handled pick leaves the box alone";
    handle = false;
    // A result of 0 is a menu closed without a choice. It reaches no callback, which is why the
    // list holds just two picks.
    combo.handleMenuResult (0);
    combo.handleMenuResult (2);
    EXPECT_EQ (combo.getSelectedId(), 2);
    EXPECT_EQ (picks, (std::vector<int>{2, 2}));

    juce::TextEditor field;
    field.setText ("1a2.55", false);
    field.setCaretPosition (6);
    // Drops the letter and keeps one digit after the point, so 1a2.55 becomes 12.5. The caret at 6
    // is pulled back to the new end, 4.
    filterDecimalFieldText (field);
    EXPECT_EQ (field.getText(), juce::String ("12.5"));
    EXPECT_EQ (field.getCaretPosition(), 4);
    field.setText ("x98", false);
    field.setCaretPosition (1);
    filterDecimalFieldText (field);
    EXPECT_EQ (field.getText(), juce::String ("98"));
    // The caret keeps its index where the shorter text allows: it stays at 1, although the
    // character removed stood before it.
    EXPECT_EQ (field.getCaretPosition(), 1);
}

TEST_F (WidgetsTest, WidgetsSmallRules)
{
    // The quiet time after a popup, including before any popup and across the counter's wrap.
    struct Case
    {
        // Both are readings of the 32-bit millisecond counter, and a last of 0 stands for no popup
        // so far.
        juce::uint32 now, last;
        bool over;
    };
    // 300 ms is still quiet and 400 ms is over. Across the wrap, 0xffffff00 lies 256 before zero,
    // so a now of 100 is 356 ms later and still quiet, while 300 is 556 ms later and over. The
    // unsigned difference gives these without a special case.
    const Case cases[] = {
        {5000, 0, true}, {5000, 4700, false}, {5000, 4600, true}, {100, 0xffffff00u, false}, {300, 0xffffff00u, true}};
    for (const auto& c : cases)
        EXPECT_EQ (MainComponent::DeviceBackgroundClicks::popupQuietOver (c.now, c.last), c.over)
            << c.now << " " << c.last;

    // The inset does not grow steadily with the size: it changes at 28 and again at 35, so both
    // sides of each step are checked.
    EXPECT_EQ (MainComponent::IconButton::ownImageInset (27), 2);
    EXPECT_EQ (MainComponent::IconButton::ownImageInset (28), 3);
    EXPECT_EQ (MainComponent::IconButton::ownImageInset (34), 3);
    EXPECT_EQ (MainComponent::IconButton::ownImageInset (35), 1);

    EXPECT_EQ (MainComponent::CaptionButton::glyphColour (2, true, false), juce::Colour (0xffef0101));
    EXPECT_EQ (MainComponent::CaptionButton::glyphColour (2, true, true), juce::Colour (0xffffffff));
    EXPECT_EQ (MainComponent::CaptionButton::glyphColour (0, false, false), juce::Colour (0xff9197a1));

    MainComponent::Wordmark mark ("Tundrel");
    int clicks = 0;
    mark.onClick = [&] { ++clicks; };
    mark.mouseUp (widgetEvent (mark, {2.0f, 2.0f}, {2.0f, 2.0f}));
    // Only the left button counts as a click, so the total stays at 1 after this release.
    mark.mouseUp (widgetEvent (mark, {2.0f, 2.0f}, {2.0f, 2.0f}, 1,
                               juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (clicks, 1);
    mark.mouseEnter (widgetEvent (mark, {2.0f, 2.0f}, {2.0f, 2.0f}));
    EXPECT_EQ (mark.findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
    mark.mouseExit (widgetEvent (mark, {2.0f, 2.0f}, {2.0f, 2.0f}));
    EXPECT_EQ (mark.findColour (juce::Label::textColourId), juce::Colour (0xffe7e9ea));
}

TEST_F (WidgetsTest, WidgetsIconButtonDrawsItsOwnImages)
{
    MainComponent::IconButton button ("Home");
    button.setBounds (0, 0, 40, 40);
    auto normal = std::make_unique<juce::DrawableRectangle>();
    normal->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f)));
    normal->setFill (juce::Colour (0xffe7e9ea));
    // Without an outline, every painted pixel has the plain fill colour and can be compared
    // exactly.
    normal->setStrokeThickness (0.0f);
    button.setOwnImages (std::move (normal), nullptr);
    ASSERT_TRUE (button.hasOwnImages());

    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        // Painted as highlighted but not pressed, the state whose image was passed as null above.
        button.paintButton (g, true, false);
    }
    // Fitted into the bounds less the 1 px inset of a 40 px button.
    EXPECT_EQ (image.getPixelAt (0, 20).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (20, 20).getARGB(), 0xffe7e9eau) << "no highlighted image: the normal one";
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xffe7e9eau);
}

// The hand cursors are made on first use; a library restart (as between these
// tests) must not free them on a display that is already closed.
TEST (WidgetsKnobCursors, SurviveALibraryRestart)
{
    // This test does without the fixture because it has to start and stop JUCE itself, so it needs
    // its own display check.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    for (int round = 0; round < 2; ++round)
    {
        // Declared before the widgets, so it is destroyed after them at the end of each round. The
        // second round then meets cursors that were made under the first start of the library.
        juce::ScopedJuceInitialiser_GUI gui;
        MainComponent::PanBar pan;
        EXPECT_EQ (pan.getMouseCursor(), KnobHand::openHand());
        MainComponent::VolumeDial dial ("Out");
        dial.setBarStyle (false);
        EXPECT_EQ (dial.getMouseCursor(), KnobHand::openHand());
    }
}

namespace
{
juce::Image paintWidget (juce::Component& c)
{
    // Takes the widget's current size, so its bounds must be set first. The result is a snapshot,
    // and a later change shows only after painting again.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    // Opaque black gives pixels the widget leaves alone one known value, which anyNotBlack relies
    // on.
    g.fillAll (juce::Colour (0xff000000));
    c.paintEntireComponent (g, false);
    return image;
}

bool anyPixel (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
{
    // The right and bottom edges are excluded. The match is exact, so a pixel blended at a smooth
    // edge does not count as the colour.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getARGB() == argb)
                return true;
    return false;
}

bool anyNotBlack (const juce::Image& image, juce::Rectangle<int> area)
{
    // The area must lie inside the image: JUCE returns transparent black for a pixel outside it,
    // which differs from opaque black and would count as drawn.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getARGB() != 0xff000000u)
                return true;
    return false;
}
} // namespace

TEST_F (WidgetsTest, WidgetsDialAndBarDrawTheirStyles)
{
    // Bar style at half: the fill left of the middle, the bare track right of it.
    MainComponent::VolumeDial bar ("Out");
    bar.setBarStyle (false);
    bar.setBounds (0, 0, 140, 20);
    bar.setValue (0.5, false);
    auto image = paintWidget (bar);
    const auto area = bar.getBarArea();
    // Probes 10 px in from each end, well away from the bar's rims and from the middle, where the
    // fill stops.
    EXPECT_EQ (image.getPixelAt (area.getX() + 10, 10).getARGB(), 0xff6e7681u);
    EXPECT_EQ (image.getPixelAt (area.getRight() - 10, 10).getARGB(), 0xff2e3438u);
    bar.setMuted (true);
    image = paintWidget (bar);
    EXPECT_EQ (image.getPixelAt (area.getX() + 10, 10).getARGB(), 0xff545d63u) << "the muted look";

    // The icon strip draws its idle colour in the fill.
    MainComponent::VolumeDial strip ("");
    strip.setIconStripStyle (juce::Colour (0xff8090a0));
    strip.setBounds (0, 0, 160, 20);
    image = paintWidget (strip);
    // The area starts 2 px inside the bar, which begins at 32, and takes the middle 4 of its 20 px
    // height. The strip still has its full starting value, so the fill reaches there.
    EXPECT_TRUE (anyPixel (image, {34, 8, 20, 4}, 0xff8090a0u));

    // A knob smaller than 8 px draws nothing at all; a larger one draws its arc.
    MainComponent::VolumeDial knob ("Out");
    // With 9 px of height, what remains for the knob is under the 8 px limit, and the name is left
    // out along with it.
    knob.setBounds (0, 0, 9, 9);
    image = paintWidget (knob);
    EXPECT_FALSE (anyNotBlack (image, image.getBounds()));
    knob.setBounds (0, 0, 80, 26);
    image = paintWidget (knob);
    EXPECT_TRUE (anyNotBlack (image, {0, 0, 24, 26}));
    EXPECT_TRUE (anyNotBlack (image, {26, 0, 54, 26})) << "the name beside the knob";

    // A dragged pan bar shows its readout in the label strip.
    MainComponent::PanBar pan;
    pan.setBounds (0, 0, 40, 44);
    const juce::Point<float> press (20.0f, 20.0f);
    // The press alone brings up the readout, before any movement. It takes the bottom 12 of the 44
    // px, and the release clears it again.
    pan.mouseDown (widgetEvent (pan, press, press));
    image = paintWidget (pan);
    EXPECT_TRUE (anyNotBlack (image, {0, 32, 40, 12})) << "the readout while dragged";
    pan.mouseUp (widgetEvent (pan, press, press));
    image = paintWidget (pan);
    EXPECT_FALSE (anyNotBlack (image, {0, 32, 40, 12}));
}
