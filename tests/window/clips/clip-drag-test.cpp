/*
 * Drives the whole main window with mouse and wheel events sent to its peer, to test dragging
 * clips out of the list and scrolling around it. A drag goes through press(), then mouse() with
 * the button held, then mouse() without it; each event is followed by a short run of the message
 * loop so that its effects land before the checks. The fixture remembers the pointer and the
 * button between events. The edge scroll rules and the drag image are also tested without a
 * window, as plain functions.
 */
#include "main/main-component-controls.h"
#include "main/main-component-parts.h"
#include "main/main-window-test.h"
#include "ui/module-table.h"
#include "window/arrange/arrange-controls.h"
#include "window/clips/clip-drag-controls.h"
#include "window/drums/drum-controls.h"

#include "clips/clip-table-ops.h"
#include "platform/x11-atoms.h"
#include "ui/tool-knob.h"
#include "window/devices/comp-knob.h"
#include "window/drums/drum-panels.h"

namespace
{
// Runs the message loop for a while, so that timers, posted messages and layout get their turn.
// Without it a check could read the state from before an event.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// A silent stereo clip whose numbers agree: 4800 samples at 48000 Hz last 0.1 seconds. It has a
// buffer in every state, so a capturing clip that refuses to be dragged does so for its state and
// not for a missing buffer.
ClipRecord soundClip (const juce::String& id, ClipState state = ClipState::ready)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Clip " + id;
    clip.audio = makeSharedBuffer (2, 4800);
    clip.audio->clear();
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    clip.lengthSeconds = 0.1;
    clip.state = state;
    return clip;
}

// The window on the desktop, driven through its peer as the windowing system would.
class ClipDragTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") != nullptr)
            platform::internWindowManagerAtoms(); // as the program does before its first window
        MainWindowTest::SetUp();
        // A skip raised in the base class only returns from the base's SetUp, so this one has to
        // stop by itself before it touches the window.
        if (IsSkipped())
            return;
        // The window needs a peer before mouse() can send anything through it, and addToDesktop()
        // is what creates one.
        main->setSize (1600, 1000);
        main->addToDesktop (0);
        main->setVisible (true);
        pump (100);
    }

    // Lets go of a button that a test still holds, as after a failed ASSERT. JUCE's mouse source
    // outlives the window, so a held button would carry over into the next test. This must come
    // before the base class takes the window down.
    void TearDown() override
    {
        if (main != nullptr && mouseHeld)
            mouse (last, {});
        MainWindowTest::TearDown();
    }

    // Ids count from 0 as rows do, so in a list that was empty, row 1 holds the clip with id "1";
    // a second call would repeat ids. The default of -1 matches no row, which leaves every clip
    // ready.
    void addClips (int count, int capturingRow = -1)
    {
        for (int i = 0; i < count; ++i)
            main->getClipList().editRecords().push_back (
                soundClip (juce::String (i), i == capturingRow ? ClipState::capturing : ClipState::ready));
        // The records were edited directly, so the list has to be told before the table can show
        // the new rows.
        main->getClipList().changed (false);
        pump (50);
    }

    juce::TableListBox& table() { return main->getClipControls().getTable(); }
    MainComponent::ClipDragControls& drag() { return main->getClipDragControls(); }
    bool dragging() { return main->getClipControls().getTablePanel().isDragAndDropActive(); }

    // The middle of a row, in the window's coordinates.
    juce::Point<float> rowCentre (int row)
    {
        // Asks for the position relative to the table and not to its content, so a scrolled list
        // still gives the place where the row is seen.
        const auto r = table().getRowPosition (row, true).getCentre();
        return main->getLocalPoint (&table(), r).toFloat();
    }

    // Sends one event, with the buttons as they are after it. JUCE compares them with the event
    // before: none then left is a press, left then left is a drag, left then none is a release.
    // The point is in the window's coordinates.
    void mouse (juce::Point<float> at, juce::ModifierKeys mods)
    {
        last = at;
        mouseHeld = mods.isAnyMouseButtonDown();
        main->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        pump (20);
    }

    // Moves there with no button first, so the press lands under a pointer that has already
    // arrived.
    void press (juce::Point<float> at)
    {
        mouse (at, {});
        mouse (at, left);
    }

    const juce::ModifierKeys left{juce::ModifierKeys::leftButtonModifier};
    // Where the last event went. Tests measure their next step from it, and TearDown releases the
    // button there.
    juce::Point<float> last;
    bool mouseHeld = false;
};
} // namespace

TEST_F (ClipDragTest, ARowDragStartsAtEightPixelsAndDropsOnAnArrangementTrack)
{
    addClips (3);
    main->getArrangeControls().toggleView();
    pump (100);
    auto& view = main->getArrangeControls().getView();
    ASSERT_TRUE (view.isShowing());

    const auto start = rowCentre (1);
    press (start);
    mouse (start + juce::Point<float> (7.0f, 0.0f), left);
    EXPECT_FALSE (dragging()) << "7 pixels start nothing";
    EXPECT_TRUE (drag().getDragClipId().isEmpty());
    mouse (start + juce::Point<float> (8.0f, 0.0f), left);
    ASSERT_TRUE (dragging()) << "8 pixels start the drag";
    EXPECT_EQ (drag().getDragClipId(), "1");
    EXPECT_TRUE (drag().isEdgeScrolling()) << "the edge scroll runs while the drag does";

    // Over the arrangement and let go: the clip becomes a region on the track under the mouse.
    const auto target = main->getLocalPoint (&view, view.getLocalBounds().getCentre()).toFloat();
    // A stop half way, so that the drag crosses the window in steps before it reaches the track.
    mouse ((start + target) / 2.0f, left);
    mouse (target, left);
    mouse (target, {});
    EXPECT_TRUE (drag().getDragClipId().isEmpty()) << "letting go clears the dragged clip";
    EXPECT_FALSE (drag().isDragPending());
    const auto& regions = main->getArrangeControls().getModel().arrangeRegions;
    ASSERT_EQ (regions.size(), 1u);
    EXPECT_EQ (regions[0].clip, "1");
}

TEST_F (ClipDragTest, AClipDroppedOnAPadBecomesItsSound)
{
    addClips (2);
    // The crop keeps 3400 - 1000 = 2400 of the 4800 samples, so a pad that took the whole clip
    // would fail the last check.
    auto& clip = main->getClipList().editRecords()[1];
    clip.cropStart = 1000;
    clip.cropEnd = 3400;
    main->setDeviceShown (Module::drums, true);
    pump (100);
    auto& rack = main->getDrumControls().getRack();
    // Pads count from 0 here and from 1 in the status text: index 2 is "Pad 3".
    auto& pad = main->getDrumControls().getViews().getRackPanel().getPad (2);
    ASSERT_TRUE (pad.isShowing());

    press (rowCentre (1));
    // 10 pixels, past the 8 that start a drag.
    mouse (last + juce::Point<float> (0.0f, 10.0f), left);
    ASSERT_TRUE (dragging());
    const auto target = main->getLocalPoint (&pad, pad.getLocalBounds().getCentre()).toFloat();
    mouse (target, left);
    mouse (target, {});
    EXPECT_EQ (main->getStatusText(), "Pad 3: Clip 1.");
    EXPECT_EQ (rack.getPadName (2), "Clip 1");
    const auto sound = rack.getPadSound (2);
    ASSERT_NE (sound.sample, nullptr);
    EXPECT_EQ (sound.sample->getNumSamples(), 2400) << "the pad takes the clip's kept region";
}

TEST_F (ClipDragTest, NothingStartsOnAClipWithoutAudioOrOnTheHeader)
{
    addClips (2, 0);
    const auto capturing = rowCentre (0);
    press (capturing);
    mouse (capturing + juce::Point<float> (0.0f, 12.0f), left);
    EXPECT_FALSE (dragging()) << "a clip still capturing is not dragged";
    mouse (last, {});

    // 4 pixels below the table's top edge, which is inside the header.
    const auto header = main->getLocalPoint (&table(), juce::Point<int> (40, 4)).toFloat();
    press (header);
    mouse (header + juce::Point<float> (30.0f, 0.0f), left);
    EXPECT_FALSE (dragging()) << "a drag on the header moves columns, not clips";
    mouse (last, {});

    // The ready clip below does start one.
    press (rowCentre (1));
    mouse (last + juce::Point<float> (0.0f, 10.0f), left);
    EXPECT_TRUE (dragging());
    EXPECT_EQ (drag().getDragClipId(), "1");
}

TEST_F (ClipDragTest, AHeldDragScrollsTheListAtItsEdges)
{
    addClips (80);
    auto* viewport = table().getViewport();
    // Enough hidden rows that a step in either direction is not cut short by an end of the list.
    ASSERT_GT (viewport->getViewedComponent()->getHeight(), viewport->getHeight() + 400);
    viewport->setViewPosition (0, 600);
    pump (50);

    // The division rounds down to the first row in view, which may be half hidden; two rows
    // further is clear of the top edge.
    const auto visibleTop = viewport->getViewPositionY() / table().getRowHeight() + 2;
    press (rowCentre (visibleTop));
    mouse (last + juce::Point<float> (0.0f, 10.0f), left);
    ASSERT_TRUE (dragging());

    // Held still 30 pixels above the list's view, each tick moves it up by 30.
    const auto viewTop = main->getLocalPoint (viewport, juce::Point<int> (40, 0)).toFloat();
    mouse (viewTop + juce::Point<float> (0.0f, -30.0f), left);
    // Read after mouse(), whose 20 ms of message loop are enough for the drag's own timer to
    // scroll as well. From here to the check nothing runs the loop, so the difference is one
    // tick's work.
    int y = viewport->getViewPositionY();
    ASSERT_TRUE (drag().scrollTick());
    EXPECT_EQ (viewport->getViewPositionY(), y - 30);

    // Just inside the band: 2 pixels a tick.
    mouse (viewTop + juce::Point<float> (0.0f, 59.0f), left);
    y = viewport->getViewPositionY();
    ASSERT_TRUE (drag().scrollTick());
    EXPECT_EQ (viewport->getViewPositionY(), y - 2);

    // In the middle nothing moves; near the bottom it goes down.
    mouse (viewTop + juce::Point<float> (0.0f, (float)viewport->getHeight() / 2.0f), left);
    EXPECT_FALSE (drag().scrollTick());
    mouse (viewTop + juce::Point<float> (0.0f, (float)viewport->getHeight() + 30.0f), left);
    y = viewport->getViewPositionY();
    ASSERT_TRUE (drag().scrollTick());
    EXPECT_EQ (viewport->getViewPositionY(), y + 30);

    // Beside the list, nothing.
    mouse (viewTop + juce::Point<float> (-200.0f, -30.0f), left);
    EXPECT_FALSE (drag().scrollTick());

    // At the top of the list nothing moves any more.
    viewport->setViewPosition (0, 0);
    mouse (viewTop + juce::Point<float> (0.0f, -30.0f), left);
    EXPECT_FALSE (drag().scrollTick());
    EXPECT_EQ (viewport->getViewPositionY(), 0);
    EXPECT_TRUE (drag().isEdgeScrolling()) << "the 16 ms ticks run while the drag does";
}

TEST (ClipDragRules, EdgeBandsAndTheDragText)
{
    struct Case
    {
        int y, height, step;
    };
    // The bands reach 60 pixels to either side of each edge, both ends excluded. The steps fit a
    // third of the way into the band, rounded down, with 2 as the smallest: y 459 of 400 is 459 -
    // 340 = 119 pixels in, which gives 39, while 341 is 1 pixel in and gives 2. A list with no
    // height does not scroll.
    const Case cases[] = {{-30, 400, -30}, {59, 400, -2}, {0, 400, -20},  {-59, 400, -39}, {-60, 400, 0}, {60, 400, 0},
                          {200, 400, 0},   {341, 400, 2}, {430, 400, 30}, {459, 400, 39},  {460, 400, 0}, {10, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ (clipEdgeScrollStep (c.y, c.height), c.step) << c.y << " in " << c.height;

    // A count of 0 is labelled like a single clip; only several clips show a number.
    EXPECT_EQ (clipDragLabel ("Kick", 1), "Kick");
    EXPECT_EQ (clipDragLabel ("Kick", 0), "Kick");
    EXPECT_EQ (clipDragLabel ("Kick", 3), "3 samples");

    const auto image = MainComponent::ClipDragControls::makeDragImage ("A name far too long to fit in the image");
    EXPECT_EQ (image.getWidth(), 120);
    EXPECT_EQ (image.getHeight(), 24);
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xff16181au);
    EXPECT_EQ (image.getPixelAt (117, 12).getARGB(), 0xff16181au) << "the text keeps a 6 pixel margin";
    // Counts light pixels between the margins instead of comparing glyphs, so the check holds
    // whichever font is used. The background is far too dark to count.
    int bright = 0;
    for (int x = 6; x < 114; ++x)
        for (int y = 0; y < 24; ++y)
            bright += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT (bright, 20);
}

namespace
{
// Searches depth first and returns the first showing component of the wanted type, or null. It
// also enters hidden children, but finds nothing there, since isShowing() needs every parent to be
// visible.
template <typename Wanted> juce::Component* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (dynamic_cast<Wanted*> (child) != nullptr && child->isShowing())
            return child;
        if (auto* inner = findChild<Wanted> (*child))
            return inner;
    }
    return nullptr;
}
} // namespace

TEST_F (ClipDragTest, TheWheelMovesTheModularColumnButNotOverAKnob)
{
    // A smaller window, so that four modules in one zone overfill the column.
    main->setSize (1280, 800);
    main->setModularMode (true);
    for (int index : {(int)Module::eq, (int)Module::drums, (int)Module::sampler, (int)Module::mixer})
    {
        main->setDeviceShown (index, true);
        main->moveModuleToZone (index, 3);
    }
    pump (150);
    auto& layout = main->getLayout();
    // Room for the 112 pixel step below, which would otherwise stop at the end of the column.
    ASSERT_GT (layout.getModularContentHeight(), layout.getModularVisibleHeight() + 300);

    const auto wheelAt = [this] (juce::Point<float> at, float deltaY, juce::ModifierKeys mods = {})
    {
        // Places the pointer first, since the wheel acts on what lies under it.
        mouse (at, {});
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = deltaY;
        // The keys held, as the window system reports them with the wheel.
        juce::ModifierKeys::currentModifiers = mods;
        main->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at,
                                           juce::Time::currentTimeMillis(), wheel);
        // The modifiers are global to JUCE, so a Ctrl left set would leak into later events and
        // tests.
        juce::ModifierKeys::currentModifiers = {};
        pump (20);
    };

    auto& handle = *main->getModuleHandle (Module::eq);
    const auto title = main->getLocalPoint (&handle, juce::Point<int> (60, 9)).toFloat();
    const int before = layout.getModularScrollOffset();
    wheelAt (title, -0.5f);
    EXPECT_EQ (layout.getModularScrollOffset(), before + 112) << "half a wheel step is 112 pixels";

    const int scrolled = layout.getModularScrollOffset();
    wheelAt (title, -0.5f, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (layout.getModularScrollOffset(), scrolled) << "Ctrl leaves the column alone";

    // Prefers a knob inside the EQ module; failing that, takes the first showing CompKnob anywhere
    // in the window.
    auto* knob = findChild<ToolKnob> (*main->getModuleComponent (Module::eq));
    if (knob == nullptr)
        knob = findChild<CompKnob> (*main);
    ASSERT_NE (knob, nullptr);
    wheelAt (main->getLocalPoint (knob, knob->getLocalBounds().getCentre()).toFloat(), -0.5f);
    EXPECT_EQ (layout.getModularScrollOffset(), scrolled) << "a wheel over a knob does not move the column";
}

// A quick upward move out of a row drags that row, not the one the pointer is over by then.
TEST_F (ClipDragTest, AQuickUpwardDragTakesThePressedRow)
{
    addClips (3);
    const auto start = rowCentre (2);
    press (start);
    // From the centre of row 2, a row height and 4 pixels up ends over row 1, so taking the row
    // under the pointer would give "1".
    const float rowHeight = (float)table().getRowHeight();
    mouse (start - juce::Point<float> (0.0f, rowHeight + 4.0f), left); // one event, a row and more up
    ASSERT_TRUE (dragging());
    EXPECT_EQ (drag().getDragClipId(), "2");
    mouse (last, {});
}
