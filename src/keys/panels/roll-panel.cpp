/*
 * Draws an editable piano roll and turns mouse input into edits of the notes, which live in the
 * owning KeyboardSynth. Geometry flows one way: resized sets toolbarHeight, gridArea and noteArea
 * build on it, and visibleRows, rowHeight, firstStep and visibleSteps give the mapping that
 * painting and hit tests share. A press picks a drag mode in mouseDown, mouseDrag acts on that
 * mode and mouseUp closes it. A drag that edits calls beginChange on the press and endChange on
 * the release, so those two must stay paired. syncControls copies the synth's state back onto the
 * buttons.
 */
#include "keys/panels/roll-panel.h"
#include "keys/panels/keys-panel.h"

#include "app/panels/main-helpers.h"
#include "audio/midi-routing.h"
#include "ui/knob-hand.h"

namespace
{
// Width in pixels of the key column at the left. The lanes under the grid leave the same width
// free, so their steps line up with the note cells above.
constexpr int keyColumn = 54;
// Takes the pitch class and checks it against the five black keys: 61 % 12 is 1, so black, and 60
// % 12 is 0, so white.
bool isBlack (int p)
{
    const int k = p % 12;
    return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}
// Gives the label for a length: 1 becomes "1 m" and 8 becomes "8 mm".
juce::String measures (int n)
{
    return juce::String (n) + (n == 1 ? " m" : " mm");
}
} // namespace

// Fills the button lists, hooks up the handlers and ends with syncControls, so the first state
// shown is the synth's own. The synth is held by reference and has to outlive the panel.
KeyboardSynth::RollPanel::RollPanel (KeyboardSynth& owner) : synth (owner)
{
    // The order here is the order on screen: resized walks this list from left to right and wraps
    // it into rows. The four buttons it leaves out have a fixed place at the right of the first
    // row.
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
    for (auto* icon : {&pencilButton, &listenButton})
    {
        // These two are not in the styleSynthButton loop, so keyboard focus is switched off here.
        // A click on them then leaves the focus where it was.
        icon->setWantsKeyboardFocus (false);
        icon->setMouseClickGrabsKeyboardFocus (false);
    }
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
    // Shared by both lane buttons. At most one lane is open: switching one on clears the flag and
    // the toggle of the other, while switching one off leaves both closed.
    const auto laneSwitch = [this] (bool velocity)
    {
        auto& mine = velocity ? velocityButton : transposeButton;
        auto& other = velocity ? transposeButton : velocityButton;
        (velocity ? synth.velocityLane : synth.transposeLane) = mine.getToggleState();
        if (mine.getToggleState())
        {
            (velocity ? synth.transposeLane : synth.velocityLane) = false;
            // Sent without a notification, or the other button's own handler would run in the
            // middle of this one.
            other.setToggleState (false, juce::dontSendNotification);
        }
        synth.saveRollJson();
        // The grid gives up height to an open lane, and the scroll bar takes its height from the
        // grid, so a layout pass is needed as well as a repaint.
        resized();
        repaint();
    };
    velocityButton.onClick = [laneSwitch] { laneSwitch (true); };
    transposeButton.onClick = [laneSwitch] { laneSwitch (false); };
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
        syncControls();
    };
    play.onClick = [this]
    {
        // A loop button that is on is passed to the synth before playback is switched, because the
        // syncControls below sets the button from synth.getLoop().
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
        repaint();
    };
    bounce.onClick = [this] { showBounceMenu(); };
    barBack.onClick = [this]
    {
        synth.scrollBars (-1);
        syncControls();
    };
    barForward.onClick = [this]
    {
        synth.scrollBars (1);
        syncControls();
    };
    foldButton.onClick = [this] { synth.setFold (foldButton.getToggleState()); };
    gridButton.onClick = [this] { showGridMenu(); };
    pencilButton.onClick = [this] { synth.setPencil (pencilButton.getToggleState()); };
    listenButton.onClick = [this] { synth.setHear (listenButton.getToggleState()); };
    barsButton.onClick = [this] { showCountMenu (barsButton, false); };
    lengthButton.onClick = [this] { showCountMenu (lengthButton, true); };

    // One unit is one row, for the 88 pitches from 21 to 108. updateScrollBar narrows the limit
    // when folding leaves fewer rows.
    scrollBar.setRangeLimits (0.0, 88.0);
    scrollBar.setSingleStepSize (1.0);
    scrollBar.addListener (this);
    addAndMakeVisible (scrollBar);
    syncControls();
}

KeyboardSynth::RollPanel::~RollPanel()
{
    // Pairs with the addListener call in the constructor.
    scrollBar.removeListener (this);
}

juce::String KeyboardSynth::RollPanel::playTooltip (bool samplerHasSample)
{
    return samplerHasSample ? "Play the roll from the start. Click again to stop. The roll plays the Sampler's sample. "
                              "A line marks the step, and the note under it lights up."
                            : "Play the roll from the start. Click again to stop. The roll plays the Sampler, which "
                              "has no sample yet: load one on the Sampler, and the roll plays it from C4.";
}

// Compares first and sets the tooltip only on a change, since syncControls calls this each time it
// runs.
void KeyboardSynth::RollPanel::refreshPlayTooltip()
{
    const auto text = playTooltip (synth.samplerHasSample());
    if (play.getTooltip() != text)
        play.setTooltip (text);
}

// Pulls the synth's state into the buttons. Toggles are set without notification, so no onClick
// handler runs and pushes the same value back. Call it after a change to the synth that the
// toolbar shows.
void KeyboardSynth::RollPanel::syncControls()
{
    refreshPlayTooltip();
    play.setToggleState (synth.isRollPlaying(), juce::dontSendNotification);
    record.setToggleState (synth.isRecording(), juce::dontSendNotification);
    loopButton.setToggleState (synth.getLoop(), juce::dontSendNotification);
    pencilButton.setToggleState (synth.isPencilOn(), juce::dontSendNotification);
    listenButton.setToggleState (synth.getHear(), juce::dontSendNotification);
    foldButton.setToggleState (synth.fold, juce::dontSendNotification);
    // The lane flags can change without a click on these buttons. When they differ from the
    // toggles, the space for the lane has changed too, hence the layout pass.
    if (velocityButton.getToggleState() != synth.velocityLane ||
        transposeButton.getToggleState() != synth.transposeLane)
    {
        velocityButton.setToggleState (synth.velocityLane, juce::dontSendNotification);
        transposeButton.setToggleState (synth.transposeLane, juce::dontSendNotification);
        resized();
    }
    // The old labels are kept for comparison because button widths in resized follow their text. A
    // changed label, such as "1/8" to "No Grid", needs a new layout.
    const auto before = lengthButton.getButtonText() + gridButton.getButtonText();
    lengthButton.setButtonText (measures (juce::jlimit (1, 32, synth.length)));
    gridButton.setButtonText (synth.isFreeGrid() ? juce::String ("No Grid")
                                                 : "1/" + juce::String (synth.getRollGrid()));
    if (before != lengthButton.getButtonText() + gridButton.getButtonText())
        resized();
    repaint();
}

// Places the toolbar, then the scroll bar. The flowing buttons run left to right and wrap, which
// decides toolbarHeight. gridArea reads that field, so the scroll bar can be placed only after it
// is updated.
void KeyboardSynth::RollPanel::resized()
{
    const int W = getWidth();
    // Right edge of the toolbar, 8 px in from the panel: a width of 600 gives 592. The jmax calls
    // keep it at 8 or more when the panel is very narrow.
    const int R = juce::jmax (juce::jmax (W - 8, 0) - 8, 0) + 8;
    // Width of the four fixed buttons, 28 px each with three gaps of 4 px, so 124.
    const int M = 4 * 28 + 3 * 4;
    const juce::Font font (juce::jmin (15.0f, 24.0f * 0.6f));
    int x = 8, row = 0;
    for (auto* b : flowing)
    {
        // The four icon buttons keep 28 px. The others get their text width plus 16 px.
        int w = 28;
        if (b != &rewind && b != &play && b != &record && b != &loopButton)
        {
            auto text = b->getButtonText();
            w = (int)std::ceil (font.getStringWidthFloat (text)) + 16;
            // A minimum width for these two labels keeps the neighbours still when the text
            // changes among short values, such as "1/4" to "1/16".
            if (b == &gridButton)
                w = juce::jmax (w, (int)std::ceil (font.getStringWidthFloat ("1/16")) + 16);
            if (b == &lengthButton)
                w = juce::jmax (w, (int)std::ceil (font.getStringWidthFloat ("8 mm")) + 16);
        }
        // The first row stops 8 px short of the fixed buttons. At a width of 600 that is 592 - 124
        // - 8 = 460, while later rows may run to 592.
        const int limit = row == 0 ? R - M - 8 : R;
        // The x > 8 test keeps a button that is wider than the row on the row it starts, so a
        // narrow panel does not produce empty rows.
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
    // Each row takes 30 px and 2 px are added below: one row gives 32, two rows give 62.
    const int height = 30 * (row + 1) + 2;
    if (height != toolbarHeight)
    {
        toolbarHeight = height;
        repaint();
    }
    const auto grid = gridArea();
    // The bar is 10 px wide and ends 4 px from the panel's right edge. gridArea takes off 14 px
    // from the same width, which leaves a 4 px gap between grid and bar.
    const int W4 = W >= 5 ? W - 4 : 0;
    scrollBar.setBounds (W4 - juce::jmin (W4, 10), toolbarHeight, juce::jmin (W4, 10), grid.getHeight());
}

// Key column and note cells together, below the toolbar. An open lane takes 90 px, or half the
// free height if that is less. With a height of 400 and a toolbar of 32, the free height is 362
// and the grid keeps 272. The jmax and jmin calls stop sizes from going negative in a tiny panel.
juce::Rectangle<int> KeyboardSynth::RollPanel::gridArea() const
{
    const int W4 = getWidth() >= 5 ? getWidth() - 4 : 0;
    const int g0 = juce::jmax (0, getHeight() - toolbarHeight - 6);
    const int lane = synth.velocityLane || synth.transposeLane ? juce::jmin (g0 / 2, 90) : 0;
    return {0, toolbarHeight, W4 - juce::jmin (W4, 14), g0 - juce::jmin (g0, lane)};
}

// The strip below the grid, empty when both lanes are closed. It starts 6 px under the grid: with
// a grid of 272 px from y 32, the top is 310, the bottom 394 and the height 84.
juce::Rectangle<int> KeyboardSynth::RollPanel::laneArea() const
{
    if (!synth.velocityLane && !synth.transposeLane)
        return {};
    const auto g = gridArea();
    const int g0 = juce::jmax (0, getHeight() - toolbarHeight - 6);
    int top = toolbarHeight + g.getHeight() + 6;
    if (synth.fold)
    {
        // Folded rows may fill just part of the grid, so the lane moves up to sit under the last
        // one. Three rows of about 11.3 px from y 32 put its top at 72. rowHeight depends on
        // gridArea and not on laneArea, which keeps this free of recursion.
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

// Lists the pitches that have notes, highest first like the rows on screen. The result is empty
// when fold is off and also when fold is on but no note qualifies, and callers treat both as not
// folded.
std::vector<int> KeyboardSynth::RollPanel::foldedPitches() const
{
    std::vector<int> pitches;
    if (!synth.fold)
        return pitches;
    bool seen[128]{};
    // The range check also keeps the index inside the array.
    for (const auto& n : synth.getRollNotes())
        if (n.length > 0 && n.pitch >= 21 && n.pitch <= 108)
            seen[n.pitch] = true;
    for (int p = 108; p >= 21; --p)
        if (seen[p])
            pitches.push_back (p);
    return pitches;
}

// Returns the pitches on screen from top to bottom. The candidates are the folded pitches, or 108
// down to 21 if there are none, and a window of at most synth.rows is cut from them. The optional
// outputs give the candidate count and the index of the first row shown, which paint hands to the
// scroll bar.
std::vector<int> KeyboardSynth::RollPanel::visibleRows (int* candidateCount, int* firstShown) const
{
    std::vector<int> candidates = foldedPitches();
    const bool folded = !candidates.empty();
    if (!folded)
        for (int p = 108; p >= 21; --p)
            candidates.push_back (p);
    const int count = (int)candidates.size();
    const int n = juce::jmin (synth.rows, count);
    int offset = 0;
    // foldScroll may be past the end, as after a wheel turn or when pitches disappear. It is
    // clamped here for use, and paint stores the clamped value.
    if (folded)
        offset = juce::jlimit (0, count - n, foldScroll);
    else
    {
        // synth.low is the lowest pitch shown. With low 48 and 24 rows the top is 71, and its
        // index in a list that starts at 108 is 37. A low under 21 is treated as 21, which puts
        // the top at 20 + n.
        int top = juce::jmin (synth.low + n - 1, 108);
        if (synth.low + n - 1 < 20 + n)
            top = 20 + n;
        offset = juce::jlimit (0, 88 - n, 108 - top);
    }
    if (candidateCount != nullptr)
        *candidateCount = count;
    if (firstShown != nullptr)
        *firstShown = offset;
    return {candidates.begin() + offset, candidates.begin() + offset + n};
}

// Height is shared out by synth.rows, not by the rows shown, so a folded view with few pitches
// does not stretch them. The 8 px floor matters when fewer rows are shown than synth.rows: at 272
// px with 40 rows asked for and 5 shown, 6.8 becomes 8. The last term caps the height so that the
// rows fit the area.
float KeyboardSynth::RollPanel::rowHeight (int shown) const
{
    const float h = (float)noteArea().getHeight();
    return juce::jmin (juce::jmax (8.0f, h / (float)juce::jmax (synth.rows, 1)), h / (float)juce::jmax (shown, 1));
}

// First step on screen, counted from the start of the roll. The bar is clamped to the length, so a
// scroll position left over from a longer roll still lands inside.
int KeyboardSynth::RollPanel::firstStep() const
{
    const int L = juce::jlimit (1, 32, synth.length);
    return juce::jlimit (0, L - 1, synth.bar) * juce::jmax (synth.getStepsPerBar(), 1);
}

// Steps on screen, cut off at the end of the roll. With length 8, bar 6, 4 bars shown and 16 steps
// per bar, only 2 bars remain, so this gives 32 while firstStep gives 96. The result is at least
// 1, so it can be divided by.
int KeyboardSynth::RollPanel::visibleSteps() const
{
    const int L = juce::jlimit (1, 32, synth.length);
    const int B = juce::jlimit (0, L - 1, synth.bar);
    return juce::jlimit (1, L - B, synth.bars) * juce::jmax (synth.getStepsPerBar(), 1);
}

// Turns a point into a step counted from the start of the roll and a pitch. It returns false, with
// the outputs untouched, outside the note area or below the last row.
bool KeyboardSynth::RollPanel::cellAt (juce::Point<int> p, int& step, int& pitch) const
{
    const auto area = noteArea();
    // During a pencil or move drag the rows are those of the press. In a folded view an edit can
    // add or remove a pitch, and live rows would then shift under the mouse.
    const auto rows = frozenRows.empty() ? visibleRows() : frozenRows;
    const float rh = rowHeight ((int)rows.size());
    if (!area.contains (p) || rows.empty() || rh <= 0.0f || (float)(p.y - area.getY()) >= rh * (float)rows.size())
        return false;
    const int row = juce::jlimit (0, (int)rows.size() - 1, (int)((float)(p.y - area.getY()) / rh));
    pitch = rows[(size_t)row];
    const int vs = visibleSteps();
    // With 528 px for 16 steps, a step is 33 px wide and an x of 100 inside the area gives step 3,
    // to which firstStep is added. The clamp covers rounding at the right edge.
    step = juce::jlimit (0, vs - 1, (int)((float)(p.x - area.getX()) / ((float)area.getWidth() / (float)vs))) +
           firstStep();
    return true;
}

// Returns the pitch of the key at a point, or -1 outside the key column and below the last row.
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

// Works from copies of the notes taken at the start, then draws keys and cells, notes, playhead,
// selection box and lanes in that order, so later parts cover earlier ones. It also writes state:
// foldScroll, the scroll bar and anyKeyLit.
void KeyboardSynth::RollPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2c3238));
    std::vector<RollNote> notes, selection;
    bool held[128]{};
    bool playing;
    // These calls are given the lock itself, so they come before the scope that holds it: a
    // juce::SpinLock is not re-entrant.
    makeRoomFor (synth.lock, synth.rollNotes, notes);
    makeRoomFor (synth.lock, synth.rollSelection, selection);
    {
        // The spin lock is held just long enough to copy. Drawing happens after this scope, so
        // another thread that wants the lock does not wait for it.
        const juce::SpinLock::ScopedLockType hold (synth.lock);
        notes = synth.rollNotes;
        selection = synth.rollSelection;
        for (int p = 0; p < 128; ++p)
            held[p] = synth.isRollHeld (p);
        playing = synth.rollPlayingNow();
    }
    const int current = synth.getCurrentRollStep();
    bool sounding[128];
    synth.copySoundingNotes (sounding);
    // Must match the rows that cellAt uses in these two drag modes, or the mouse would edit a
    // different row from the one drawn. With frozen rows no offset is worked out, so the scroll
    // bar is left alone.
    const bool rowsFrozen = (drag == Drag::pencil || drag == Drag::move) && !frozenRows.empty();
    int candidates = 0, offset = 0;
    const auto rows = rowsFrozen ? frozenRows : visibleRows (&candidates, &offset);
    if (!rowsFrozen)
    {
        // Stores the clamped offset, so a scroll past the end does not have to be undone before
        // the view moves back.
        if (synth.fold)
            foldScroll = offset;
        updateScrollBar (candidates, (int)rows.size(), offset);
    }

    const auto grid = gridArea();
    const auto area = noteArea();
    const float rh = rowHeight ((int)rows.size());
    const int first = firstStep(), vs = visibleSteps();
    const int S = juce::jmax (synth.getStepsPerBar(), 1);
    // Width of a drawn column in steps, kept between one step and one bar.
    const int C = juce::jlimit (1, S, synth.freeSubdivision);
    const auto stepX = [&] (int k) { return (float)area.getX() + (float)area.getWidth() * (float)k / (float)vs; };

    g.setColour (juce::Colour (0xff14181c));
    g.fillRect (grid.withWidth (keyColumn));

    anyKeyLit = false;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const int p = rows[i];
        // A key lights up when it is held, pressed with the mouse or sounding, or when a note at
        // its pitch covers the current step during playback.
        bool lit = held[p] || p == keyDown || sounding[p];
        if (!lit && playing && current >= 0)
            for (const auto& n : notes)
                if (n.pitch == p && n.length > 0 && n.start <= current && current < n.start + n.length)
                    lit = true;
        anyKeyLit = anyKeyLit || lit;
        const float top = (float)grid.getY() + (float)i * rh;
        g.setColour (juce::Colour (isBlack (p) ? (lit ? 0xff6e7681 : 0xff0c0c0c) : (lit ? 0xffe7e9ea : 0xffc5cacf)));
        g.fillRect ((float)grid.getX(), top, (float)keyColumn, juce::jmax (rh - 1.0f, 1.0f));
        // Names are drawn only on pitches divisible by 12, so on each C.
        if (p % 12 == 0)
        {
            g.setColour (juce::Colour (0xff14181c));
            g.setFont (juce::jlimit (8.0f, 11.0f, rh - 1.0f));
            g.drawText (midiNoteName (p),
                        juce::Rectangle<float> ((float)grid.getX() + 3.0f, top, 48.0f, juce::jmax (rh - 1.0f, 1.0f)),
                        juce::Justification::centredLeft);
        }

        const int columns = juce::jmax (vs / C, 1);
        // Shading alternates by unit when one bar is shown and by bar otherwise. The index counts
        // from the start of the roll, so a bar keeps its shade when the view scrolls: with 16
        // steps per bar and several bars shown, steps 16 to 31 are odd and get the lighter fill.
        const int groupSteps = synth.bars == 1 ? juce::jmax (synth.getStepsPerUnit(), 1) : S;
        for (int j = 0; j < columns; ++j)
        {
            const float x0 = stepX (j * C), x1 = stepX ((j + 1) * C);
            const bool odd = ((first + j * C) / groupSteps) % 2 != 0;
            const auto fill =
                juce::Colour (isBlack (p) ? (odd ? 0xffa0a0a0 : 0xff969696) : (odd ? 0xffafafaf : 0xffa3a3a3));
            g.setColour (fill);
            g.fillRect (x0, top, juce::jmax (x1 - x0, 1.0f), rh);
            // The cell lines are the fill made slightly darker, along the right and bottom edges.
            // Cells of 2 px or less go without, since the lines would cover them.
            if (x1 - x0 > 2.0f && rh > 2.0f)
            {
                g.setColour (fill.withMultipliedBrightness (0.9090909f));
                g.fillRect (x1 - 1.0f, top, 1.0f, rh);
                g.fillRect (x0, top + rh - 1.0f, x1 - x0, 1.0f);
            }
        }
    }

    for (const auto& n : notes)
    {
        const auto it = std::find (rows.begin(), rows.end(), n.pitch);
        // Skips notes whose row is not shown and notes that end before or start after the visible
        // steps.
        if (n.length <= 0 || it == rows.end() || n.start + n.length <= first || n.start >= first + vs)
            continue;
        const int r = n.start - first;
        const float top = (float)grid.getY() + (float)(it - rows.begin()) * rh;
        // Clips the note to the view. With first 16 and 16 steps visible, a note at step 14 of
        // length 8 has r = -2 and is drawn from column 0 to 6.
        auto box = juce::Rectangle<float> (stepX (juce::jmax (r, 0)), top, 0.0f, rh);
        box.setRight (stepX (juce::jmin (r + n.length, vs)));
        if (box.getWidth() > 2.0f && box.getHeight() > 2.0f)
            box = box.withTrimmedRight (1.0f).withTrimmedBottom (1.0f);
        g.setColour (juce::Colour (0xff6e7681));
        g.fillRect (box);
        const bool selected =
            std::any_of (selection.begin(), selection.end(), [&n] (const RollNote& s) { return s.sameNote (n); });
        g.setColour (juce::Colour (selected ? 0xffe7e9ea : 0xff2c3238));
        g.drawRect (box, 1.0f);
        if (box.getHeight() >= 9.0f)
        {
            g.setColour (juce::Colour (0xffe7e9ea));
            g.setFont (juce::jmin (box.getHeight() - 1.0f, 11.0f));
            const auto name = midiNoteName (n.pitch);
            // The name is left out when it does not fit between the 3 px margins.
            if (g.getCurrentFont().getStringWidthFloat (name) <= box.getWidth() - 6.0f)
                g.drawText (name, box.reduced (3.0f, 0.0f), juce::Justification::centredLeft);
        }
    }

    if (playing && current >= first && current < first + vs)
    {
        // Share of the current step that has passed, from 0 to 1, so the line glides between
        // steps. At 50 ms into a step of 125 ms it is 0.4. The lower bound of 1 ms avoids a
        // division by zero, and the clamp holds the line inside its step when a repaint comes
        // late.
        const double f = juce::jlimit (0.0, 1.0,
                                       (juce::Time::getMillisecondCounterHiRes() - synth.getStepStartMs()) /
                                           juce::jmax (synth.getStepLengthMs(), 1.0));
        const int rel = current - first;
        const float a = stepX (rel), b = stepX (juce::jmin (rel + 1, vs));
        g.setColour (juce::Colour (0xff2c3238));
        g.fillRect (a + (b - a) * (float)f, (float)grid.getY(), 2.0f, rh * (float)rows.size());
    }

    // The same 4 px limit is used in mouseDrag and mouseUp, which treat a smaller box as a click.
    if (drag == Drag::select && (selectRect.getWidth() >= 4 || selectRect.getHeight() >= 4))
    {
        g.setColour (juce::Colour (0x332c3238));
        g.fillRect (selectRect);
        g.setColour (juce::Colour (0xff2c3238));
        g.drawRect (selectRect, 1);
    }
    paintLanes (g);
    if (synth.getSettings().sampleLevel > 0.01f && !synth.hasSample())
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.setFont (13.0f);
        g.drawText ("Load a sample on the synth. It plays from C4.", area, juce::Justification::centred);
    }
}

// Draws whichever lane is open. The velocity part returns early, so the code after it is for the
// transpose lane. Horizontal positions use the same step scale as the grid.
void KeyboardSynth::RollPanel::paintLanes (juce::Graphics& g)
{
    const auto lane = laneArea();
    if (lane.isEmpty())
        return;
    const int first = firstStep(), vs = visibleSteps(), S = juce::jmax (synth.getStepsPerBar(), 1);
    const int plotLeft = lane.getX() + keyColumn, plotWidth = juce::jmax (lane.getWidth() - keyColumn, 1);
    // Takes a double because dot positions are stored in bars and need not fall on a whole step.
    const auto stepX = [&] (double k) { return (float)plotLeft + (float)(k * plotWidth / juce::jmax (vs, 1)); };
    g.setColour (juce::Colour (0xff14181c));
    g.fillRect (lane.withWidth (keyColumn));
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (11.0f);
    g.drawText (synth.velocityLane ? "Velocity" : "Transpose", lane.getX() + 4, lane.getY(), 46, lane.getHeight(),
                juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xff1c2024));
    g.fillRect (plotLeft, lane.getY(), plotWidth, lane.getHeight());
    g.setColour (juce::Colour (0xff2c3238));
    for (int k = 1; k * S < vs; ++k)
        g.fillRect (stepX (k * S), (float)lane.getY(), 1.0f, (float)lane.getHeight());

    if (synth.velocityLane)
    {
        g.fillRect (plotLeft, lane.getY() + lane.getHeight() / 2, plotWidth, 1);
        // 4 px stay free above and below the bars. In a lane of 84 px, 76 are usable, and velocity
        // 64 gives a bar of about 38 px. velocityAt uses the same margins to turn a mouse position
        // back into a velocity.
        const float usable = (float)juce::jmax (lane.getHeight() - 8, 0);
        const float bottom = (float)lane.getY() + 4.0f + usable;
        const auto selection = synth.getSelectedNotes();
        for (const auto& n : synth.getRollNotes())
        {
            // A bar stands at the start of its note, so a note that began before the visible steps
            // has none here, even if it reaches into them.
            if (n.start < first || n.start >= first + vs)
                continue;
            const float x = std::round (stepX (n.start - first)) + 1.0f;
            const float top = bottom - (float)juce::jlimit (1, 127, n.velocity) * usable / 127.0f;
            const bool selected =
                std::any_of (selection.begin(), selection.end(), [&n] (const RollNote& s) { return s.sameNote (n); });
            g.setColour (juce::Colour (selected ? 0xffe7e9ea : 0xff6e7681));
            g.fillRect (x + 2.0f, top, 2.0f, bottom - top);
            g.fillRect (x, top - 2.0f, 6.0f, 4.0f);
        }
        if (drag == Drag::velocity && velocityShown > 0)
        {
            g.setColour (juce::Colour (0xffe7e9ea));
            g.setFont (12.0f);
            g.drawText (juce::String (velocityShown), plotLeft + 6, lane.getY() + 2, juce::jmax (plotWidth - 12, 0),
                        juce::jmax (lane.getHeight() - 4, 0), juce::Justification::topRight);
        }
        return;
    }

    // Zero semitones lies on the centre line and 24 up or down at the ends, with 7 px free so a
    // dot there is not cut. In a lane of 84 px, 70 are usable and 12 semitones are 17.5 px from
    // the centre. dotFor and dotAt repeat this arithmetic and must change with it.
    const float usable = (float)juce::jmax (lane.getHeight() - 14, 0);
    const float centre = (float)lane.getY() + 7.0f + usable / 2.0f;
    const auto yFor = [&] (double t) { return centre - (float)(t / 24.0) * usable / 2.0f; };
    g.fillRect ((float)plotLeft, std::round (yFor (12)), (float)plotWidth, 1.0f);
    g.fillRect ((float)plotLeft, std::round (yFor (-12)), (float)plotWidth, 1.0f);
    g.setColour (juce::Colour (0xff3a4046));
    g.fillRect ((float)plotLeft, std::round (centre), (float)plotWidth, 1.0f);
    const auto dots = synth.getTransposeDots();
    if (dots.empty())
    {
        g.setColour (juce::Colour (0xff6e7681));
        g.setFont (11.0f);
        g.drawText ("Click to add a dot", plotLeft + 6, lane.getY() + 2, juce::jmax (plotWidth - 12, 0),
                    juce::jmax (lane.getHeight() - 4, 0), juce::Justification::topLeft);
        return;
    }
    // The visible range in bars, the unit in which dots are stored. A dot at bar 2.5 with 16 steps
    // per bar sits at step 40.
    const double from = (double)first / S, to = (double)(first + vs) / S;
    juce::Path curve;
    // The line starts and ends at the curve's value on the view's edges, so it stays right when
    // the nearest dots are off screen. Between them, dots are joined in list order, which relies
    // on the list being sorted by bar.
    curve.startNewSubPath ((float)plotLeft, yFor (KeyboardSynth::transposeCurveAt (dots, from)));
    for (const auto& d : dots)
        if (d.bar > from && d.bar < to)
            curve.lineTo (stepX (S * d.bar - first), yFor (d.semitones));
    curve.lineTo ((float)(plotLeft + plotWidth), yFor (KeyboardSynth::transposeCurveAt (dots, to)));
    {
        juce::Graphics::ScopedSaveState save (g);
        // Keeps the stroke out of the key column. The clip ends with this scope, so a dot on the
        // edge of the view is still drawn whole.
        g.reduceClipRegion (plotLeft, lane.getY(), plotWidth, lane.getHeight());
        g.setColour (juce::Colour (0xd9e7e9ea));
        g.strokePath (curve, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    for (const auto& d : dots)
    {
        if (d.bar < from - 1.0e-6 || d.bar > to + 1.0e-6)
            continue;
        // The dragged dot is found by its bar, as its place in the list may differ after
        // setTransposeDots. placeDot makes sure that no second dot shares that bar.
        const bool dragged = drag == Drag::dot && std::abs (d.bar - draggedDot.bar) <= 1.0e-6;
        const float r = dragged ? 4.5f : 3.5f;
        const float x = stepX (S * d.bar - first), y = yFor (d.semitones);
        g.setColour (juce::Colour (0xff0c0c0c));
        g.fillEllipse (x - r - 1.0f, y - r - 1.0f, 2.0f * (r + 1.0f), 2.0f * (r + 1.0f));
        g.setColour (juce::Colour (0xffe7e9ea));
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
    }
}

// Turns a y position into a velocity from 1 to 127. In a lane of 84 px, a point 42 px below the
// top is 38 of 76 px up, which gives 63 and then 64. Points above or below the bars are clamped. A
// lane too low to measure in gives 108.
int KeyboardSynth::RollPanel::velocityAt (int y) const
{
    const auto lane = laneArea();
    const int a = juce::jmax (lane.getHeight() - 8, 0);
    if (a <= 1)
        return 108;
    const int v = (int)std::round ((double)(lane.getY() + 4 + a - y) / a * 126.0);
    return v < 0 ? 1 : juce::jmin (v + 1, 127);
}

// Finds the notes that a press in the velocity lane takes hold of. The nearest bar within reach
// decides a start step, and the notes that start there are returned together, so a chord moves as
// one. If one of them is selected, the whole selection is returned instead. Empty means nothing
// was near.
std::vector<RollNote> KeyboardSynth::RollPanel::notesAtVelocityBar (int x)
{
    const auto lane = laneArea();
    const int first = firstStep(), vs = visibleSteps();
    const int plotWidth = juce::jmax (lane.getWidth() - keyColumn, 1);
    // Half a step, but at least 6 px so that bars can still be hit when many steps are shown.
    const double reach = juce::jmax ((double)plotWidth / vs / 2.0, 6.0);
    const auto notes = synth.getRollNotes();
    int best = -1;
    double bestDistance = 1.0e9;
    for (const auto& n : notes)
    {
        if (n.start < first || n.start >= first + vs)
            continue;
        const double bx = keyColumn + std::round ((double)(n.start - first) * plotWidth / vs) + 3.0;
        const double d = std::abs (bx - x);
        if (d <= reach && d <= bestDistance)
        {
            bestDistance = d;
            best = n.start;
        }
    }
    std::vector<RollNote> out;
    if (best < 0)
        return out;
    for (const auto& n : notes)
        if (n.start == best)
            out.push_back (n);
    const auto selection = synth.getSelectedNotes();
    for (const auto& n : out)
        if (std::any_of (selection.begin(), selection.end(), [&n] (const RollNote& s) { return s.sameNote (n); }))
            return selection;
    return out;
}

// Snaps a point to a whole step and a whole semitone from -24 to 24. With 528 px for 32 steps, 16
// steps per bar and first step 16, an x 100 px into the plot rounds to 6 and gives step 22, so bar
// 1.375. The step may equal the step count, which puts a dot at the very end of the roll.
TransposeDot KeyboardSynth::RollPanel::dotFor (juce::Point<int> p) const
{
    const auto lane = laneArea();
    const int plotWidth = juce::jmax (lane.getWidth() - keyColumn, 1);
    const int vs = visibleSteps(), S = juce::jmax (synth.getStepsPerBar(), 1);
    const int step = juce::jlimit (0, synth.rollStepCount(),
                                   (int)std::round ((double)(p.x - keyColumn) / plotWidth * vs) + firstStep());
    const double usable = juce::jmax (lane.getHeight() - 14, 0);
    const double centre = lane.getY() + 7.0 + usable / 2.0;
    return {(double)step / S,
            juce::jlimit (-24, 24, (int)std::round ((centre - p.y) / juce::jmax (usable / 2.0, 1.0) * 24.0))};
}

// Returns the index of the dot nearest to the point within 8 px, or -1. The index belongs to the
// list as getTransposeDots returns it now, so use it before the dots change.
int KeyboardSynth::RollPanel::dotAt (juce::Point<int> p)
{
    const auto lane = laneArea();
    const int plotWidth = juce::jmax (lane.getWidth() - keyColumn, 1);
    const int vs = visibleSteps(), S = juce::jmax (synth.getStepsPerBar(), 1), first = firstStep();
    const double usable = juce::jmax (lane.getHeight() - 14, 0);
    const double centre = lane.getY() + 7.0 + usable / 2.0;
    const auto dots = synth.getTransposeDots();
    int best = -1;
    double bestDistance = 8.0;
    for (size_t i = 0; i < dots.size(); ++i)
    {
        const double x = keyColumn + (S * dots[i].bar - first) / juce::jmax (vs, 1) * plotWidth;
        const double y = centre - dots[i].semitones / 24.0 * usable / 2.0;
        const double d = std::hypot (x - p.x, y - p.y);
        if (d <= bestDistance)
        {
            bestDistance = d;
            best = (int)i;
        }
    }
    return best;
}

// Rebuilds the list from the dots that are not being dragged. A dot at the same bar is dropped
// only from this copy, so dragging across another dot hides it for the moment and it returns once
// the dragged one has moved on.
void KeyboardSynth::RollPanel::placeDot()
{
    auto dots = otherDots;
    dots.erase (std::remove_if (dots.begin(), dots.end(),
                                [this] (const TransposeDot& d) { return std::abs (d.bar - draggedDot.bar) <= 1.0e-6; }),
                dots.end());
    dots.push_back (draggedDot);
    synth.setTransposeDots (dots);
    repaint();
}

// Handles a press in a lane's plot. It returns true when the press belongs to the lane, even if
// nothing was hit, so mouseDown stops there. A press over the key column is not taken.
bool KeyboardSynth::RollPanel::laneDown (const juce::MouseEvent& e)
{
    const auto lane = laneArea();
    if (lane.isEmpty() || !lane.contains (e.getPosition()) || e.x < keyColumn)
        return false;
    if (synth.velocityLane)
    {
        if (e.mods.isPopupMenu())
        {
            const auto all = synth.getRollNotes();
            const auto selected = synth.getSelectedNotes();
            juce::PopupMenu menu;
            menu.addItem (1, "All notes to 100%", !all.empty());
            menu.addItem (2, "Selected notes to 100%", !selected.empty());
            // The menu answers later, when the panel may be gone, so the callback goes through a
            // SafePointer. The notes are captured as they were when the menu opened. Dismissing
            // the menu gives 0.
            juce::Component::SafePointer<RollPanel> safe (this);
            menu.showMenuAsync (juce::PopupMenu::Options(),
                                [safe, all, selected] (int item)
                                {
                                    if (safe == nullptr || item < 1)
                                        return;
                                    safe->synth.setNotesVelocity (item == 1 ? all : selected, 127);
                                    safe->synth.saveRollJson();
                                    safe->repaint();
                                });
            return true;
        }
        velocityNotes = notesAtVelocityBar (e.x);
        // Returns before beginChange, so a press that hits no bar leaves no change open.
        if (velocityNotes.empty())
            return true;
        synth.beginChange();
        drag = Drag::velocity;
        velocityShown = velocityAt (e.y);
        synth.setNotesVelocity (velocityNotes, velocityShown);
        // These copies are passed in again on the next drag step, so they are kept at the velocity
        // just set.
        for (auto& n : velocityNotes)
            n.velocity = velocityShown;
        repaint();
        return true;
    }
    const int hit = dotAt (e.getPosition());
    auto dots = synth.getTransposeDots();
    if (e.mods.isPopupMenu())
    {
        if (hit >= 0)
        {
            // A removal is complete on the press, with no drag to follow, so it opens, saves and
            // closes its own change here.
            synth.beginChange();
            dots.erase (dots.begin() + hit);
            synth.setTransposeDots (dots);
            synth.saveRollJson();
            synth.endChange();
            repaint();
            synth.status ("Removed a transpose dot.");
        }
        return true;
    }
    // From here on the change stays open until mouseUp sees Drag::dot and closes it.
    synth.beginChange();
    drag = Drag::dot;
    if (hit >= 0)
    {
        // A dot that was hit is taken out of the list and keeps its position until the mouse
        // moves. On a miss, a new dot is made at the point. Either way otherDots ends up without
        // the dragged one.
        draggedDot = dots[(size_t)hit];
        dots.erase (dots.begin() + hit);
    }
    else
        draggedDot = dotFor (e.getPosition());
    otherDots = dots;
    placeDot();
    return true;
}

// Puts the row window on the scroll bar: 88 candidates with 24 shown from offset 37 gives a thumb
// from 37 to 61. It runs from paint, so nothing is sent to listeners, which would call
// scrollBarMoved and ask for another repaint. Unchanged values are not set again.
void KeyboardSynth::RollPanel::updateScrollBar (int candidates, int shown, int offset)
{
    const double limit = juce::jmax (candidates, shown);
    if (scrollBar.getMaximumRangeLimit() != limit)
        scrollBar.setRangeLimits (0.0, limit, juce::dontSendNotification);
    const double start = juce::jlimit (0, juce::jmax (candidates - shown, 0), offset);
    if (scrollBar.getCurrentRangeStart() != start || scrollBar.getCurrentRangeSize() != shown)
        scrollBar.setCurrentRange (start, shown, juce::dontSendNotification);
}

// The bar's start is the index of the top row. Folded, that is foldScroll itself. Otherwise it is
// turned into the lowest pitch, the reverse of visibleRows: with 24 rows and start 37, 109 - 24 -
// 37 gives 48.
void KeyboardSynth::RollPanel::scrollBarMoved (juce::ScrollBar*, double newStart)
{
    const int start = juce::jlimit (0, 87, (int)std::round (newStart));
    if (!foldedPitches().empty())
    {
        foldScroll = start;
        repaint();
    }
    else
        synth.setLowPitch (109 - juce::jmax ((int)visibleRows().size(), 1) - start);
}

// Without Ctrl, a wheel event moves the view by one row, whatever the size of its delta. With Ctrl
// it zooms.
void KeyboardSynth::RollPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!e.mods.isCtrlDown())
    {
        if (std::abs (wheel.deltaY) < 0.01f)
            return;
        // Only the lower bound is checked here. visibleRows clamps the upper end, and paint writes
        // the clamped value back.
        if (synth.fold)
            foldScroll = juce::jmax (0, foldScroll + (wheel.deltaY > 0 ? -1 : 1));
        else
            synth.setLowPitch (synth.low + (wheel.deltaY > 0 ? 1 : -1));
        repaint();
        return;
    }

    // Ctrl zooms, one step for each 0.4 of wheel travel; Shift picks the bars over the rows.
    float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        delta = -delta;
    if (std::abs (delta) < 0.01f)
        return;
    // Small deltas add up across events: two of 0.25 make 0.5, which gives one zoom step and sets
    // the total back to 0. A turn the other way first cancels what has built up.
    wheelTotal += delta;
    if (std::abs (wheelTotal) < 0.4f)
        return;
    const bool zoomIn = wheelTotal > 0;
    wheelTotal = 0;
    if (e.mods.isShiftDown())
        synth.zoomBars (zoomIn);
    else
    {
        int step = 0, pitch = -1;
        // The pitch under the mouse is handed over as the row to zoom around. It is -1 when the
        // view is folded or the mouse is not over a cell.
        const int anchor = !synth.fold && cellAt (e.getPosition(), step, pitch) ? pitch : -1;
        synth.zoomRows (zoomIn, anchor);
    }
    repaint();
}

// Applies the pencil to one cell. Whether it adds or erases was settled on the press, so a stroke
// does not switch when it crosses notes. The hasNoteAt test keeps an adding stroke from adding or
// sounding again where a note already is.
void KeyboardSynth::RollPanel::pencilAt (int step, int pitch)
{
    if (drawAdds)
    {
        if (!synth.hasNoteAt (step, pitch))
        {
            synth.addNote (step, 1, pitch);
            synth.auditionNote (pitch);
        }
    }
    else
        synth.eraseStepAt (step, pitch);
}

// Decides what a press means, and the first match wins: middle button, lane, key column, then note
// cells. Within the cells, the right button comes before note edges, and edges come before the
// pencil or a move. cursorAt has to agree with this order, or the cursor would promise a different
// action.
void KeyboardSynth::RollPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isMiddleButtonDown())
    {
        drag = Drag::pan;
        panLast = e.getPosition();
        panCarry = {};
        updateMouseCursor();
        return;
    }
    if (laneDown (e))
        return;
    const int key = keyAt (e.getPosition());
    if (key >= 0)
    {
        // The key sounds until mouseDrag or mouseUp releases it, so keyDown has to hold the pitch
        // that was pressed.
        keyDown = key;
        drag = Drag::key;
        synth.pressRollKey (key, 0.9f);
        repaint();
        return;
    }
    int step = 0, pitch = 0;
    if (!cellAt (e.getPosition(), step, pitch))
        return;
    int start = 0, len = 0;
    const bool onNote = synth.findNoteAt (step, pitch, start, len);
    if (e.mods.isPopupMenu())
    {
        if (onNote)
        {
            lastPopupTime = juce::Time::getMillisecondCounter(); // the window's own menu skips this click
            synth.removeNoteAt (step, pitch);
            repaint();
        }
        else
        {
            juce::Component::SafePointer<RollPanel> safe (this);
            showPopupAsync (this, "Clear piano roll",
                            [safe]
                            {
                                if (safe == nullptr)
                                    return;
                                safe->synth.clearRoll();
                                safe->repaint();
                            });
        }
        return;
    }
    const bool pencilOn = synth.isPencilOn();
    bool startEdge = false;
    int edgeStart = 0, edgeLength = 0, edgePitch = 0;
    // Edges are tested only with the pencil off. The press that grabs one opens a change, which
    // mouseUp closes for Drag::resize.
    if (!pencilOn && noteEdgeAt (e.getPosition(), startEdge, edgeStart, edgeLength, edgePitch))
    {
        synth.beginChange();
        startResize (startEdge, edgeStart, edgeLength, edgePitch);
        return;
    }
    if (e.getNumberOfClicks() > 1)
        return; // a double press adds its note in mouseDoubleClick
    // Taken before the first edit, so the rows of the press hold for a pencil or move drag. The
    // paths below that start another kind of drag clear it again.
    frozenRows = visibleRows();
    if (pencilOn && synth.isFreeGrid())
    {
        // One grid cell, then its end follows the mouse once it has moved 4 px.
        frozenRows.clear();
        if (onNote)
        {
            synth.removeNoteAt (step, pitch);
            repaint();
            return;
        }
        synth.beginChange();
        synth.addNote (step, synth.freeSubdivision, pitch);
        synth.auditionNote (pitch);
        // Asks where the new note ended up, since the resize needs its real start and length. If
        // it is not found, the requested values are used.
        if (!synth.findNoteAt (step, pitch, start, len))
        {
            start = step;
            len = synth.freeSubdivision;
        }
        startResize (false, start, len, pitch);
        // Set after startResize, which clears this flag.
        resizePending = true;
        repaint();
        return;
    }
    if (pencilOn)
    {
        drag = Drag::pencil;
        // The first cell decides the stroke: on a note it erases, on an empty cell it adds.
        drawAdds = !onNote;
        synth.beginChange();
        pencilAt (step, pitch);
        lastStep = step;
        lastPitch = pitch;
        repaint();
        return;
    }
    if (onNote)
    {
        synth.beginChange();
        // Holds start, length and pitch of the pressed note so that sameNote can find the stored
        // one in the lists below.
        pressed = {start, len, pitch, 108};
        notesAtGrab = synth.getRollNotes();
        auto selected = synth.getSelectedNotes();
        const bool inSelection =
            std::any_of (selected.begin(), selected.end(), [&] (const RollNote& n) { return n.sameNote (pressed); });
        onlySelected = inSelection && selected.size() == 1;
        // Pressing a note outside the selection makes it the whole selection. Pressing one inside
        // keeps the selection, so the notes move together.
        if (!inSelection)
        {
            for (const auto& n : notesAtGrab)
                if (n.sameNote (pressed))
                    selected = {n};
            synth.setSelection (selected);
        }
        movingNotes = selected;
        drag = Drag::move;
        moved = false;
        // The move is measured from the pressed cell, not from the note's start, so a note grabbed
        // in the middle does not jump.
        anchorStep = step;
        anchorPitch = pitch;
        lastShiftSteps = lastShiftRows = 0;
        repaint();
        return;
    }
    frozenRows.clear();
    drag = Drag::select;
    selectRect = {e.x, e.y, 0, 0};
}

// Moves the view with the mouse in whole bars and rows and carries the rest over in panCarry. With
// bars of 132 px and a travel of 200, the view moves one bar and 68 px are kept for the next call,
// so slow drags add up.
void KeyboardSynth::RollPanel::panTo (juce::Point<int> p)
{
    const auto travel = (p - panLast).toFloat() + panCarry;
    panLast = p;
    const int L = juce::jlimit (1, 32, synth.length), B = juce::jlimit (0, L - 1, synth.bar);
    // Uses the number of bars really on screen, which is smaller than synth.bars near the end of
    // the roll.
    const float barPixels = (float)noteArea().getWidth() / (float)juce::jmax (juce::jmin (L - B, synth.bars), 1);
    const float rh = rowHeight ((int)visibleRows().size());
    // Whole bars and rows, truncated toward zero so the carried rest keeps the drag's sign.
    const int bars = barPixels >= 1.0f ? (int)(travel.x / barPixels) : 0;
    const int rowSteps = rh >= 1.0f ? (int)(travel.y / rh) : 0;
    panCarry = {barPixels >= 1.0f ? travel.x - (float)bars * barPixels : 0.0f,
                rh >= 1.0f ? travel.y - (float)rowSteps * rh : 0.0f};
    bool changed = false;
    // The sign is turned because dragging right brings earlier bars into view. When the whole
    // length is already on screen there is nothing to scroll.
    if (bars != 0 && synth.bars < L)
    {
        synth.scrollBars (-bars);
        changed = true;
    }
    if (rowSteps != 0)
    {
        const int folded = (int)foldedPitches().size();
        if (folded > 0) // kept in range at once, so pulling back after an overshoot moves at once
            foldScroll =
                juce::jlimit (0, juce::jmax (folded - juce::jmin (synth.rows, folded), 0), foldScroll - rowSteps);
        else
            synth.setLowPitch (synth.low + rowSteps);
        changed = true;
    }
    if (changed)
        repaint();
}

// Carries on what mouseDown started, by drag mode. With no mode set, none of the branches applies
// and the call does nothing.
void KeyboardSynth::RollPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (drag == Drag::pan)
    {
        panTo (e.getPosition());
        return;
    }
    int step = 0, pitch = 0;
    if (drag == Drag::velocity)
    {
        velocityShown = velocityAt (e.y);
        synth.setNotesVelocity (velocityNotes, velocityShown);
        for (auto& n : velocityNotes)
            n.velocity = velocityShown;
        repaint();
        return;
    }
    if (drag == Drag::dot)
    {
        draggedDot = dotFor (e.getPosition());
        placeDot();
        return;
    }
    if (drag == Drag::key)
    {
        const int key = keyAt (e.getPosition());
        // Sliding over the keys releases the old one before pressing the next. Off the keys the
        // value is -1, so nothing sounds until the mouse comes back.
        if (key != keyDown)
        {
            if (keyDown >= 0)
                synth.releaseRollKey (keyDown);
            keyDown = key;
            if (key >= 0)
                synth.pressRollKey (key, 0.9f);
            repaint();
        }
        return;
    }
    // A fast mouse skips cells, so the cells on a line from the last one are filled in. From step
    // 4, row 2 to step 7, row 3 there are three points: step 5 and step 6 on row 2, then step 7 on
    // row 3. The loop starts at 1 because the last cell is already done.
    if (drag == Drag::pencil && cellAt (e.getPosition(), step, pitch) && (step != lastStep || pitch != lastPitch))
    {
        const auto a = std::find (frozenRows.begin(), frozenRows.end(), lastPitch) - frozenRows.begin();
        const auto b = std::find (frozenRows.begin(), frozenRows.end(), pitch) - frozenRows.begin();
        const int ds = step - lastStep, dr = (int)(b - a);
        const int n = juce::jmax (std::abs (ds), std::abs (dr));
        for (int k = 1; k <= n; ++k)
        {
            const int s = lastStep + ds * k / n;
            const int r = juce::jlimit (0, (int)frozenRows.size() - 1, (int)a + dr * k / n);
            pencilAt (s, frozenRows[(size_t)r]);
        }
        lastStep = step;
        lastPitch = pitch;
        repaint();
        return;
    }
    if (drag == Drag::resize)
    {
        resizeTo (e);
        repaint();
        return;
    }
    if (drag == Drag::move)
    {
        // Up to 3 px counts as a click, and mouseUp then changes the selection and not the notes.
        // Once moved is set, going back near the start is still a move.
        if (!moved && e.getDistanceFromDragStart() <= 3)
            return;
        moved = true;
        const auto area = noteArea();
        // The point is held inside the note area, so a drag that leaves it goes on along the edge.
        const juce::Point<int> p (juce::jlimit (area.getX(), area.getRight() - 1, e.x),
                                  juce::jlimit (area.getY(), area.getBottom() - 1, e.y));
        if (!cellAt (p, step, pitch))
            return;
        int lowest = 1 << 30, highest = 0;
        for (const auto& n : movingNotes)
        {
            lowest = juce::jmin (lowest, n.start);
            highest = juce::jmax (highest, n.start + n.length);
        }
        const int total = synth.rollStepCount();
        int d = step - anchorStep;
        // The group stops at the ends of the roll as a block. Notes that span steps 4 to 10 in a
        // roll of 16 can move by -4 to 6.
        d = juce::jmax (-lowest, juce::jmin (d, total - highest));
        const auto idx = [this] (int p)
        { return (int)(std::find (frozenRows.begin(), frozenRows.end(), p) - frozenRows.begin()); };
        // Pitch moves by rows, not semitones, so in a folded view the notes land on pitches that
        // are shown.
        const int rowDelta = idx (pitch) - idx (anchorPitch);
        std::vector<RollNote> shifted;
        for (auto n : movingNotes)
        {
            const int r = idx (n.pitch) + rowDelta;
            // If one note would leave the rows, the whole step is dropped, which keeps the spacing
            // of a chord.
            if (r < 0 || r >= (int)frozenRows.size())
                return;
            n.pitch = frozenRows[(size_t)r];
            n.start += d;
            shifted.push_back (n);
        }
        if (d == lastShiftSteps && rowDelta == lastShiftRows)
            return;
        const bool rowChanged = rowDelta != lastShiftRows;
        lastShiftSteps = d;
        lastShiftRows = rowDelta;
        // The shift is worked out from the notes as they were at the grab, not from the last step,
        // so it does not build up while the mouse moves.
        synth.replaceNotes (notesAtGrab, movingNotes, shifted);
        synth.setSelection (shifted);
        // Sounds the first note when the row changes. Moving sideways stays quiet.
        if (rowChanged && !shifted.empty())
            synth.auditionNote (shifted.front().pitch);
        repaint();
        return;
    }
    if (drag == Drag::select)
    {
        // The rectangle is made from two corners, so it is valid whichever way the mouse was
        // dragged.
        selectRect = juce::Rectangle<int> (e.getMouseDownPosition(), e.getPosition());
        if (selectRect.getWidth() >= 4 || selectRect.getHeight() >= 4)
        {
            const auto rows = visibleRows();
            const auto area = noteArea();
            const float rh = rowHeight ((int)rows.size());
            const float t = (float)area.getWidth() / (float)visibleSteps();
            std::vector<RollNote> picked;
            for (const auto& n : synth.getRollNotes())
            {
                const auto it = std::find (rows.begin(), rows.end(), n.pitch);
                if (it == rows.end() || n.length <= 0)
                    continue;
                const int r = n.start - firstStep();
                // The note's box as drawn, pulled in by 1 px on each side, so a selection that
                // just touches a neighbouring cell does not pick it. The size stays at least 1 px.
                const juce::Rectangle<float> box (
                    (float)juce::jmax (r, 0) * t + keyColumn + 1.0f,
                    (float)(it - rows.begin()) * rh + (float)area.getY() + 1.0f,
                    juce::jmax ((float)(juce::jmin (r + n.length, visibleSteps()) - juce::jmax (r, 0)) * t - 2.0f,
                                1.0f),
                    juce::jmax (rh - 2.0f, 1.0f));
                if (box.intersects (selectRect.toFloat()))
                    picked.push_back (n);
            }
            synth.setSelection (picked);
        }
        repaint();
    }
}

// Ends the drag according to its mode, then clears the state that belongs to it. The modes that
// opened a change on the press close it here.
void KeyboardSynth::RollPanel::mouseUp (const juce::MouseEvent& e)
{
    if (drag == Drag::key)
    {
        if (keyDown >= 0)
            synth.releaseRollKey (keyDown);
        keyDown = -1;
    }
    else if (drag == Drag::velocity || drag == Drag::dot)
    {
        velocityNotes.clear();
        otherDots.clear();
        velocityShown = -1;
        synth.saveRollJson();
        synth.endChange();
    }
    else if (drag == Drag::move)
    {
        // A move that stayed a click changes the selection only: clicking the one selected note
        // clears it, and clicking a note among several leaves just that one. The stored note is
        // looked up in notesAtGrab, because pressed holds a fixed velocity.
        if (moved)
            synth.saveRollJson();
        else if (onlySelected)
            synth.setSelection ({});
        else
        {
            for (const auto& n : notesAtGrab)
                if (n.sameNote (pressed))
                    synth.setSelection ({n});
        }
        synth.endChange();
    }
    else if (drag == Drag::pencil || drag == Drag::resize)
    {
        synth.saveRollJson();
        synth.endChange();
    }
    else if (drag == Drag::select && selectRect.getWidth() < 4 && selectRect.getHeight() < 4)
    {
        int step = 0, pitch = 0;
        if (cellAt (e.getMouseDownPosition(), step, pitch))
            synth.setSelection ({});
    }
    drag = Drag::none;
    resizePending = false;
    notesAtPress.clear();
    // With this list empty, cellAt works from the live rows again.
    frozenRows.clear();
    notesAtGrab.clear();
    movingNotes.clear();
    selectRect = {};
    updateMouseCursor();
    repaint();
}

// Adds a note of one grid cell on an empty cell, as a change of its own, and selects it. With the
// pencil on it does nothing, since the press itself has already drawn.
void KeyboardSynth::RollPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only the left button adds: a right double press would put a note back where its first
    // press removed one.
    int step = 0, pitch = 0;
    if (!e.mods.isLeftButtonDown() || synth.isPencilOn() || !cellAt (e.getPosition(), step, pitch) ||
        synth.hasNoteAt (step, pitch))
        return;
    synth.beginChange();
    synth.addNote (step, synth.freeSubdivision, pitch);
    synth.auditionNote (pitch);
    synth.saveRollJson();
    synth.endChange();
    int start = step, length = 1;
    // The selection has to carry the start and length the note was really given, so they are read
    // back. Without a match, one step is assumed.
    if (!synth.findNoteAt (step, pitch, start, length))
    {
        start = step;
        length = 1;
    }
    synth.setSelection ({{start, length, pitch, 108}});
    repaint();
}

juce::MouseCursor KeyboardSynth::RollPanel::getMouseCursor()
{
    return cursorAt (getMouseXYRelative());
}

// Picks the cursor for a point. Drags of the view or of a dot come first, so the closed hand stays
// wherever the mouse goes. After that come the lane, the keys and the note cells, in the order in
// which mouseDown tests them.
juce::MouseCursor KeyboardSynth::RollPanel::cursorAt (juce::Point<int> p)
{
    if (drag == Drag::pan || drag == Drag::dot)
        return KnobHand::closedHand();
    const auto lane = laneArea();
    const bool inPlot = !lane.isEmpty() && lane.contains (p) && p.x >= keyColumn;
    // An open hand shows that a press would take hold of a dot, a crosshair that it would add one.
    if (inPlot && synth.transposeLane)
        return dotAt (p) >= 0 ? KnobHand::openHand() : juce::MouseCursor (juce::MouseCursor::CrosshairCursor);
    if (drag == Drag::velocity || (inPlot && synth.velocityLane))
        return juce::MouseCursor::UpDownResizeCursor;
    if (keyAt (p) >= 0)
        return juce::MouseCursor::NormalCursor;
    if (drag == Drag::resize)
        return lengthHandleCursor (resizeStart);
    if (drag == Drag::move)
        return KnobHand::closedHand();
    const bool pencilOn = synth.isPencilOn();
    int step = 0, pitch = 0;
    const bool onCell = cellAt (p, step, pitch);
    bool startEdge = false;
    int start = 0, length = 0, edgePitch = 0;
    if (onCell && !pencilOn && noteEdgeAt (p, startEdge, start, length, edgePitch))
        return lengthHandleCursor (startEdge);
    if (pencilOn && noteArea().contains (p))
        return pencilCursor;
    if (onCell && synth.findNoteAt (step, pitch, start, length))
        return KnobHand::openHand();
    return juce::MouseCursor::NormalCursor;
}

void KeyboardSynth::RollPanel::setToolIcons (const juce::Image& pencil, const juce::Image& hear)
{
    pencilButton.setImage (pencil);
    listenButton.setImage (hear);
}

void KeyboardSynth::RollPanel::setPencilCursor (const juce::Image& image)
{
    // The hot spot lies near the bottom left corner, one eighth in from both sides: for an image
    // of 32 by 32 it is (4, 27). An invalid image gives a crosshair instead.
    pencilCursor = image.isValid()
                       ? juce::MouseCursor (image, image.getWidth() / 8, image.getHeight() - 1 - image.getHeight() / 8)
                       : juce::MouseCursor (juce::MouseCursor::CrosshairCursor);
}

// Tells whether the point is on an end of a note that can be dragged, and which one. The outputs
// can be written even when it returns false, so callers should not read them then.
bool KeyboardSynth::RollPanel::noteEdgeAt (juce::Point<int> p, bool& startEdge, int& start, int& length, int& pitch)
{
    int step = 0;
    if (!cellAt (p, step, pitch) || !synth.findNoteAt (step, pitch, start, length))
        return false;
    const auto area = noteArea();
    const int vs = visibleSteps();
    const int r = start - firstStep();
    const float t = (float)juce::jmax (area.getWidth(), 0) / (float)juce::jmax (vs, 1);
    const float x0 = (float)area.getX();
    // The grip is 45% of a step, held between 3 and 8 px: steps of 10 px give 4.5, steps of 33 px
    // give 8.
    const float u = juce::jlimit (3.0f, 8.0f, t * 0.45f);
    const float left = (float)juce::jmax (r, 0) * t + x0;
    const float right = (float)juce::jmin (r + length, vs) * t + x0;
    const float middle = (left + right) / 2.0f;
    const float x = (float)p.x;
    bool onStart, onEnd;
    // A note with room for both grips keeps a middle part for moving it. A narrower one is split
    // into halves, so a press on it resizes.
    if (right - left > 2.0f * u + 1.0f)
    {
        onStart = x <= left + u;
        onEnd = x >= right - u;
    }
    else
    {
        onStart = x < middle;
        onEnd = !onStart;
    }
    // An end can be grabbed only if it is on screen. If the note runs on past the view, the
    // clipped edge drawn there is not its real end.
    if (onEnd && r + length <= vs)
    {
        startEdge = false;
        return true;
    }
    if (onStart && r >= 0)
    {
        startEdge = true;
        return true;
    }
    return false;
}

// Stores the note's ends at the press and a copy of the notes, from which resizeTo works out each
// step. It does not open a change: callers do that first.
void KeyboardSynth::RollPanel::startResize (bool startEdge, int start, int length, int pitch)
{
    drag = Drag::resize;
    resizeStart = startEdge;
    resizePending = false;
    editPitch = pitch;
    pressStart = currentStart = start;
    pressEnd = start + length;
    currentLength = length;
    notesAtPress = synth.getRollNotes();
}

// Moves one end of the note to the cell under the mouse while the other stays where it was on the
// press. The pitch under the mouse is ignored, so moving up or down does not change the note's
// row.
void KeyboardSynth::RollPanel::resizeTo (const juce::MouseEvent& e)
{
    if (resizePending)
    {
        // A note just drawn with the pencil keeps its first length until the mouse has moved 4 px
        // sideways.
        if (std::abs (juce::roundToInt ((float)(e.x - e.getMouseDownX()))) < 4)
            return;
        resizePending = false;
    }
    int step = 0, pitch = 0;
    if (!cellAt (e.getPosition(), step, pitch))
        return;
    const int total = synth.rollStepCount();
    int newStart = pressStart, newLength;
    if (resizeStart)
    {
        // At least one step is left. For a note from 8 to 12, step 10 gives start 10 and length 2,
        // and step 20 gives start 11 and length 1.
        newStart = juce::jlimit (0, pressEnd - 1, step);
        newLength = pressEnd - newStart;
    }
    else
        newLength = juce::jlimit (pressStart + 1, total, step + 1) - pressStart;
    int placedStart = 0, placedLength = 0;
    // Works from the notes at the press and reports where the note was placed, which may differ
    // from the request. The code below uses the placed values.
    if (!synth.moveNoteFrom (notesAtPress, editPitch, pressStart, newStart, newLength, placedStart, placedLength))
        return;
    {
        // The selection holds copies of notes, so the resized one has to be changed there too or
        // it would no longer match. It is found by the values of the last step, which is why
        // currentStart and currentLength are updated afterwards.
        const juce::SpinLock::ScopedLockType hold (synth.lock);
        for (auto& n : synth.rollSelection)
            if (n.start == currentStart && n.length == currentLength && n.pitch == editPitch)
            {
                n.start = placedStart;
                n.length = placedLength;
            }
    }
    currentStart = placedStart;
    currentLength = placedLength;
}

void KeyboardSynth::RollPanel::showBounceMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Bounce > Audio");
    menu.addItem (2, "Bounce > Midi");
    juce::Component::SafePointer<RollPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&bounce),
                        [safe] (int n)
                        {
                            // The item number goes straight to the callback, 1 for audio and 2 for
                            // MIDI. 0 means the menu was dismissed.
                            if (safe != nullptr && n > 0 && safe->synth.onBounceRoll)
                                safe->synth.onBounceRoll (n);
                        });
}

// Offers the grids that fit the meter. The item id is the grid value itself, and 128 stands for No
// Grid.
void KeyboardSynth::RollPanel::showGridMenu()
{
    const int B = synth.getMeterBeats(), U = synth.getMeterUnit();
    juce::PopupMenu menu;
    for (int n : {1, 4, 8, 16, 32})
    {
        // A grid fits if it divides the meter's unit evenly and gives at most 32 steps per bar. In
        // 6/8, 1/4 is off and 1/16 gives 12 steps. In 5/4, 1/32 would give 40 and is off. 1/1
        // needs a bar of whole notes, as in 4/4.
        const bool enabled =
            n == 1 ? (U > 0 && B % U == 0 && B / U >= 1 && B / U <= 32) : (n >= U && n % U == 0 && B * (n / U) <= 32);
        menu.addItem (n, "1/" + juce::String (n), enabled, !synth.isFreeGrid() && n == synth.getRollGrid());
    }
    menu.addSeparator();
    menu.addItem (128, "No Grid", true, synth.isFreeGrid());
    juce::Component::SafePointer<RollPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&gridButton),
                        [safe] (int n)
                        {
                            if (safe != nullptr && n > 0 && safe->synth.onGridChosen)
                                safe->synth.onGridChosen (n);
                        });
}

// One menu for two buttons: it sets either the length of the roll or the number of bars on screen.
void KeyboardSynth::RollPanel::showCountMenu (juce::TextButton& at, bool asMeasures)
{
    const int currentCount = asMeasures ? juce::jlimit (1, 32, synth.length) : synth.bars;
    juce::PopupMenu menu;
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
                                // The length grows first, so the bars asked for exist when they
                                // are shown. With length 4, choosing 8 makes the length 8 and then
                                // shows 8 bars. A smaller choice leaves the length alone.
                                if (n > s.length)
                                    s.setRollLength (n);
                                s.setBarsShown (n);
                            }
                            safe->syncControls();
                        });
}
