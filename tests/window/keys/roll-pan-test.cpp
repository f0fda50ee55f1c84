/*
 * Drives a roll panel through the native window's peer, so that JUCE itself works out hovers,
 * presses, drags, releases and double clicks from the position, the buttons and the time of each
 * event. The window fixture keeps the clock for those events and turns steps and rows into points
 * on screen. On top of it, tests pan with the middle button, read cursors, erase with the right
 * button, and scroll and zoom with the wheel, checking the view and the notes after each gesture.
 * Others set views directly, hold up the disk pool to see where a save is written, and watch the
 * shared display tick while panels are hidden and shown.
 */
#include "../../keys/keys-test-support.h"

#include "platform/x11-atoms.h"
#include "rig/message-loop.h"
#include "ui/display-tick.h"
#include "ui/knob-hand.h"
#include "window/app/main-helpers.h"
#include "window/keys/keys-views.h"
#include "window/keys/roll-panel.h"

using namespace keystest;

namespace
{
// Runs the message loop on this thread for the given time, which lets posted calls such as the
// opening of a menu happen.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// A roll panel in a window of its own, fed through its window's mouse input like the desktop's
// events: two bars of 400 px on screen out of 32, 1/16 grid.
struct WindowRoll
{
    WindowRoll()
    {
        synth.setDataFolder (scratch.folder);
        synth.setMeterAndGrid (4, 4, 16, false);
        // Two bars across 800 pixels give 400 a bar and, with 16 steps in each, 25 a step. The
        // pixel distances in the tests rest on these numbers.
        panel().setBarsShown (2);
        // Set after the meter and the bars, so the count starts from the finished setup.
        synth.onChange = [this] (const KeyboardSynth::Snapshot&) { ++undoSteps; };
        panel().setSize (54 + 18 + 800, 600);
        panel().addToDesktop (0);
        panel().setVisible (true);
        pump (50);
    }
    // Takes the panel off the desktop while it still exists; the views that own it are destroyed
    // after this body.
    ~WindowRoll() { panel().removeFromDesktop(); }

    KeyboardSynth::RollPanel& panel() { return views.getRollPanel(); }
    float rowPixels() { return panel().rowHeight ((int)panel().visibleRows().size()); }

    // Sends the whole state of the mouse, not a change. JUCE compares it with the last one:
    // buttons appearing make a press, the same buttons at a new place a drag, and no buttons a
    // release. That is why `move` after `middle` or `right` is what ends a gesture.
    void send (juce::Point<int> at, juce::ModifierKeys buttons)
    {
        auto* peer = panel().getPeer();
        ASSERT_NE (peer, nullptr);
        time += 500; // far enough apart that no two presses make a double click
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
    }
    void move (juce::Point<int> at) { send (at, {}); }
    void middle (juce::Point<int> at) { send (at, juce::ModifierKeys::middleButtonModifier); }
    void right (juce::Point<int> at) { send (at, juce::ModifierKeys::rightButtonModifier); }

    // The centre of a cell on screen.
    juce::Point<int> cell (int step, int row)
    {
        // Allows for the bars scrolled off to the left: with bar 4 at the left edge, step 64 is
        // the first column. A cell must be asked for again after the view moves, or the point
        // names another step or row.
        const auto area = panel().noteArea();
        const float t = (float)area.getWidth() / (float)(panel().getView().bars * synth.getStepsPerBar());
        return {area.getX() + (int)(((float)(step - panel().getView().bar * synth.getStepsPerBar()) + 0.5f) * t),
                area.getY() + (int)(((float)row + 0.5f) * rowPixels())};
    }

    // A bare X server has no window manager atoms: they must exist before the library opens the display.
    struct Atoms
    {
        Atoms() { platform::internWindowManagerAtoms(); }
    } atoms;
    // The order of these members matters: the atoms above come first, then JUCE, then the folder,
    // the synth and the views that refer to it. Destruction runs the other way.
    juce::ScopedJuceInitialiser_GUI init;
    TempFolder scratch;
    KeyboardSynth synth;
    KeyboardSynthViews views{synth};
    juce::int64 time = juce::Time::currentTimeMillis();
    int undoSteps = 0;
};
} // namespace

TEST (RollPanning, AMiddleDragMovesTheViewByWholeBarsAndRowsAndCarriesTheRest)
{
    WindowRoll f;
    f.panel().scrollBars (4);
    f.panel().setLowPitch (48);
    ASSERT_EQ (f.panel().getView().bar, 4);
    const float rh = f.rowPixels();
    // The drags below round up to whole pixels. With rows of at least 8 pixels, the pixel or two
    // this adds stays well under half a row and cannot tip the view over by one more.
    ASSERT_GE (rh, 8.0f);
    const int topPitch = f.panel().visibleRows().front();

    const juce::Point<int> from (300, 200);
    f.middle (from);
    // Right by a bar and a half shows one bar earlier; the half bar is kept for the next event.
    f.middle (from + juce::Point<int> (600, 0));
    EXPECT_EQ (f.panel().getView().bar, 3);
    f.middle (from + juce::Point<int> (800, 0));
    EXPECT_EQ (f.panel().getView().bar, 2) << "the carried half bar and the new half make a whole one";
    // Back left by three bars; short moves under a bar add up rather than vanish.
    for (int x = 800; x >= -400; x -= 100)
        f.middle (from + juce::Point<int> (x, 0));
    EXPECT_EQ (f.panel().getView().bar, 5);

    // Down by three and a half rows shows three rows higher; the half row is carried.
    const int down = (int)std::ceil (rh * 3.5f);
    f.middle (from + juce::Point<int> (-400, down));
    EXPECT_EQ (f.panel().getView().low, 51);
    EXPECT_EQ (f.panel().visibleRows().front(), topPitch + 3) << "dragging down shows higher pitches";
    // The extra pixel makes sure the total passes four rows in spite of rounding.
    f.middle (from + juce::Point<int> (-400, (int)std::ceil (rh * 4.0f) + 1));
    EXPECT_EQ (f.panel().getView().low, 52);
    // This ends just under half a row above the press point. Four whole rows have come back, which
    // gives 48; the remaining half is not enough for a fifth.
    f.middle (from + juce::Point<int> (-400, -(int)(rh * 0.5f)));
    EXPECT_EQ (f.panel().getView().low, 48);
    f.move (from);

    EXPECT_EQ (f.undoSteps, 0) << "panning edits nothing";
    EXPECT_TRUE (f.synth.getRollNotes().empty());
}

TEST (RollPanning, AMiddleDragOnANoteLeavesItAndShowsTheGrabbingHandUntilTheRelease)
{
    WindowRoll f;
    const int pitch = f.panel().visibleRows()[5];
    f.synth.addNote (4, 4, pitch);
    // Adding the note counts as a change, so the counter restarts before the gesture.
    f.undoSteps = 0;
    const auto onNote = f.cell (5, 5);
    f.move (onNote);
    EXPECT_TRUE (f.panel().cursorAt (onNote) == KnobHand::openHand()) << "a note offers the open hand";

    f.middle (onNote);
    EXPECT_TRUE (f.panel().getMouseCursor() == KnobHand::closedHand());
    f.middle (onNote + juce::Point<int> (0, (int)std::ceil (f.rowPixels() * 2.0f)));
    EXPECT_TRUE (f.panel().cursorAt (f.cell (20, 12)) == KnobHand::closedHand()) << "anywhere while panning";
    // The release comes back at the press point, yet the view stays where the drag left it:
    // letting go is not another move. The note was in row 5 and the view went two rows, so it is
    // now in row 7.
    f.move (onNote);
    const auto rows = f.panel().visibleRows();
    const int rowNow = (int)(std::find (rows.begin(), rows.end(), pitch) - rows.begin());
    EXPECT_EQ (rowNow, 7) << "the note went down with the view";
    EXPECT_TRUE (f.panel().cursorAt (f.cell (5, rowNow)) == KnobHand::openHand()) << "the hand opens on the release";

    const auto notes = f.synth.getRollNotes();
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].start, 4);
    EXPECT_EQ (notes[0].length, 4);
    EXPECT_EQ (notes[0].pitch, pitch) << "the middle button grabs the view, never the note";
    EXPECT_TRUE (f.panel().getSelectedNotes().empty());
    EXPECT_EQ (f.undoSteps, 0);
}

TEST (RollPanning, WithFoldOnTheDragScrollsTheFoldedRows)
{
    WindowRoll f;
    // Starts from the current view and changes the row count alone, so that fewer rows show than
    // there are folded pitches and there is something to scroll.
    auto view = f.panel().getView();
    view.rows = 8;
    f.panel().takeStoredView (view);
    // Twenty neighbouring pitches, 40 to 59. Folded, the panel lists just these from the top, so
    // the eight rows on screen are 59 down to 52.
    for (int p = 40; p < 60; ++p)
        f.synth.addNote (0, 1, p);
    f.panel().setFold (true);
    ASSERT_EQ (f.panel().visibleRows().front(), 59);
    // Read after folding and after the row count changed, because the height of a row depends on
    // how many are shown.
    const float rh = f.rowPixels();

    const juce::Point<int> from (300, 300);
    f.middle (from);
    f.middle (from + juce::Point<int> (0, -(int)std::ceil (rh * 5.0f)));
    EXPECT_EQ (f.panel().visibleRows().front(), 54) << "dragging up shows lower folded pitches";
    // 40 rows are far more than the 12 there are to scroll. The view stops with the lowest pitch
    // at the bottom: 40 to 47 is eight rows.
    f.middle (from + juce::Point<int> (0, -(int)std::ceil (rh * 40.0f)));
    f.move (from);
    EXPECT_EQ (f.panel().visibleRows().front(), 47) << "the last eight folded rows, no further";
    EXPECT_EQ (f.panel().visibleRows().back(), 40);

    // Pulling back moves at once, however far the drag went past the end, and stops at the top.
    f.middle (from);
    f.middle (from + juce::Point<int> (0, (int)std::ceil (rh * 3.0f)));
    EXPECT_EQ (f.panel().visibleRows().front(), 50);
    f.middle (from + juce::Point<int> (0, (int)std::ceil (rh * 40.0f)));
    f.move (from);
    EXPECT_EQ (f.panel().visibleRows().front(), 59);
}

TEST (RollCursor, EachSpotShowsTheCursorOfWhatAPressThereWouldDo)
{
    WindowRoll f;
    const int pitch = f.panel().visibleRows()[3];
    f.synth.addNote (8, 8, pitch); // steps of 25 px: x 200 to 400 in the note area
    auto& panel = f.panel();
    const auto middleOfNote = f.cell (11, 3);
    // Step 8 begins 200 pixels into the note area; two more land on the handle at the note's
    // start.
    const auto startEdge = juce::Point<int> (panel.noteArea().getX() + 8 * 25 + 2, middleOfNote.y);

    EXPECT_TRUE (panel.cursorAt (middleOfNote) == KnobHand::openHand());
    EXPECT_TRUE (panel.cursorAt (startEdge) == lengthHandleCursor (true));
    EXPECT_TRUE (panel.cursorAt (f.cell (30, 3)) == juce::MouseCursor::NormalCursor);
    // x = 10 is left of the note area, which begins after the 54-pixel column.
    EXPECT_TRUE (panel.cursorAt ({10, middleOfNote.y}) == juce::MouseCursor::NormalCursor) << "keyboard column";

    f.panel().setPencil (true);
    EXPECT_TRUE (panel.cursorAt (middleOfNote) == panel.pencilCursor);
    EXPECT_TRUE (panel.cursorAt (f.cell (30, 3)) == panel.pencilCursor);
    // Put back before the lanes are tried, so their cursors are read without the pencil.
    f.panel().setPencil (false);

    // Lanes: the velocity plot resizes up and down; the transpose plot grabs a dot, else aims.
    panel.setLanes (true, false);
    const auto lane = panel.laneArea();
    ASSERT_FALSE (lane.isEmpty());
    EXPECT_TRUE (panel.cursorAt (lane.getCentre()) == juce::MouseCursor::UpDownResizeCursor);
    panel.setLanes (false, true);
    // One dot at bar 1 with no transposition. With bars 0 and 1 on screen that is halfway across
    // the plot, past its 54-pixel column.
    f.synth.setTransposeDots ({{1.0, 0}});
    const auto plot = panel.laneArea();
    const int dotX = plot.getX() + 54 + (plot.getWidth() - 54) / 2; // bar 1 of the two on screen
    // The plot keeps 7 pixels free above and below, 14 together, and a transposition of 0 sits in
    // the middle of what is left.
    const int usable = juce::jmax (plot.getHeight() - 14, 0);
    const juce::Point<int> onDot (dotX, (int)std::round ((float)plot.getY() + 7.0f + (float)usable / 2.0f));
    EXPECT_TRUE (panel.cursorAt (onDot) == KnobHand::openHand());
    EXPECT_TRUE (panel.cursorAt (onDot + juce::Point<int> (40, 0)) == juce::MouseCursor::CrosshairCursor);

    // Dragging the dot holds it.
    f.send (onDot, juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (panel.getMouseCursor() == KnobHand::closedHand());
    f.send (onDot + juce::Point<int> (0, -10), juce::ModifierKeys::leftButtonModifier);
    // The event without buttons lets the dot go. The hand then opens again only if a dot is still
    // within reach of the mouse.
    f.move (onDot + juce::Point<int> (0, -10));
    EXPECT_TRUE (panel.cursorAt (onDot + juce::Point<int> (0, -10)) == KnobHand::openHand());
}

TEST (RollEditing, ARightDoubleClickOnANoteRemovesItAndAddsNothing)
{
    WindowRoll f;
    const int pitch = f.panel().visibleRows()[2];
    f.synth.addNote (6, 2, pitch);
    const auto at = f.cell (6, 2);
    f.move (at);
    // Two presses close together in time, as a quick double click.
    f.time += 10;
    f.panel().getPeer()->handleMouseEvent (
        juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::ModifierKeys::rightButtonModifier,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, f.time);
    f.panel().getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), {},
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, f.time + 20);
    f.panel().getPeer()->handleMouseEvent (
        juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::ModifierKeys::rightButtonModifier,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, f.time + 40);
    f.panel().getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), {},
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, f.time + 60);
    // Keeps the clock ahead of the times just used, the last of which was 60 ms past it.
    f.time += 1000;
    juce::PopupMenu::dismissAllActiveMenus();
    pump (50);
    EXPECT_TRUE (f.synth.getRollNotes().empty());
}

TEST (RollEditing, ARightClickRemovesTheNoteUnderItOrElseOffersToClearTheRoll)
{
    WindowRoll f;
    const int pitch = f.panel().visibleRows()[4];
    f.synth.addNote (10, 2, pitch);
    // This is shared by the whole program and may hold a time from an earlier test. Cleared first,
    // a value other than 0 afterwards can only come from this click.
    lastPopupTime = 0;
    f.right (f.cell (10, 4));
    f.move (f.cell (10, 4));
    pump (30);
    EXPECT_TRUE (f.synth.getRollNotes().empty());
    EXPECT_NE (lastPopupTime, 0u) << "the window's own right-click menu must skip this click";
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "removing a note opens no menu";

    f.synth.addNote (20, 2, pitch);
    // Counted before the click: an open menu is one more component on the desktop, which is how
    // the loop below notices it.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    f.right (f.cell (3, 4));
    f.move (f.cell (3, 4));
    // The menu opens from a posted call: a loaded machine may take a while to get there.
    for (int waited = 0; waited < 3000 && juce::Desktop::getInstance().getNumComponents() == windowsBefore;
         waited += 20)
        pump (20);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "an empty cell offers Clear piano roll";
    // Gives the dismissed menu's result time to arrive, so a roll cleared by mistake would show in
    // the next check.
    pump (30);
    EXPECT_EQ (f.synth.getRollNotes().size(), 1u) << "dismissing the menu clears nothing";
}

TEST (RollWheel, APlainWheelScrollsOneRowAndCtrlZoomsOnceForEachWholeStepOfTravel)
{
    WindowRoll f;
    f.panel().setLowPitch (48);
    // Sends one wheel event over a cell near the middle of the view.
    auto wheel = [&] (float dx, float dy, juce::ModifierKeys mods, bool reversed = false)
    {
        juce::MouseWheelDetails w{dx, dy, reversed, false, false};
        f.time += 50;
        auto* peer = f.panel().getPeer();
        // The peer's wheel call takes no modifiers, so they are set in JUCE's global state for its
        // duration and cleared at once; left there, they would colour the events that follow.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, f.cell (8, 4).toFloat(), f.time, w);
        juce::ModifierKeys::currentModifiers = {};
    };

    wheel (0, 0.2f, {});
    EXPECT_EQ (f.panel().getView().low, 49) << "up a row, whatever the size of the step";
    // Two steps down from 49 give 47. The size, 0.5 here and 0.2 above, makes no difference to a
    // plain scroll.
    wheel (0, -0.5f, {});
    wheel (0, -0.5f, {});
    EXPECT_EQ (f.panel().getView().low, 47);
    wheel (0, 0.005f, {});
    EXPECT_EQ (f.panel().getView().low, 47) << "a tiny delta is ignored";

    const int rows = f.panel().getView().rows;
    wheel (0, 0.25f, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (f.panel().getView().rows, rows) << "a zoom waits for 0.4 of travel";
    // The travel adds up over events: 0.25 is short of 0.4, the second 0.25 brings it to 0.5 and
    // makes one step.
    wheel (0, 0.25f, juce::ModifierKeys::ctrlModifier);
    EXPECT_LT (f.panel().getView().rows, rows) << "zoomed in by one step";
    const int zoomed = f.panel().getView().rows;
    // This one event is enough by itself, since 0.45 passes 0.4. The 0.1 left over from zooming in
    // must not be held against it, or only 0.35 would remain and nothing would happen.
    wheel (0, 0.45f, juce::ModifierKeys::ctrlModifier, true);
    EXPECT_GT (f.panel().getView().rows, zoomed) << "a reversed wheel zooms the other way";

    f.synth.setRollLength (8);
    f.panel().setBarsShown (2);
    // The sideways -0.5 decides and zooms out from 2 bars to 4. The 0.1 of the other axis would
    // not reach a step, and has the opposite sign.
    wheel (-0.5f, 0.1f, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (f.panel().getView().bars, 4) << "Ctrl+Shift zooms the bars, by the larger of the two deltas";
    EXPECT_EQ (f.panel().getView().low, 47) << "zooming bars leaves the rows";
}

TEST (RollView, ZoomsAndLengthsFollowTheirSteps)
{
    juce::ScopedJuceInitialiser_GUI init;
    KeyboardSynth synth;
    KeyboardSynthViews views{synth};
    auto& panel = views.getRollPanel();
    // Puts the view at sizes the zoom steps themselves might not produce, such as 25 rows or 3
    // bars, by handing the panel a stored view.
    const auto show = [&panel] (int rows, int bars, int bar)
    {
        auto view = panel.getView();
        view.rows = rows;
        view.bars = bars;
        view.bar = bar;
        panel.takeStoredView (view);
    };
    struct Case
    {
        int rows;
        bool zoomIn;
        int expected;
    };
    // A normal step out, a step in at the smallest size, which stays at 8, and a step in from 25,
    // a size between two steps, which settles on 24.
    for (const auto& c : {Case{24, false, 30}, Case{8, true, 8}, Case{25, true, 24}})
    {
        show (c.rows, 4, 0);
        panel.zoomRows (c.zoomIn, -1);
        EXPECT_EQ (panel.getView().rows, c.expected) << c.rows;
    }

    synth.setRollLength (32);
    // Three bars are not simply reduced by one: zooming in goes straight to 1. The 32-bar roll set
    // just before makes room for the view.
    show (24, 3, 0);
    panel.zoomBars (true);
    EXPECT_EQ (panel.getView().bars, 1);

    // A shorter roll takes the view in with it.
    show (24, 4, 10);
    synth.setRollLength (2);
    EXPECT_EQ (panel.getView().bars, 2);
    EXPECT_EQ (panel.getView().bar, 0);
}

// Over a full roll held by a busy disk pool, a wheel step marks nothing due and an erase writes
// nothing on the message thread: the file changes only once the pool runs.
TEST (RollWheel, AWheelStepIsNoSaveAndAnEraseLeavesItsWriteToThePool)
{
    // A single thread, so the job that waits below keeps any later write queued behind it.
    juce::ThreadPool disk (1);
    juce::WaitableEvent release;
    // The pool is let go however the test ends.
    const std::unique_ptr<juce::WaitableEvent, void (*) (juce::WaitableEvent*)> letGo (
        &release, [] (juce::WaitableEvent* e) { e->signal(); });
    WindowRoll f;
    f.panel().setLowPitch (40); // 24 rows: 40 to 63, each holding notes
    auto snapshot = f.synth.takeSnapshot();
    // 167 notes a pitch, one on each step from 0 to 166: 3995 fill pitches 40 to 62 and leave 63
    // with 154. Steps 3 and 4 therefore hold a note in each visible row.
    for (int i = 0; i < 3995; ++i)
        snapshot.notes.push_back ({i % 167, 1, 40 + i / 167, 100});
    f.synth.restoreSnapshot (snapshot);
    f.synth.tick(); // no pool yet: written here
    const auto file = f.scratch.folder.getChildFile ("roll.json");
    const auto before = file.loadFileAsString();
    // Makes sure the file really holds the full roll before the comparison further down relies on
    // it.
    ASSERT_TRUE (before.contains ("\"s\": 166"));
    f.synth.setDiskPool (&disk);
    disk.addJob ([&release] { release.wait (20000); });

    // Row 4 counts from the top, 63, so it is pitch 59 now and 60 after the wheel has moved the
    // view up by one.
    const int pitch = f.panel().visibleRows()[4];
    const auto at = f.cell (3, 4);
    f.move (at);
    juce::MouseWheelDetails w{0.0f, 0.2f, false, false, false};
    f.panel().getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), f.time += 50,
                                           w);
    EXPECT_NE (f.panel().visibleRows()[4], pitch) << "the wheel scrolled";
    f.synth.tick();
    EXPECT_TRUE (f.synth.isIdle()) << "a wheel step is no save";

    // Read again after the scroll: the same point now lies on another pitch, and this is the one
    // the click erases.
    const int erased = f.panel().visibleRows()[4];
    ASSERT_TRUE (f.synth.hasNoteAt (3, erased));
    f.right (at);
    f.move (at);
    EXPECT_FALSE (f.synth.hasNoteAt (3, erased));
    // The tick hands the write to the pool, where it waits behind the held job. The synth is
    // therefore not idle, and the file still has its old text.
    f.synth.tick();
    EXPECT_FALSE (f.synth.isIdle());
    EXPECT_EQ (file.loadFileAsString(), before) << "the message thread wrote roll.json";

    release.signal();
    ASSERT_TRUE (rig::runMessagesUntil ([&f] { return f.synth.isIdle(); }));
    // A second synth reads the file from disk, so the count of 3995 - 1 = 3994 proves what was
    // written and not what the first one holds in memory.
    KeyboardSynth reader;
    reader.setDataFolder (f.scratch.folder);
    reader.loadRollJson();
    EXPECT_EQ (reader.getRollNotes().size(), 3994u);
    EXPECT_FALSE (reader.hasNoteAt (3, erased));
}

// The keys panel's and the roll's pollers run only while their panel shows: a closed panel
// wakes nothing.
TEST (KeysPollers, HiddenPanelsWakeNothing)
{
    // No window fixture here, so the atoms are set up by hand, again before JUCE opens the
    // display.
    platform::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI init;
    KeyboardSynth synth;
    KeyboardSynthViews views{synth};
    // The tick is shared by the whole program: it counts as running if anything at all asks for
    // it. The panels are therefore shown one at a time, so that each answer belongs to one panel.
    const auto ticking = [] { return DisplayTick::shared().getSource() != DisplayTick::Source::idle; };
    EXPECT_FALSE (ticking()) << "panels on no window";

    juce::Component window;
    window.setSize (900, 500);
    for (juce::Component* panel : {(juce::Component*)&views.getKeysPanel(), (juce::Component*)&views.getRollPanel()})
    {
        // Adds the panel without showing it. With the window itself visible, it is the panel's own
        // visibility that decides.
        window.addChildComponent (*panel);
        panel->setBounds (window.getLocalBounds());
    }
    window.addToDesktop (0);
    window.setVisible (true);
    EXPECT_FALSE (ticking()) << "both panels hidden";
    for (juce::Component* panel : {(juce::Component*)&views.getKeysPanel(), (juce::Component*)&views.getRollPanel()})
    {
        panel->setVisible (true);
        EXPECT_TRUE (ticking());
        panel->setVisible (false);
        EXPECT_FALSE (ticking());
    }
    window.removeFromDesktop();
}
