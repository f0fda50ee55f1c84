// The piano roll's panel: its toolbar, its geometry, what it shows and its poller.
#include "window/keys/roll-panel.h"
#include "window/keys/keys-panel.h"

#include <cmath>

namespace
{
// The count picks the unit: 1 gives "1 m", 8 gives "8 mm".
juce::String measures (int n)
{
    return juce::String (n) + (n == 1 ? " m" : " mm");
}
} // namespace

// Wires each control to a handler that changes the synth or the view and then refreshes the
// toolbar. The view is read first and syncControls runs last, so the buttons start out showing the
// synth's real state.
KeyboardSynth::RollPanel::RollPanel (KeyboardSynth& owner) : synth (owner)
{
    runOnlyWhileShowing (*this);
    view = synth.getStoredView();
    // The order here is the left-to-right order in which resized() lays the buttons out.
    flowing = {&rewind,     &play,           &record,          &loopButton, &clear,      &bounce,
               &foldButton, &velocityButton, &transposeButton, &gridButton, &barsButton, &lengthButton};
    loadTransportIcons (play, record, loopButton);
    loadRewindIcon (rewind);
    for (auto* b : flowing)
        addAndMakeVisible (*b);
    for (auto* b : std::initializer_list<juce::Button*>{&barBack, &barForward, &pencilButton, &listenButton})
        addAndMakeVisible (*b);
    for (auto* b : std::initializer_list<juce::TextButton*>{&rewind, &play, &record, &loopButton, &clear, &bounce,
                                                            &foldButton, &velocityButton, &transposeButton, &gridButton,
                                                            &barsButton, &lengthButton, &barBack, &barForward})
        styleSynthButton (*b);
    // The two icons refuse keyboard focus, so a click on them does not take key presses away from
    // whatever had them.
    for (auto* icon : {&pencilButton, &listenButton})
    {
        icon->setWantsKeyboardFocus (false);
        icon->setMouseClickGrabsKeyboardFocus (false);
    }
    // These buttons flip before onClick runs, so their handlers read the new state. Play and
    // Record are not set up this way here: their handlers invert what the synth reports, and
    // syncControls sets the button from that.
    loopButton.setClickingTogglesState (true);
    foldButton.setClickingTogglesState (true);
    velocityButton.setClickingTogglesState (true);
    transposeButton.setClickingTogglesState (true);
    velocityButton.setTooltip (
        "Velocity. Show a lane under the notes. Drag a bar up or down to set how hard that note plays, "
        "1 to 127. Selected notes move together. Right-click the lane to set every note, or the "
        "selected ones, to 100%.");
    transposeButton.setTooltip (
        "Transpose. Show a lane under the notes for shifting pitch over time. Click to add a dot, "
        "drag a dot to move it, right-click a dot to remove it. Dots are joined by lines; each note "
        "plays shifted by the line's value where it starts, up to 24 semitones up or down.");
    // Each handler passes false for the other lane, so opening one closes the other, and switching
    // one off leaves both closed.
    velocityButton.onClick = [this] { setLanes (velocityButton.getToggleState(), false); };
    transposeButton.onClick = [this] { setLanes (false, transposeButton.getToggleState()); };
    loopButton.setToggleState (true, juce::dontSendNotification);
    listenButton.setToggleState (true, juce::dontSendNotification);

    rewind.setTooltip ("Rewind. Back to the start of the roll. While it plays, it plays on from there.");
    refreshPlayTooltip();
    record.setTooltip (
        "Record. Play the synth keys, the Sampler keys, or a MIDI keyboard and the notes are written onto "
        "the roll at the playhead. Chords from MIDI > Chord are written as chords. With MIDI > Arp > Record "
        "arp notes on, the arp's notes are written. Starts the roll from the top with the metronome on the "
        "same beat. Click again to keep the take.");
    loopButton.setTooltip (
        "Loop. Repeat the length. Off plays the length once. The bars on screen follow playback when "
        "the playhead leaves them.");
    clear.setTooltip ("Clear every note on the piano roll, in all bars. Undo brings them back.");
    bounce.setTooltip ("Bounce the piano roll. Audio makes a clip. MIDI writes a .mid file in the save folder.");
    foldButton.setTooltip (
        "Fold. Show only the pitches that already have notes. Notes stay. Off shows every note in the window.");
    gridButton.setTooltip (
        "Piano roll grid. 1/1, 1/4, 1/8, 1/16, or 1/32. 1/1 is a whole note. No Grid places notes "
        "anywhere: click and drag right to draw a note as long as you want. The sequencer keeps its own grid.");
    pencilButton.setTooltip (
        "Pencil. Drag to draw the steps you cross. A drag that starts on a note clears those steps and "
        "leaves the rest of the note. Right-click removes a whole note. B does the same.");
    listenButton.setTooltip ("Headphones. A new note plays when you add it. Click to keep new notes quiet.");
    barsButton.setTooltip (
        "Bars on screen: 1, 2, 4, 8, 12, 16, 20, 24, or 32. More than the length makes the length that "
        "long. Whole notes, quarters, eighths, sixteenths, and thirty-seconds resize to fit.");
    lengthButton.setTooltip (
        "Length in measures (m is one, mm is several): 1, 2, 4, 8, 12, 16, 20, 24, or 32. Playback "
        "uses this. Loop repeats it. Off plays it once.");

    rewind.onClick = [this]
    {
        synth.rewindRoll();
        // The view goes back to the first bar by hand, because followPlayhead does nothing while
        // the roll is stopped and has no current step.
        view.bar = 0;
        viewChanged();
        syncControls();
    };
    play.onClick = [this]
    {
        // A lit Loop button is passed on before playback starts, so the first pass already runs
        // with looping on.
        if (loopButton.getToggleState())
            synth.setLoop (true);
        synth.setRollPlaying (!synth.isRollPlaying());
        syncControls();
    };
    record.onClick = [this]
    {
        synth.setRecording (!synth.isRecording());
        syncControls();
    };
    loopButton.onClick = [this] { synth.setLoop (loopButton.getToggleState()); };
    clear.onClick = [this]
    {
        synth.clearRoll();
        // The selection holds copies of notes, so it would outlive the notes it describes if it
        // were not emptied too.
        selection.clear();
        repaint();
    };
    bounce.onClick = [this] { showBounceMenu(); };
    barBack.onClick = [this] { scrollBars (-1); };
    barForward.onClick = [this] { scrollBars (1); };
    foldButton.onClick = [this] { setFold (foldButton.getToggleState()); };
    gridButton.onClick = [this] { showGridMenu(); };
    pencilButton.onClick = [this] { setPencil (pencilButton.getToggleState()); };
    listenButton.onClick = [this] { setHear (listenButton.getToggleState()); };
    barsButton.onClick = [this] { showCountMenu (barsButton, false); };
    lengthButton.onClick = [this] { showCountMenu (lengthButton, true); };

    // 88 rows, one for each pitch from 21 to 108. updateScrollBar lowers the limit when Fold
    // leaves fewer rows.
    scrollBar.setRangeLimits (0.0, 88.0);
    scrollBar.setSingleStepSize (1.0);
    scrollBar.addListener (this);
    addAndMakeVisible (scrollBar);
    syncControls();
    // 50 ms is the idle rate, the same 20 ticks a second that rollPlayingChanged picks when
    // playback stops.
    startTimer (50);
}

// The timer and the listener go first, so neither can call into a panel that is being taken apart.
KeyboardSynth::RollPanel::~RollPanel()
{
    stopTimer();
    scrollBar.removeListener (this);
}

juce::String KeyboardSynth::RollPanel::playTooltip (bool samplerHasSample)
{
    return samplerHasSample ? "Play the roll from the start. Click again to stop. The roll plays the Sampler's sample. "
                              "A line marks the step, and the note under it lights up."
                            : "Play the roll from the start. Click again to stop. The roll plays the Sampler, which "
                              "has no sample yet: load one on the Sampler, and the roll plays it from C4.";
}

// Runs on every timer tick, so the tooltip is only set when its text differs.
void KeyboardSynth::RollPanel::refreshPlayTooltip()
{
    const auto text = playTooltip (synth.samplerHasSample());
    if (play.getTooltip() != text)
        play.setTooltip (text);
}

// Copies the state of the synth and the view into the buttons. Every toggle is set without a
// notification, otherwise the onClick handlers would run and write the same state back.
void KeyboardSynth::RollPanel::syncControls()
{
    // The roll's length may have changed beneath the bars in sight.
    const int L = juce::jlimit (1, 32, synth.getLength());
    const RollViewState was = view;
    // The window is cut to the roll's length, then moved back inside it. With a length of 4, a
    // view of 8 bars from bar 3 becomes 4 bars from bar 0. The view is stored again only if this
    // altered it.
    view.bars = view.bars <= 0 ? 1 : juce::jmin (L, view.bars);
    view.bar = juce::jlimit (0, juce::jmax (0, L - view.bars), view.bar);
    if (view != was)
        viewChanged();
    refreshPlayTooltip();
    play.setToggleState (synth.isRollPlaying(), juce::dontSendNotification);
    record.setToggleState (synth.isRecording(), juce::dontSendNotification);
    loopButton.setToggleState (synth.getLoop(), juce::dontSendNotification);
    pencilButton.setToggleState (pencil, juce::dontSendNotification);
    listenButton.setToggleState (view.hear, juce::dontSendNotification);
    foldButton.setToggleState (view.fold, juce::dontSendNotification);
    // A lane takes height from the grid, and the scroll bar is as tall as the grid, so a lane that
    // opens or closes needs a new layout.
    if (velocityButton.getToggleState() != view.velocityLane || transposeButton.getToggleState() != view.transposeLane)
    {
        velocityButton.setToggleState (view.velocityLane, juce::dontSendNotification);
        transposeButton.setToggleState (view.transposeLane, juce::dontSendNotification);
        resized();
    }
    // Button widths come from their text, so a changed label means the row has to flow again.
    // Comparing both labels avoids a layout on every refresh.
    const auto before = lengthButton.getButtonText() + gridButton.getButtonText();
    lengthButton.setButtonText (measures (L));
    gridButton.setButtonText (synth.isFreeGrid() ? juce::String ("No Grid")
                                                 : "1/" + juce::String (synth.getRollGrid()));
    if (before != lengthButton.getButtonText() + gridButton.getButtonText())
        resized();
    repaint();
}

// Flows the buttons over as many rows as they need, with the four fixed buttons at the right of
// the first row, then places the scroll bar under the toolbar.
void KeyboardSynth::RollPanel::resized()
{
    const int W = getWidth();
    // The right edge with an 8 px margin: 392 for a width of 400. It never falls below 8, however
    // narrow the panel is.
    const int R = juce::jmax (juce::jmax (W - 8, 0) - 8, 0) + 8;
    // The width of the fixed group: four 28 px buttons and three 4 px gaps, 124 px.
    const int M = 4 * 28 + 3 * 4;
    const juce::Font font (juce::jmin (15.0f, 24.0f * 0.6f));
    int x = 8, row = 0;
    for (auto* b : flowing)
    {
        int w = 28;
        if (b != &rewind && b != &play && b != &record && b != &loopButton)
        {
            auto text = b->getButtonText();
            w = (int)std::ceil (font.getStringWidthFloat (text)) + 16;
            // The minimum widths keep the neighbours still when a short label such as "1/4"
            // becomes "1/16", or "1 m" becomes "8 mm".
            if (b == &gridButton)
                w = juce::jmax (w, (int)std::ceil (font.getStringWidthFloat ("1/16")) + 16);
            if (b == &lengthButton)
                w = juce::jmax (w, (int)std::ceil (font.getStringWidthFloat ("8 mm")) + 16);
        }
        // Only the first row makes room for the fixed group. At a width of 400 it ends at 392 -
        // 124 - 8 = 260, and later rows run to 392.
        const int limit = row == 0 ? R - M - 8 : R;
        // The test for x > 8 lets a button that is wider than the row stay at its start, rather
        // than leave an empty row above it.
        if (x > 8 && x + w > limit)
        {
            ++row;
            x = 8;
        }
        b->setBounds (x, 30 * row + 4, w, 24);
        x += w + 4;
    }
    int ix = juce::jmax (R - M, 8);
    for (auto* b : std::initializer_list<juce::Button*>{&barBack, &barForward, &pencilButton, &listenButton})
    {
        b->setBounds (ix, 4, 28, 24);
        ix += 32;
    }
    // One row gives 32 px and two give 62. The new height has to be in toolbarHeight before
    // gridArea() is called below, because gridArea() reads it.
    const int height = 30 * (row + 1) + 2;
    if (height != toolbarHeight)
    {
        toolbarHeight = height;
        repaint();
    }
    const auto grid = gridArea();
    // The bar is 10 px wide and ends 4 px from the panel's edge. gridArea() gives up 14 px on that
    // side, which leaves 4 px between grid and bar.
    const int W4 = W >= 5 ? W - 4 : 0;
    scrollBar.setBounds (W4 - juce::jmin (W4, 10), toolbarHeight, juce::jmin (W4, 10), grid.getHeight());
}

// The keys and notes together, without the toolbar, the scroll bar or an open lane. With a height
// of 500 and a 32 px toolbar, 462 px are left; a lane takes 90 of them and the grid keeps 372. In
// a low panel the lane takes at most half.
juce::Rectangle<int> KeyboardSynth::RollPanel::gridArea() const
{
    const int W4 = getWidth() >= 5 ? getWidth() - 4 : 0;
    const int g0 = juce::jmax (0, getHeight() - toolbarHeight - 6);
    const int lane = view.velocityLane || view.transposeLane ? juce::jmin (g0 / 2, 90) : 0;
    return {0, toolbarHeight, W4 - juce::jmin (W4, 14), g0 - juce::jmin (g0, lane)};
}

// Empty when no lane is open. The 6 px gap above the lane comes out of the lane's own share, so 90
// px reserved gives 84 px of lane.
juce::Rectangle<int> KeyboardSynth::RollPanel::laneArea() const
{
    if (!view.velocityLane && !view.transposeLane)
        return {};
    const auto g = gridArea();
    const int g0 = juce::jmax (0, getHeight() - toolbarHeight - 6);
    int top = toolbarHeight + g.getHeight() + 6;
    // Folded rows may end well above the bottom of the grid. The lane then moves up to 6 px below
    // the last row and grows, since its bottom edge stays where it was.
    if (view.fold)
    {
        const auto rows = visibleRows();
        top = juce::jmin (top, toolbarHeight + (int)(rowHeight ((int)rows.size()) * (float)rows.size()) + 6);
    }
    const int bottom = toolbarHeight + g0;
    return {0, top, g.getWidth(), juce::jmax (bottom - top, 0)};
}

juce::Rectangle<int> KeyboardSynth::RollPanel::noteArea() const
{
    const auto g = gridArea();
    return {g.getX() + keyColumn, g.getY(), juce::jmax (g.getWidth() - keyColumn, 0), g.getHeight()};
}

// The distinct pitches in use, highest first. The result is empty both when Fold is off and when
// no note qualifies, and callers treat both cases as the full keyboard.
std::vector<int> KeyboardSynth::RollPanel::foldedPitches() const
{
    std::vector<int> pitches;
    if (!view.fold)
        return pitches;
    bool seen[128]{};
    // The pitch test also keeps the index inside the array.
    for (const auto& n : synth.getRollNotes())
        if (n.length > 0 && n.pitch >= 21 && n.pitch <= 108)
            seen[n.pitch] = true;
    for (int p = 108; p >= 21; --p)
        if (seen[p])
            pitches.push_back (p);
    return pitches;
}

// Returns the pitches on screen from the top row down. It picks a list of candidates, either the
// folded pitches or all 88, and cuts a window of at most view.rows from it. The two optional
// pointers receive the list's size and the window's offset.
std::vector<int> KeyboardSynth::RollPanel::visibleRows (int* candidateCount, int* firstShown) const
{
    std::vector<int> candidates = foldedPitches();
    const bool folded = !candidates.empty();
    if (!folded)
        for (int p = 108; p >= 21; --p)
            candidates.push_back (p);
    const int count = (int)candidates.size();
    const int n = juce::jmin (view.rows, count);
    int offset = 0;
    // foldScroll is clamped here, at the point of use, because the number of folded pitches
    // changes as notes come and go.
    if (folded)
        offset = juce::jlimit (0, count - n, foldScroll);
    else
    {
        // The offset counts down from pitch 108. With low at 60 and 24 rows, the top row is 83 and
        // the offset 25, so the rows run from 83 to 60. A low below 21 is treated as 21.
        int top = juce::jmin (view.low + n - 1, 108);
        if (view.low + n - 1 < 20 + n)
            top = 20 + n;
        offset = juce::jlimit (0, 88 - n, 108 - top);
    }
    if (candidateCount != nullptr)
        *candidateCount = count;
    if (firstShown != nullptr)
        *firstShown = offset;
    return {candidates.begin() + offset, candidates.begin() + offset + n};
}

// Folded rows keep the height they have unfolded instead of stretching: at 360 px with 24 rows in
// view, 5 folded pitches get 15 px each, not 72. Rows are at least 8 px unless that many would not
// fit, so 72 rows in 360 px get 5 px each.
float KeyboardSynth::RollPanel::rowHeight (int shown) const
{
    const float h = (float)noteArea().getHeight();
    return juce::jmin (juce::jmax (8.0f, h / (float)juce::jmax (view.rows, 1)), h / (float)juce::jmax (shown, 1));
}

// The first step on screen, counted from the start of the roll: bar 2 with 16 steps a bar gives
// 32. The bar is clamped in case the roll became shorter.
int KeyboardSynth::RollPanel::firstStep() const
{
    const int L = juce::jlimit (1, 32, synth.getLength());
    return juce::jlimit (0, L - 1, view.bar) * juce::jmax (synth.getStepsPerBar(), 1);
}

// Bars past the end of the roll are not counted. With a length of 4 and the view at bar 3, only
// one bar is left, whatever view.bars says. The result is at least 1, so callers can divide by it.
int KeyboardSynth::RollPanel::visibleSteps() const
{
    const int L = juce::jlimit (1, 32, synth.getLength());
    const int B = juce::jlimit (0, L - 1, view.bar);
    return juce::jlimit (1, L - B, view.bars) * juce::jmax (synth.getStepsPerBar(), 1);
}

// Turns a point into a step and a pitch. It returns false, with both outputs untouched, when the
// point is outside the note area or below the last row.
bool KeyboardSynth::RollPanel::cellAt (juce::Point<int> p, int& step, int& pitch) const
{
    const auto area = noteArea();
    // While frozenRows is filled it replaces the live rows, so a given height keeps meaning the
    // same pitch even if the folded rows change.
    const auto rows = frozenRows.empty() ? visibleRows() : frozenRows;
    const float rh = rowHeight ((int)rows.size());
    if (!area.contains (p) || rows.empty() || rh <= 0.0f || (float)(p.y - area.getY()) >= rh * (float)rows.size())
        return false;
    const int row = juce::jlimit (0, (int)rows.size() - 1, (int)((float)(p.y - area.getY()) / rh));
    pitch = rows[(size_t)row];
    const int vs = visibleSteps();
    // The column is counted within the window and then moved by the first step. With 320 px for 16
    // steps, a point 50 px in is column 2; in a window that starts at step 32 it is step 34.
    step = juce::jlimit (0, vs - 1, (int)((float)(p.x - area.getX()) / ((float)area.getWidth() / (float)vs))) +
           firstStep();
    return true;
}

// The pitch of the key under the point, or -1 when it is off the key column or below the last row.
// It uses the same row heights as cellAt, so keys and cells line up.
int KeyboardSynth::RollPanel::keyAt (juce::Point<int> p) const
{
    const auto g = gridArea();
    const auto rows = visibleRows();
    const float rh = rowHeight ((int)rows.size());
    if (p.x < 0 || p.x >= keyColumn || p.y < g.getY() || rows.empty() ||
        (float)(p.y - g.getY()) >= rh * (float)rows.size())
        return -1;
    return rows[(size_t)juce::jlimit (0, (int)rows.size() - 1, (int)((float)(p.y - g.getY()) / rh))];
}

// ---- What the roll shows ----

void KeyboardSynth::RollPanel::viewChanged()
{
    synth.setStoredView (view);
}

// Does not store the view again by itself; syncControls does so only if it had to clamp it. The
// layout is redone in any case, since lanes and Fold may differ.
void KeyboardSynth::RollPanel::takeStoredView (const RollViewState& stored)
{
    view = stored;
    syncControls();
    resized();
}

// Keeps the window inside pitches 21 to 108: with 24 rows the lowest start is 21 and the highest
// 85.
void KeyboardSynth::RollPanel::setLowPitch (int pitch)
{
    // The time stamp makes followPlayhead leave the rows alone for the next 4 seconds.
    lastRowScroll = juce::Time::getMillisecondCounterHiRes();
    view.low = pitch <= 20 ? 21 : juce::jmin (109 - view.rows, pitch);
    viewChanged();
    repaint();
}

// Steps through the table of row counts and keeps the anchor pitch at the same relative height. A
// negative anchor means the middle of the window.
void KeyboardSynth::RollPanel::zoomRows (bool zoomIn, int anchor)
{
    static constexpr int counts[] = {8, 10, 12, 16, 20, 24, 30, 36, 48, 60, 72};
    int i = 10;
    // Finds the first entry that is not below the current count, so a count outside the table
    // still works: 18 rows counts as 20, and zooming in gives 16.
    for (int k = 0; k < 11; ++k)
        if (counts[k] >= view.rows)
        {
            i = k;
            break;
        }
    const int next = counts[juce::jlimit (0, 10, zoomIn ? i - 1 : i + 1)];
    if (next == view.rows)
        return;
    if (anchor < 0)
        anchor = view.rows / 2 + view.low;
    const int old = view.rows;
    // The new row count has to be in place before setLowPitch, which uses it for its upper limit.
    // Going from 24 to 20 rows with low at 60 and the anchor at 72, the new low is 72 - 10 = 62,
    // and 72 stays halfway.
    view.rows = next;
    setLowPitch (anchor - (int)std::round ((double)(anchor - view.low) / juce::jmax (old, 1) * next));
    syncControls();
    synth.say ("The piano shows " + juce::String (view.rows) + " notes.");
}

void KeyboardSynth::RollPanel::zoomBars (bool zoomIn)
{
    // Halves or doubles, between one bar and the roll's length: 12 goes to 6, 3 and then 1, and 8
    // bars in a roll of 12 grow to 12.
    const int next =
        zoomIn ? juce::jmax (1, view.bars / 2) : juce::jmin (view.bars * 2, juce::jlimit (1, 32, synth.getLength()));
    if (next == view.bars)
        return;
    setBarsShown (next);
    synth.say (view.bars == 1 ? juce::String ("The piano shows 1 bar.")
                              : "The piano shows " + juce::String (view.bars) + " bars.");
}

void KeyboardSynth::RollPanel::setBarsShown (int count)
{
    const int L = juce::jlimit (1, 32, synth.getLength());
    view.bars = juce::jlimit (1, L, count);
    // The first bar moves back if the window would run past the end: 4 bars from bar 6 in a roll
    // of 8 become 4 bars from bar 4.
    view.bar = juce::jlimit (0, juce::jmax (0, L - view.bars), view.bar);
    viewChanged();
    syncControls();
}

void KeyboardSynth::RollPanel::scrollBars (int delta)
{
    const int L = juce::jlimit (1, 32, synth.getLength());
    // Scrolling stops where the last bar in the window is the last bar of the roll.
    view.bar = juce::jlimit (0, juce::jmax (0, L - view.bars), view.bar + delta);
    viewChanged();
    syncControls();
}

void KeyboardSynth::RollPanel::setFold (bool on)
{
    view.fold = on;
    int count = 0;
    bool seen[128]{};
    // The count is only for the message. Each pitch counts once, so notes on 60, 60 and 64 make 2.
    for (const auto& n : synth.getRollNotes())
        if (n.length > 0 && n.pitch >= 0 && n.pitch < 128 && !seen[n.pitch])
        {
            seen[n.pitch] = true;
            ++count;
        }
    viewChanged();
    syncControls();
    if (!on)
        synth.say ("The roll shows every note in the window.");
    else if (count == 0)
        synth.say ("Fold is on. The rows appear as you add notes.");
    else if (count == 1)
        synth.say ("Folded to 1 pitch.");
    else
        synth.say ("Folded to " + juce::String (count) + " pitches.");
}

void KeyboardSynth::RollPanel::setLanes (bool velocity, bool transpose)
{
    // The two lanes never show together.
    view.velocityLane = velocity;
    // Velocity wins if both are asked for.
    view.transposeLane = transpose && !velocity;
    viewChanged();
    syncControls();
    // The clicked button has flipped already, so syncControls may find nothing to change and skip
    // the layout. It is done here to be sure.
    resized();
    repaint();
}

void KeyboardSynth::RollPanel::setHear (bool on)
{
    if (on == view.hear)
        return;
    view.hear = on;
    viewChanged();
    syncControls();
    synth.say (on ? "Added notes play." : "Added notes stay quiet.");
}

// The listener hears only of real changes, and after the button and cursor are up to date. The
// pencil is not part of the view, so nothing is stored.
void KeyboardSynth::RollPanel::setPencil (bool on)
{
    const bool was = pencil;
    pencil = on;
    updateMouseCursor();
    syncControls();
    if (was != on && onPencilChanged)
        onPencilChanged (on);
}

// ---- The selection ----

bool KeyboardSynth::RollPanel::isSelected (const RollNote& note) const
{
    // Compares with sameNote, because the selection holds copies and not references into the roll.
    return std::any_of (selection.begin(), selection.end(), [&note] (const RollNote& s) { return s.sameNote (note); });
}

// Looks up each selected note in the roll and returns the roll's current version, in selection
// order. Entries that no longer match a note are left out, but stay in the selection.
std::vector<RollNote> KeyboardSynth::RollPanel::getSelectedNotes() const
{
    std::vector<RollNote> out;
    const auto& notes = synth.getRollNotes();
    for (const auto& s : selection)
        for (const auto& n : notes)
            if (n.sameNote (s))
            {
                out.push_back (n);
                break;
            }
    return out;
}

void KeyboardSynth::RollPanel::setSelection (std::vector<RollNote> notes)
{
    selection = std::move (notes);
    repaint();
}

bool KeyboardSynth::RollPanel::cutSelectedNotes()
{
    // If the synth cuts nothing, the selection is kept and the caller is told.
    if (!synth.cutNotes (getSelectedNotes()))
        return false;
    selection.clear();
    repaint();
    return true;
}

// Makes the placed notes the selection and, if asked, scrolls the rows to them.
void KeyboardSynth::RollPanel::notesPlaced (const std::vector<RollNote>& placed, bool centre)
{
    selection = placed;
    if (centre && !placed.empty())
    {
        // Fold goes off first, because the low pitch has no effect on folded rows.
        if (view.fold)
            setFold (false);
        std::vector<int> pitches;
        for (const auto& n : placed)
            pitches.push_back (n.pitch);
        std::sort (pitches.begin(), pitches.end());
        // Centres on the median, so one far-off note does not pull the window away. Pitches 48, 60
        // and 64 with 24 rows give 60 - 12 = 48 as the lowest row.
        setLowPitch (pitches[pitches.size() / 2] - view.rows / 2);
    }
    syncControls();
}

// ---- The poller ----

void KeyboardSynth::RollPanel::rollPlayingChanged (bool playing)
{
    // Every 16 ms while playing, for a smooth playhead, and every 50 ms otherwise.
    startTimer (playing ? 1000 / 60 : 1000 / 20);
    syncControls();
}

void KeyboardSynth::RollPanel::timerCallback()
{
    const bool playing = synth.isRollPlaying();
    bool sounding[128];
    synth.copySoundingNotes (sounding);
    const bool anySounding = std::find (std::begin (sounding), std::end (sounding), true) != std::end (sounding);
    followPlayhead();
    // An idle roll is not repainted. anyKeyLit is tested as well, so that keys still drawn as lit
    // can be cleared after the sound has ended.
    if (playing || anySounding || synth.getCurrentRollStep() >= 0 || anyKeyLit)
        repaint();
    refreshPlayTooltip(); // a sample loaded on the Sampler changes it
}

// Moves the window to keep the playing step in sight. A negative step means there is none, and
// then the bars and rows stay put.
void KeyboardSynth::RollPanel::followPlayhead()
{
    const int s = synth.getCurrentRollStep();
    if (!synth.isRollPlaying() && s < 0)
        return;
    const auto was = view;
    const int L = juce::jlimit (1, 32, synth.getLength());
    const int shown = juce::jmin (juce::jmax (view.bars, 1), L);
    const int maxFirst = juce::jmax (L - shown, 0);
    const int first = juce::jlimit (0, maxFirst, view.bar);
    if (s >= 0)
    {
        const int b = s / juce::jmax (synth.getStepsPerBar(), 1);
        // The window jumps a page at a time, so the playing bar becomes the first one shown. With
        // 4 of 8 bars on screen, reaching bar 4 shows bars 4 to 7. Near the end it stops at the
        // last full window.
        if (b >= 0 && b < L && (b < first || b >= first + shown))
            view.bar = juce::jmin (maxFirst, b);
        // The rows follow what sounds, unless Fold is on or the rows were scrolled in the last 4 s.
        if (!view.fold && juce::Time::getMillisecondCounterHiRes() - lastRowScroll >= 4000.0)
        {
            // Collects the lowest and highest pitch sounding at this step. The starting values
            // mean that hi stays -1 if nothing sounds.
            int lo = 128, hi = -1;
            for (const auto& n : synth.getRollNotes())
                if (n.pitch >= 0 && n.pitch <= 127 && n.length > 0 && n.start <= s && s < n.start + n.length)
                {
                    lo = juce::jmin (lo, n.pitch);
                    hi = juce::jmax (hi, n.pitch);
                }
            int low = view.low;
            // The rows move only if everything that sounds is below or above the window. With low
            // at 60 and 24 rows, a note on 50 gives low 27, which puts 50 in the top row.
            if (hi >= 0 && hi < view.low)
                low = hi - view.rows + 1;
            else if (hi >= 0 && lo > view.low + view.rows - 1)
                low = lo;
            // Set directly and not through setLowPitch, whose time stamp would stop the following
            // for 4 seconds.
            view.low = low <= 20 ? 21 : juce::jmin (low, 109 - view.rows);
        }
    }
    // Storing and refreshing only on a change keeps this cheap enough for every tick.
    if (view != was)
    {
        viewChanged();
        syncControls();
    }
}

// Both updates are silent, so scrollBarMoved does not run and move the rows in response.
void KeyboardSynth::RollPanel::updateScrollBar (int candidates, int shown, int offset)
{
    const double limit = juce::jmax (candidates, shown);
    if (scrollBar.getMaximumRangeLimit() != limit)
        scrollBar.setRangeLimits (0.0, limit, juce::dontSendNotification);
    const double start = juce::jlimit (0, juce::jmax (candidates - shown, 0), offset);
    if (scrollBar.getCurrentRangeStart() != start || scrollBar.getCurrentRangeSize() != shown)
        scrollBar.setCurrentRange (start, shown, juce::dontSendNotification);
}

void KeyboardSynth::RollPanel::scrollBarMoved (juce::ScrollBar*, double newStart)
{
    const int start = juce::jlimit (0, 87, (int)std::round (newStart));
    // Asks for folded pitches rather than view.fold, because Fold with no notes still shows the
    // full keyboard.
    if (!foldedPitches().empty())
    {
        foldScroll = start;
        repaint();
    }
    else
        setLowPitch (109 - juce::jmax ((int)visibleRows().size(), 1) - start);
}

void KeyboardSynth::RollPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!e.mods.isCtrlDown())
    {
        if (std::abs (wheel.deltaY) < 0.01f)
            return;
        // Wheel up shows higher pitches. That is a smaller offset in the folded list but a larger
        // low pitch, hence the opposite signs.
        if (view.fold)
            foldScroll = juce::jmax (0, foldScroll + (wheel.deltaY > 0 ? -1 : 1));
        else
            setLowPitch (view.low + (wheel.deltaY > 0 ? 1 : -1));
        repaint();
        return;
    }

    // Ctrl zooms, one step for each 0.4 of wheel travel; Shift picks the bars over the rows.
    float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    // Undoes the system's reversed scrolling, so the same movement of the wheel zooms the same way
    // on every setup.
    if (wheel.isReversed)
        delta = -delta;
    if (std::abs (delta) < 0.01f)
        return;
    // Small movements add up: three of 0.15 make one zoom step at the third. The total then
    // restarts from zero, so one big movement is still a single step.
    wheelTotal += delta;
    if (std::abs (wheelTotal) < 0.4f)
        return;
    const bool zoomIn = wheelTotal > 0;
    wheelTotal = 0;
    if (e.mods.isShiftDown())
        zoomBars (zoomIn);
    else
    {
        int step = 0, pitch = -1;
        // The pitch under the pointer stays in place during the zoom. When folded, or off the
        // notes, -1 makes zoomRows use the middle.
        const int anchor = !view.fold && cellAt (e.getPosition(), step, pitch) ? pitch : -1;
        zoomRows (zoomIn, anchor);
    }
    repaint();
}

void KeyboardSynth::RollPanel::showBounceMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Bounce > Audio");
    menu.addItem (2, "Bounce > Midi");
    // The menu is asynchronous and the panel may be gone before a choice is made, so the callback
    // checks the pointer. A result of 0 means the menu was dismissed.
    juce::Component::SafePointer<RollPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&bounce),
                        [safe] (int n)
                        {
                            if (safe != nullptr && n > 0 && safe->onBounce)
                                safe->onBounce (n);
                        });
}

void KeyboardSynth::RollPanel::showGridMenu()
{
    const int B = synth.getMeterBeats(), U = synth.getMeterUnit();
    juce::PopupMenu menu;
    for (int n : {1, 4, 8, 16, 32})
    {
        // A grid is offered only if a bar holds a whole number of steps, from 1 to 32. In 3/4,
        // 1/16 gives 12 steps and 1/1 is disabled; in 5/4, 1/32 would need 40 and is disabled too.
        const bool enabled =
            n == 1 ? (U > 0 && B % U == 0 && B / U >= 1 && B / U <= 32) : (n >= U && n % U == 0 && B * (n / U) <= 32);
        menu.addItem (n, "1/" + juce::String (n), enabled, !synth.isFreeGrid() && n == synth.getRollGrid());
    }
    menu.addSeparator();
    // 128 is the id for No Grid. It lies outside the grid values above, which serve as their own
    // ids.
    menu.addItem (128, "No Grid", true, synth.isFreeGrid());
    juce::Component::SafePointer<RollPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&gridButton),
                        [safe] (int n)
                        {
                            if (safe != nullptr && n > 0 && safe->onGridChosen)
                                safe->onGridChosen (n);
                        });
}

void KeyboardSynth::RollPanel::showCountMenu (juce::TextButton& at, bool asMeasures)
{
    const int currentCount = asMeasures ? juce::jlimit (1, 32, synth.getLength()) : view.bars;
    juce::PopupMenu menu;
    // The count itself is the item id. Zooming can leave a count that is not in the list, such as
    // 3 bars, and then no item is ticked.
    for (int n : {1, 2, 4, 8, 12, 16, 20, 24, 32})
        menu.addItem (n, asMeasures ? measures (n) : juce::String (n), true, n == currentCount);
    juce::Component::SafePointer<RollPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&at),
                        [safe, asMeasures] (int n)
                        {
                            if (safe == nullptr || n <= 0)
                                return;
                            auto& s = safe->synth;
                            if (asMeasures)
                                s.setRollLength (n);
                            else
                            {
                                // The roll has to grow first, because setBarsShown clamps to its
                                // length: choosing 8 bars in a roll of 4 would otherwise show 4.
                                if (n > s.getLength())
                                    s.setRollLength (n);
                                safe->setBarsShown (n);
                            }
                            safe->syncControls();
                        });
}
