// The piano roll's mouse: drawing, erasing, moving, resizing and selecting notes, playing its
// keys, panning; and the cursor each gesture shows.
#include "window/keys/roll-panel.h"

#include "ui/knob-hand.h"
#include "window/app/main-helpers.h"

#include <cmath>

// Turns mouse input into edits of the synth's roll, one gesture at a time. mouseDown decides which
// gesture a press starts and stores it in drag, mouseDrag acts on that value, and mouseUp finishes
// the gesture and clears the state it used. Gestures that edit notes or dots call beginChange at
// the press and rely on mouseUp for the matching endChange, so a new editing gesture needs both.
// Moves and resizes are worked out from a copy of the notes taken at the press, not from the
// previous mouse event. cursorAt repeats the hit tests of mouseDown, so the two must change
// together.
void KeyboardSynth::RollPanel::addAndHear (int step, int length, int pitch)
{
    synth.addNote (step, length, pitch);
    if (view.hear)
        synth.auditionNote (pitch);
}

// One cell of a pencil stroke. drawAdds is fixed at the press from the first cell, so a stroke
// begun on an empty cell adds throughout and one begun on a note erases throughout. When adding,
// occupied cells are passed over, which lets a stroke cross existing notes without changing them.
void KeyboardSynth::RollPanel::pencilAt (int step, int pitch)
{
    if (drawAdds)
    {
        if (!synth.hasNoteAt (step, pitch))
            addAndHear (step, 1, pitch);
    }
    else
        synth.eraseStepAt (step, pitch);
}

// The first test that matches takes the press, so their order sets the priority: pan, lane, key
// column, right button, note edge, pencil, note body, and last the selection rectangle. Presses
// that return without setting drag leave nothing for mouseUp to close.
void KeyboardSynth::RollPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isMiddleButtonDown())
    {
        drag = Drag::pan;
        // The carry is emptied so that pixels left over from an earlier pan can't shift this one.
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
            // The menu answers later, when the panel may already be gone, so the callback holds a
            // SafePointer and tests it before touching the synth.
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
    const bool pencilOn = pencil;
    bool startEdge = false;
    int edgeStart = 0, edgeLength = 0, edgePitch = 0;
    // Edges are tested before the note body, otherwise a press on an edge would start a move. With
    // the pencil on they are skipped, since a press on a note then erases.
    if (!pencilOn && noteEdgeAt (e.getPosition(), startEdge, edgeStart, edgeLength, edgePitch))
    {
        synth.beginChange();
        startResize (startEdge, edgeStart, edgeLength, edgePitch);
        return;
    }
    if (e.getNumberOfClicks() > 1)
        return; // a double press adds its note in mouseDoubleClick
    // The row list is taken once and kept for the drag, so a row index means the same pitch
    // throughout even while the edit changes which pitches the roll holds.
    frozenRows = visibleRows();
    if (pencilOn && synth.isFreeGrid())
    {
        // One grid cell, then its end follows the mouse once it has moved 4 px.
        frozenRows.clear();
        // This branch ends in a resize, which stays on one pitch and needs no frozen rows.
        if (onNote)
        {
            synth.removeNoteAt (step, pitch);
            repaint();
            return;
        }
        synth.beginChange();
        addAndHear (step, synth.getFreeSubdivision(), pitch);
        // The resize has to start from the note as the roll stored it, which may differ from the
        // one asked for. When no note is found at the cell, the requested start and length are
        // used.
        if (!synth.findNoteAt (step, pitch, start, len))
        {
            start = step;
            len = synth.getFreeSubdivision();
        }
        startResize (false, start, len, pitch);
        // Has to follow startResize, which sets the flag to false.
        resizePending = true;
        repaint();
        return;
    }
    if (pencilOn)
    {
        drag = Drag::pencil;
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
        pressed = {start, len, pitch, 108};
        notesAtGrab = synth.getRollNotes();
        auto selected = getSelectedNotes();
        const bool inSelection =
            std::any_of (selected.begin(), selected.end(), [&] (const RollNote& n) { return n.sameNote (pressed); });
        // Remembered for mouseUp, where a click without movement on the sole selected note
        // deselects it. By then selection can no longer tell whether the note was selected before
        // this press.
        onlySelected = inSelection && selected.size() == 1;
        if (!inSelection)
        {
            // The note is taken from the roll's own list, so the selection carries its stored
            // velocity and not the 108 written into pressed.
            for (const auto& n : notesAtGrab)
                if (n.sameNote (pressed))
                    selected = {n};
            selection = selected;
        }
        movingNotes = selected;
        drag = Drag::move;
        moved = false;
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

// Scrolls by whole bars and rows and carries the remaining pixels to the next event. With bars 200
// px wide, a 150 px drag scrolls nothing and carries 150; 60 px more makes 210, which scrolls one
// bar and carries 10. Without the carry, a slow drag would never add up to a bar.
void KeyboardSynth::RollPanel::panTo (juce::Point<int> p)
{
    const auto travel = (p - panLast).toFloat() + panCarry;
    panLast = p;
    const int L = juce::jlimit (1, 32, synth.getLength()), B = juce::jlimit (0, L - 1, view.bar);
    // The divisor is the number of bars on screen, which is less than view.bars when the view
    // starts near the end of the roll, and at least 1.
    const float barPixels = (float)noteArea().getWidth() / (float)juce::jmax (juce::jmin (L - B, view.bars), 1);
    const float rh = rowHeight ((int)visibleRows().size());
    // Whole bars and rows, truncated toward zero so the carried rest keeps the drag's sign.
    const int bars = barPixels >= 1.0f ? (int)(travel.x / barPixels) : 0;
    const int rowSteps = rh >= 1.0f ? (int)(travel.y / rh) : 0;
    panCarry = {barPixels >= 1.0f ? travel.x - (float)bars * barPixels : 0.0f,
                rh >= 1.0f ? travel.y - (float)rowSteps * rh : 0.0f};
    bool changed = false;
    if (bars != 0 && view.bars < L)
    {
        // Negative because the content follows the hand: dragging right brings in earlier bars.
        scrollBars (-bars);
        changed = true;
    }
    if (rowSteps != 0)
    {
        const int folded = (int)foldedPitches().size();
        if (folded > 0) // kept in range at once, so pulling back after an overshoot moves at once
            foldScroll =
                juce::jlimit (0, juce::jmax (folded - juce::jmin (view.rows, folded), 0), foldScroll - rowSteps);
        else
            setLowPitch (view.low + rowSteps);
        changed = true;
    }
    if (changed)
        repaint();
}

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
        // The copies take the new velocity too, so the list passed on the next event describes the
        // notes as they now are.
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
        // Sliding along the keys releases the old key before pressing the new one. Off the keys
        // keyDown is -1, so nothing sounds until the pointer comes back to a key.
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
    if (drag == Drag::pencil && cellAt (e.getPosition(), step, pitch) && (step != lastStep || pitch != lastPitch))
    {
        // Fast drags skip cells, so the stroke is filled in from the last cell to this one,
        // counting rows rather than pitches. From step 4, row 2 to step 7, row 3, n is 3 and the
        // cells are (5, 2), (6, 2) and (7, 3). k starts at 1 because the last cell is already
        // done.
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
        // Movement up to 3 px still counts as a click. Once moved is set the test no longer
        // applies, so the notes can be brought back to where they started.
        if (!moved && e.getDistanceFromDragStart() <= 3)
            return;
        moved = true;
        const auto area = noteArea();
        // Held inside the note area, so a drag that leaves it goes on along the nearest edge.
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
        // The whole group is limited together, which keeps its spacing. Notes spanning steps 2 to
        // 14 in a roll of 16 can shift by -2 to 2 steps.
        d = juce::jmax (-lowest, juce::jmin (d, total - highest));
        const auto idx = [this] (int p)
        { return (int)(std::find (frozenRows.begin(), frozenRows.end(), p) - frozenRows.begin()); };
        // Vertical movement is counted in rows, so each note lands on a pitch that has a row, even
        // when neighbouring rows are several semitones apart.
        const int rowDelta = idx (pitch) - idx (anchorPitch);
        std::vector<RollNote> shifted;
        for (auto n : movingNotes)
        {
            const int r = idx (n.pitch) + rowDelta;
            // If one note would leave the rows, the whole update is dropped and the group stays at
            // its last valid place, which keeps the chord's shape.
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
        // Both lists date from the press and the shift is measured from there, so repeated events
        // don't add up and passing over other notes is not cumulative.
        synth.replaceNotes (notesAtGrab, movingNotes, shifted);
        selection = shifted;
        // Sounds on a change of row only; a sideways drag stays silent.
        if (rowChanged && !shifted.empty() && view.hear)
            synth.auditionNote (shifted.front().pitch);
        repaint();
        return;
    }
    if (drag == Drag::select)
    {
        selectRect = juce::Rectangle<int> (e.getMouseDownPosition(), e.getPosition());
        // Below 4 px in both directions the press still counts as a click, and the selection is
        // left for mouseUp to decide.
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
                // The box follows the note as painted, cut to the visible steps. With the view
                // starting at step 16, a note at 14 of length 4 has r = -2 and covers the first
                // two visible steps.
                const int r = n.start - firstStep();
                const juce::Rectangle<float> box (
                    (float)juce::jmax (r, 0) * t + keyColumn + 1.0f,
                    (float)(it - rows.begin()) * rh + (float)area.getY() + 1.0f,
                    juce::jmax ((float)(juce::jmin (r + n.length, visibleSteps()) - juce::jmax (r, 0)) * t - 2.0f,
                                1.0f),
                    juce::jmax (rh - 2.0f, 1.0f));
                if (box.intersects (selectRect.toFloat()))
                    picked.push_back (n);
            }
            selection = std::move (picked);
        }
        repaint();
    }
}

// Finishes the gesture by its kind, then resets the shared drag state for all of them. Pan, key
// and select opened no change, so they call no endChange.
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
        synth.endChange();
    }
    else if (drag == Drag::move)
    {
        // A press that did not move picks the note, or lets go of the one note selected.
        if (!moved && onlySelected)
            selection.clear();
        else if (!moved)
        {
            // A click on a note inside a larger selection narrows the selection to that note.
            for (const auto& n : notesAtGrab)
                if (n.sameNote (pressed))
                    selection = {n};
        }
        synth.endChange();
    }
    else if (drag == Drag::pencil || drag == Drag::resize)
        synth.endChange();
    else if (drag == Drag::select && selectRect.getWidth() < 4 && selectRect.getHeight() < 4)
    {
        int step = 0, pitch = 0;
        // A click on an empty cell deselects; one outside the cells keeps the selection.
        if (cellAt (e.getMouseDownPosition(), step, pitch))
            selection.clear();
    }
    drag = Drag::none;
    resizePending = false;
    notesAtPress.clear();
    frozenRows.clear();
    notesAtGrab.clear();
    movingNotes.clear();
    selectRect = {};
    updateMouseCursor();
    repaint();
}

void KeyboardSynth::RollPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only the left button adds: a right double press would put a note back where its first
    // press removed one.
    int step = 0, pitch = 0;
    if (!e.mods.isLeftButtonDown() || pencil || !cellAt (e.getPosition(), step, pitch) || synth.hasNoteAt (step, pitch))
        return;
    // mouseDown returned early for this press and left drag at none, so mouseUp won't call
    // endChange and the change is opened and closed here.
    synth.beginChange();
    addAndHear (step, synth.getFreeSubdivision(), pitch);
    synth.endChange();
    int start = step, length = 1;
    if (!synth.findNoteAt (step, pitch, start, length))
    {
        start = step;
        length = 1;
    }
    selection = {{start, length, pitch, 108}};
    repaint();
}

juce::MouseCursor KeyboardSynth::RollPanel::getMouseCursor()
{
    return cursorAt (getMouseXYRelative());
}

// A running pan or dot drag is tested first, because the pointer may have left the place where it
// began. After that the areas are tested much as a press would test them, so the cursor shows what
// a press would do.
juce::MouseCursor KeyboardSynth::RollPanel::cursorAt (juce::Point<int> p)
{
    if (drag == Drag::pan || drag == Drag::dot)
        return KnobHand::closedHand();
    const auto lane = laneArea();
    const bool inPlot = !lane.isEmpty() && lane.contains (p) && p.x >= keyColumn;
    if (inPlot && view.transposeLane)
        return dotAt (p) >= 0 ? KnobHand::openHand() : juce::MouseCursor (juce::MouseCursor::CrosshairCursor);
    if (drag == Drag::velocity || (inPlot && view.velocityLane))
        return juce::MouseCursor::UpDownResizeCursor;
    if (keyAt (p) >= 0)
        return juce::MouseCursor::NormalCursor;
    if (drag == Drag::resize)
        return lengthHandleCursor (resizeStart);
    if (drag == Drag::move)
        return KnobHand::closedHand();
    const bool pencilOn = pencil;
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

// The hot spot sits near the lower left corner, an eighth in from each side: (4, 27) for a 32 by
// 32 image. An invalid image gives a crosshair.
void KeyboardSynth::RollPanel::setPencilCursor (const juce::Image& image)
{
    pencilCursor = image.isValid()
                       ? juce::MouseCursor (image, image.getWidth() / 8, image.getHeight() - 1 - image.getHeight() / 8)
                       : juce::MouseCursor (juce::MouseCursor::CrosshairCursor);
}

// Tells whether p lies on a handle at the start or end of a note. startEdge is written only when
// the answer is true.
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
    // The handle is 45% of a step, held between 3 and 8 px: 4.5 px for 10 px steps, 8 px for 20 px
    // steps.
    const float u = juce::jlimit (3.0f, 8.0f, t * 0.45f);
    const float left = (float)juce::jmax (r, 0) * t + x0;
    const float right = (float)juce::jmin (r + length, vs) * t + x0;
    const float middle = (left + right) / 2.0f;
    const float x = (float)p.x;
    bool onStart, onEnd;
    // A note too narrow for two handles and a gap is split at its middle, so its whole width
    // resizes. With 10 px steps a one-step note is 10 px wide, which is not more than 2 * 4.5 + 1,
    // so it is split.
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
    // An end beyond the view gives no handle, since what is seen there is the cut and not the
    // note's edge. The start is treated the same way below.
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

// Records the note and the whole roll as they are at the press. The caller opens the change first
// and, for a new note, adds it first, so that notesAtPress contains it.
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

void KeyboardSynth::RollPanel::resizeTo (const juce::MouseEvent& e)
{
    if (resizePending)
    {
        // A freshly drawn note keeps its one grid cell until the mouse has moved 4 px sideways;
        // after that the test is off for the rest of the drag.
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
        // The end stays put and at least one step remains. For a note over steps 4 to 7, pressEnd
        // is 8: dragging its start to step 6 gives length 2, and dragging to step 10 stops at
        // start 7, length 1.
        newStart = juce::jlimit (0, pressEnd - 1, step);
        newLength = pressEnd - newStart;
    }
    else
        newLength = juce::jlimit (pressStart + 1, total, step + 1) - pressStart;
    int placedStart = 0, placedLength = 0;
    if (!synth.moveNoteFrom (notesAtPress, editPitch, pressStart, newStart, newLength, placedStart, placedLength))
        return;
    // The selection holds copies of notes, so the resized one is found by its last placement and
    // updated, or it would no longer match the roll. This has to come before currentStart and
    // currentLength change.
    for (auto& n : selection)
        if (n.start == currentStart && n.length == currentLength && n.pitch == editPitch)
        {
            n.start = placedStart;
            n.length = placedLength;
        }
    currentStart = placedStart;
    currentLength = placedLength;
}
