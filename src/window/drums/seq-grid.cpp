// The step grid of the sequencer: its drawing and every gesture on it.

#include "window/drums/drum-panels.h"

#include "ui/accent-colours.h"
#include "window/app/main-helpers.h"

#include <cmath>

namespace
{
// background is more than the fill: it also draws the outlines of unselected notes, the playhead,
// the lasso frame and the lines in the velocity lane, so a new value changes all of these
// together.
const juce::Colour background (0xff2c3238);
const juce::Colour bright (0xffe7e9ea);
const juce::Colour dim (0xff6e7681);

// Halves round away from zero, so 12.5 becomes 13. Neighbouring rows and cells get their shared
// edge from this same rounding, which is why they meet without gaps.
int roundToInt (double v)
{
    return (int)std::lround (v);
}

juce::Colour darkened (juce::Colour c)
{
    // The product is cut down to a whole number, not rounded: 0xa3 (163) gives 148 and 0xaf (175)
    // gives 159. Alpha is passed on unchanged.
    const auto channel = [] (juce::uint8 v) { return (juce::uint8) (v * 0.9090909); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}
} // namespace

// Steps are counted from the start of the pattern, across bars: with 16 steps a bar, bar 2 step 3
// is 35. Dividing by the steps per bar, and taking the remainder, turns it back into bar and step.
int DrumSeqPanel::absoluteStep (const Cell& c) const
{
    return c.bar * readView().steps + c.step;
}

// An invalid cell returns false before the rack is asked, so callers may pass the result of cellAt
// unchecked. On success start is an absolute step and can lie before the cell, since a note may
// cover several steps.
bool DrumSeqPanel::noteAt (const Cell& c, int& start, int& noteLength) const
{
    return c.valid && rack.findNoteAt (c.pad, absoluteStep (c), start, noteLength);
}

// Both ends of the selection count as inside. Callers pass the step where a note starts, so a note
// whose tail alone reaches into the selection does not count as selected.
bool DrumSeqPanel::isSelected (int pad, int step) const
{
    return selection.has_value() && pad >= selection->padA && pad <= selection->padB && step >= selection->stepA &&
           step <= selection->stepB;
}

bool DrumSeqPanel::isSoleSelection (int pad, int step) const
{
    return selection.has_value() && selection->padA == pad && selection->padB == pad && selection->stepA == step &&
           selection->stepB == step;
}

// ---- Painting ----

void DrumSeqPanel::paint (juce::Graphics& g)
{
    g.fillAll (background);

    // The pattern as it is now: shared and never changed, so painting copies nothing.
    const auto shared = rack.copyPattern();
    const auto& pattern = *shared;
    auto v = readView();
    // The drawn cell width must be between one step and one bar: the value divides the visible
    // steps below, so zero must not get through.
    v.defaultSteps = juce::jlimit (1, v.steps, v.defaultSteps);
    const bool playing = rack.isPlaying();
    const int perBeat = juce::jmax (rack.getStepsPerBeat(), 1);
    const int shownBarNow = rack.getShownBar();
    const int shownStepNow = rack.getShownStep();

    const int h = headerHeight, rows = rowsHeight(), cells = juce::jmax (getWidth() - 8 - 28, 0);
    const int visible = v.shown * v.steps;
    // Counts the cells drawn in a row, each defaultSteps wide: 32 visible steps with a default of
    // 2 give 16 cells.
    const int across = juce::jmax (visible / v.defaultSteps, 1);

    // Row labels.
    g.setFont (11.0f);
    for (int r = 0; r < 16 && rows > 0; ++r)
    {
        // Each edge is rounded from its own fraction of the height instead of adding up a rounded
        // row height. With 200 pixels, row 0 spans 0 to 13 and row 1 spans 13 to 25, so rounding
        // errors do not pile up.
        const int y0 = h + roundToInt (r * rows / 16.0),
                  y1 = juce::jmax (h + roundToInt ((r + 1) * rows / 16.0), y0 + 1);
        g.setColour (r == v.selectedPad ? bright : dim);
        g.drawText (juce::String (r + 1), 0, y0, 24, y1 - y0, juce::Justification::centredRight, false);
    }

    if (rows > 0 && cells > 0)
    {
        // Cells and notes on whole physical pixels.
        const float s = juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
        // From here on the sizes are in physical pixels, and the scale by 1 / s below maps them
        // back. At a scale of 1.5 the label column of 28 becomes 42.
        const int left = (int)std::floor (28.0f * s), top = (int)std::floor ((float)h * s);
        const int width = juce::jmax ((int)std::floor ((float)(getWidth() - 8) * s) - left, 1);
        const int height = juce::jmax ((int)std::floor ((float)(h + rows) * s) - top, 1);
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / s));
        // With one bar shown the shading alternates by beat, and with more bars it alternates by
        // bar.
        const int group = v.shown == 1 ? perBeat : v.steps;
        const auto noteColour = Accents::get (0);
        for (int r = 0; r < 16; ++r)
        {
            const int y0 = top + roundToInt (r * height / 16.0);
            const int rh = juce::jmax (top + roundToInt ((r + 1) * height / 16.0) - y0, 1);
            for (int j = 0; j < across; ++j)
            {
                const int x0 = roundToInt ((double)j * width / across);
                const int cw = juce::jmax (roundToInt ((double)(j + 1) * width / across) - x0, 1);
                const int a = v.first * v.steps + j * v.defaultSteps;
                // With a group of 4, steps 0 to 3 get the darker grey, 4 to 7 the lighter one, and
                // so on. The count starts at the pattern's first step, so a bar keeps its shade
                // when the view scrolls.
                const auto colour = juce::Colour ((a / group) % 2 == 1 ? 0xffafafaf : 0xffa3a3a3);
                g.setColour (colour);
                g.fillRect (left + x0, y0, cw, rh);
                // The separating lines lie inside the cell on its right and bottom edges. Very
                // small cells go without them, or the lines would cover most of the cell.
                if (rh >= 3 && cw > 2)
                {
                    g.setColour (darkened (colour));
                    g.fillRect (left + x0 + cw - 1, y0, 1, rh);
                    g.fillRect (left + x0, y0 + rh - 1, cw, 1);
                }
            }
            // The loop starts at step 0 and not at the first visible step, because a note that
            // begins before the view may still reach into it.
            for (int a = 0; a < v.length * v.steps; ++a)
            {
                const int bar = a / v.steps, step = a % v.steps;
                if (bar >= barCount || pattern.stepOn[r][bar][step] == 0)
                    continue;
                const int d = a - v.first * v.steps;
                if (d >= visible)
                    continue;
                // A stored length of 0 stands for the default length. With 16 steps a bar and the
                // view on bar 1, a note at step 14 with length 4 has d = -2 and e = 2, so its last
                // two steps are drawn at the left edge.
                const int stored = pattern.stepLength[r][bar][step];
                const int e = d + (stored != 0 ? stored : v.defaultSteps);
                if (e <= 0)
                    continue;
                const int x0 = roundToInt ((double)juce::jmax (d, 0) * width / visible);
                const int x1 = roundToInt ((double)juce::jmin (e, visible) * width / visible);
                int nw = juce::jmax (x1 - x0, 1), nh = rh;
                // Giving up one pixel each way leaves the cell's separating lines visible beside
                // the note.
                if (nw > 2 && nh > 2)
                {
                    --nw;
                    --nh;
                }
                const bool selected = isSelected (r, a);
                g.setColour (noteColour);
                g.fillRect (left + x0, y0, nw, nh);
                g.setColour (selected ? bright : background);
                g.drawRect (left + x0, y0, nw, nh, 1);
            }
        }
        // A negative step means there is no position to draw, and a bar outside the view draws no
        // playhead.
        if (playing && shownStepNow >= 0 && shownBarNow >= v.first && shownBarNow < v.first + v.shown)
        {
            const int p = shownStepNow + v.steps * (shownBarNow - v.first);
            g.setColour (background);
            g.fillRect (left + roundToInt ((double)p * width / visible), top, juce::jmax (roundToInt (2.0 * s), 2),
                        height);
        }
    }

    // Below 4 pixels both ways the press still counts as a click, by the same limit mouseUp uses,
    // so no rectangle flashes up.
    if (lasso && (lassoRect.getWidth() >= 4.0f || lassoRect.getHeight() >= 4.0f))
    {
        g.setColour (juce::Colour (0x332c3238));
        g.fillRect (lassoRect);
        g.setColour (background);
        g.drawRect (lassoRect, 1.0f);
    }

    paintVelocityLane (g, pattern, v);
}

// Draws the notes of one pad, lanePad, as stems whose height is the velocity. Unlike the grid it
// takes only notes that start inside the view, since a velocity belongs to a note's first step.
void DrumSeqPanel::paintVelocityLane (juce::Graphics& g, const Pattern& pattern, const View& v)
{
    const auto lane = getVelocityLaneArea();
    if (lane.isEmpty())
        return;
    // lanePad indexes the pattern's rows directly, so it is held to 0 to 15 here.
    const int p = juce::jlimit (0, 15, lanePad);
    const int visible = v.shown * v.steps;
    const int gridWidth = juce::jmax (getWidth() - 8 - 28, 1);
    g.setFont (11.0f);
    g.setColour (dim);
    g.drawText ("Vel", lane.getX(), lane.getY(), 24, 16, juce::Justification::centredRight, false);
    g.setColour (bright);
    g.drawText (juce::String (p + 1), lane.getX(), lane.getY() + 16, 24, 14, juce::Justification::centredRight, false);
    g.setColour (juce::Colour (0xff1c2024));
    g.fillRect (lane.getX() + 28, lane.getY(), lane.getWidth() - 28, lane.getHeight());
    g.setColour (background);
    for (int k = 1; k * v.steps < visible; ++k)
        g.fillRect (lane.getX() + 28 + roundToInt ((double)k * v.steps * gridWidth / visible), lane.getY(), 1,
                    lane.getHeight());
    g.fillRect (lane.getX() + 28, lane.getY() + lane.getHeight() / 2, lane.getWidth() - 28, 1);

    // Four pixels stay free above and below, so the marker on top of a stem has room at both
    // extremes. velocityForY uses the same margins and must change with these.
    const int usable = juce::jmax (lane.getHeight() - 8, 0);
    const int base = lane.getY() + 4 + usable;
    for (int a = v.first * v.steps; a < v.first * v.steps + visible && a < v.length * v.steps; ++a)
    {
        const int bar = a / v.steps, step = a % v.steps;
        if (bar >= barCount || pattern.stepOn[p][bar][step] == 0)
            continue;
        const int x = lane.getX() + 28 + roundToInt ((double)(a - v.first * v.steps) * gridWidth / visible) + 1;
        const int velocityNow = juce::jlimit (1, 127, (int)pattern.stepVelocity[p][bar][step]);
        // With 60 usable pixels, velocity 127 rises the full 60 and velocity 64 rises 64 * 60 /
        // 127 = 30.
        const int t = base - velocityNow * usable / 127;
        g.setColour (isSelected (p, a) ? bright : dim);
        g.fillRect (x + 2, t, 2, base - t);
        g.fillRect (x, t - 2, 6, 4);
    }
    if (velocityDragging)
    {
        g.setFont (12.0f);
        g.setColour (bright);
        g.drawText (juce::String (velocityValue), lane.getX() + 34, lane.getY() + 2,
                    juce::jmax (lane.getWidth() - 40, 0), juce::jmax (lane.getHeight() - 4, 0),
                    juce::Justification::topRight, false);
    }
}

// ---- Hit tests ----

int DrumSeqPanel::velocityForY (int y) const
{
    const auto lane = getVelocityLaneArea();
    const int usable = juce::jmax (lane.getHeight() - 8, 0);
    // A lane too low to aim in gives full velocity, which also keeps the division below away from
    // zero.
    if (usable <= 1)
        return 127;
    // The scale runs over 126 and is then shifted by one, so the bottom gives 1 and never 0. With
    // 60 usable pixels, a point 30 above the base gives 63, then 64.
    const int rounded = roundToInt ((double)(lane.getY() + 4 + usable - y) / usable * 126.0);
    return rounded < 0 ? 1 : juce::jmin (rounded + 1, 127);
}

// Picks the note of lanePad nearest to x. If that note is selected, the result holds all selected
// notes on all selected pads, so one drag sets them together; if not, it holds that note alone.
// With nothing near enough the list is empty.
std::vector<std::pair<int, int>> DrumSeqPanel::findVelocityTargets (int x) const
{
    std::vector<std::pair<int, int>> targets;
    const auto v = readView();
    const int visible = v.shown * v.steps;
    const int gridWidth = juce::jmax (getWidth() - 8 - 28, 1);
    // A marker can be hit from half a step away, but from no less than 6 pixels: steps 20 pixels
    // wide give 10, steps 10 wide give 6 instead of 5.
    const double tolerance = juce::jmax ((double)gridWidth / visible / 2.0, 6.0);
    const int p = juce::jlimit (0, 15, lanePad);

    const auto pattern = rack.copyPattern();
    int best = -1;
    double bestDistance = tolerance;
    for (int a = v.first * v.steps; a < v.first * v.steps + visible && a < v.length * v.steps; ++a)
    {
        if (a / v.steps >= barCount || pattern->stepOn[p][a / v.steps][a % v.steps] == 0)
            continue;
        // Must follow the x position used in paintVelocityLane, where the stem begins 3 pixels
        // after the step's left edge.
        const int marker = 28 + roundToInt ((double)(a - v.first * v.steps) * gridWidth / visible) + 3;
        const double distance = std::abs (marker - x);
        // The distance starts at the tolerance, so anything farther is refused. At equal distance
        // the later step wins.
        if (distance <= bestDistance)
        {
            best = a;
            bestDistance = distance;
        }
    }
    if (best < 0)
        return targets;
    if (!isSelected (p, best))
    {
        targets.emplace_back (p, best);
        return targets;
    }
    for (int pad = selection->padA; pad <= selection->padB; ++pad)
        for (int a = selection->stepA; a <= selection->stepB; ++a)
            if (a / v.steps < barCount && pattern->stepOn[pad][a / v.steps][a % v.steps] != 0)
                targets.emplace_back (pad, a);
    return targets;
}

// Tells whether a point is on the start or end edge of a note, and fills pad, start and noteLength
// for the caller. With the pencil on there are no edges, so the press goes to drawing instead.
DrumSeqPanel::Edge DrumSeqPanel::lengthHandleAt (juce::Point<int> p, int& pad, int& start, int& noteLength) const
{
    if (view.pencil)
        return Edge::none;
    const auto c = cellAt (p);
    if (!noteAt (c, start, noteLength))
        return Edge::none;
    pad = c.pad;
    const auto v = readView();
    const int visible = v.shown * v.steps;
    const double w = (double)juce::jmax (getWidth() - 8 - 28, 0) / visible;
    // An edge zone takes 45 percent of a step, held between 3 and 8 pixels: steps 10 pixels wide
    // give 4.5, steps 20 wide give 8.
    const double u = juce::jlimit (3.0, 8.0, 0.45 * w);
    const int t = start - v.first * v.steps, e = t + noteLength;
    const double xl = 28.0 + juce::jmax (t, 0) * w, xr = 28.0 + juce::jmin (e, visible) * w;
    bool onEnd, onStart;
    // Only a note wider than both zones keeps a middle part for moving it. With steps 20 pixels
    // wide, a one-step note passes the limit of 17 and keeps 4 pixels; with steps 10 wide it does
    // not pass 10 and is split into two halves.
    if (xr - xl > 2.0 * u + 1.0)
    {
        onEnd = p.x >= xr - u;
        onStart = p.x <= xl + u;
    }
    else
    {
        onEnd = p.x >= (xl + xr) / 2.0;
        onStart = !onEnd;
    }
    // An edge that lies outside the view cannot be grabbed: what is seen at the border is where
    // the view cuts the note, not its real end.
    if (onEnd && e <= visible)
        return Edge::end;
    if (onStart && t >= 0)
        return Edge::start;
    return Edge::none;
}

// ---- Gestures ----

void DrumSeqPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto point = e.getPosition();
    movedSincePress = false;
    pressPoint = point;
    if (e.mods.isMiddleButtonDown())
    {
        panning = true;
        panPoint = point;
        panRemainder = 0.0f;
        // getMouseCursor chooses by the gesture flags, so the cursor must be asked for again after
        // a flag changes, even if the mouse stays still.
        juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
        return;
    }

    const auto lane = getVelocityLaneArea();
    if (lane.contains (point))
    {
        if (e.mods.isRightButtonDown() || point.x < lane.getX() + 28)
            return;
        velocityTargets = findVelocityTargets (point.x);
        if (velocityTargets.empty())
            return;
        // Opened only once there is something to change, because velocityDragging is what makes
        // mouseUp call the matching endChange.
        rack.beginChange();
        velocityDragging = true;
        velocityValue = velocityForY (point.y);
        rack.setStepsVelocity (velocityTargets, velocityValue);
        repaint();
        return;
    }

    const auto c = cellAt (point);
    if (c.valid)
    {
        lanePad = c.pad;
        const int a = absoluteStep (c);
        const auto v = readView();
        int start = 0, noteLength = 0;
        const bool onNote = noteAt (c, start, noteLength);
        if (e.mods.isRightButtonDown())
        {
            if (onNote)
            {
                // Removal goes by the note's start, since the pressed cell may be anywhere along
                // the note.
                rack.setStep (c.pad, start / v.steps, start % v.steps, false);
                lastPopupTime = juce::Time::getMillisecondCounter();
            }
            else
            {
                // The menu answers after this method has returned, and the panel may be deleted by
                // then. The view is read again inside the callback, so the bars cleared are those
                // shown at that moment.
                juce::Component::SafePointer<DrumSeqPanel> safe (this);
                showPopupAsync (this, "Clear sequence",
                                [safe]
                                {
                                    if (safe == nullptr)
                                        return;
                                    const auto v = safe->readView();
                                    safe->rack.clearBars (v.first, v.shown);
                                    safe->repaint();
                                });
            }
            repaint();
            return;
        }
        int edgePad = 0, edgeStart = 0, edgeLength = 0;
        const auto edge = lengthHandleAt (point, edgePad, edgeStart, edgeLength);
        if (edge != Edge::none)
        {
            rack.beginChange();
            lengthDragging = true;
            lengthEdge = edge;
            lengthPad = edgePad;
            // pressedStart stays as it was at the press, while currentStart follows the note
            // during the drag. pressedEnd is the step after the last one: start 4 and length 2
            // give 6.
            pressedStart = currentStart = edgeStart;
            pressedEnd = edgeStart + edgeLength;
            // Each move of the drag is worked out from this pattern and not from the result of the
            // previous move, so dragging back undoes the change.
            savedPattern = rack.copyPattern();
            return;
        }
        const bool pencilOn = view.pencil;
        if (e.getNumberOfClicks() < 2)
        {
            if (pencilOn)
            {
                drawing = true;
                // The first cell decides for the whole stroke: a press on a note removes, a press
                // on an empty cell adds.
                drawAdds = !onNote;
                if (onNote)
                    rack.setStep (c.pad, start / v.steps, start % v.steps, false);
                else
                    rack.setStep (c.pad, c.bar, c.step, true);
                lastDrawnCell = c;
                lastDrawnStep = a;
                repaint();
            }
            else if (onNote)
            {
                beginNoteDrag (c.pad, start, a);
            }
            else
            {
                lasso = true;
                lassoStart = point;
                lassoRect = {};
            }
            return;
        }
        // The second press of a double click lands here. It adds a note on an empty cell and
        // selects it; with the pencil on, or on the middle of a note, it does nothing more.
        if (!pencilOn && !onNote)
        {
            rack.setStep (c.pad, c.bar, c.step, true);
            setSelection (c.pad, c.pad, juce::jlimit (0, v.length * v.steps - 1, a),
                          juce::jlimit (0, v.length * v.steps - 1, a));
            repaint();
        }
        return;
    }

    const int rows = rowsHeight();
    if (point.x >= 0 && point.x <= 28 && point.y >= headerHeight && point.y < headerHeight + rows && rows > 0)
    {
        // With 320 pixels of rows each is 20 high, so a press 45 below the header gives row 2.
        const int p = juce::jlimit (0, 15, (int)((point.y - headerHeight) / (rows / 16.0)));
        lanePad = p;
        clearSelection();
        rack.selectPad (p); // repaints the pads, tells the window and shows the pad in the editor
        repaint();
        rack.playAddedHit (p);
    }
}

// Prepares for either a click or a drag, because the press alone cannot tell which it will be.
// dragNotes starts the move once the pointer has gone far enough, and mouseUp treats the rest as a
// click.
void DrumSeqPanel::beginNoteDrag (int pad, int start, int pressedStep)
{
    // Must be read before the selection changes below: mouseUp uses it to clear the selection when
    // the only selected note is clicked again.
    clickedSoleSelection = isSoleSelection (pad, start);
    // A press on a note that is already selected keeps the whole selection, so the group can be
    // dragged together.
    if (!isSelected (pad, start))
        setSelection (pad, pad, start, start);

    clickedPad = pad;
    clickedNoteStart = start;
    pressPad = pad;
    pressStep = pressedStep;
    savedPattern = rack.copyPattern();
    dragList.clear();
    {
        const int s = juce::jlimit (1, stepCount, rack.getStepsPerBar());
        const auto& r = *selection;
        // The bounds at the press are kept because each move sets the selection to these plus the
        // full offset, not to the last position plus a difference.
        savedSelection[0] = r.padA;
        savedSelection[1] = r.padB;
        savedSelection[2] = r.stepA;
        savedSelection[3] = r.stepB;
        for (int p = r.padA; p <= r.padB; ++p)
            for (int a = r.stepA; a <= r.stepB; ++a)
                if (a / s < barCount && savedPattern->stepOn[p][a / s][a % s] != 0)
                    dragList.emplace_back (p, a);
    }
    padOffset = stepOffset = 0;
    noteDragPending = true;
    noteDragStarted = false;
    rack.beginChange();
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}

void DrumSeqPanel::dragNotes (juce::Point<int> point)
{
    // The limit of 4 pixels applies only until the drag has begun. After that small distances
    // count too, so notes can be brought back to where they started.
    if (!noteDragStarted && roundToInt (point.getDistanceFrom (pressPoint)) < 4)
        return;
    const int rows = rowsHeight(), cells = juce::jmax (getWidth() - 8 - 28, 0);
    if (rows <= 0 || cells <= 0 || savedPattern == nullptr)
        return;
    // A pointer outside the grid is pulled to its nearest edge, so the drag goes on along the
    // border instead of stopping.
    point.x = juce::jlimit (28, 28 + cells - 1, point.x);
    point.y = juce::jlimit (headerHeight, headerHeight + rows - 1, point.y);
    const auto c = cellAt (point);
    if (!c.valid)
        return;
    noteDragStarted = true;

    const auto v = readView();
    const int total = v.steps * v.length;
    // The minimums start high and the maximums low, so the first note in the list replaces them.
    int minStart = total, minPad = 15, maxPad = 0, maxEnd = 0;
    for (const auto& [p, a] : dragList)
    {
        const int stored = savedPattern->stepLength[p][a / v.steps][a % v.steps];
        minStart = juce::jmin (minStart, a);
        minPad = juce::jmin (minPad, p);
        maxPad = juce::jmax (maxPad, p);
        maxEnd = juce::jmax (maxEnd, a + (stored != 0 ? stored : v.defaultSteps));
    }
    if (dragList.empty())
        return;
    // The group moves as a block and stops when its first or last note meets the end. With 32
    // steps, first start 4 and last end 12, the offset stays within -4 and 20. The outer limit
    // comes last, so a start never goes below step 0.
    const int ds = juce::jmax (-minStart, juce::jmin (absoluteStep (c) - pressStep, total - maxEnd));
    const int dp = juce::jlimit (-minPad, 15 - maxPad, c.pad - pressPad);
    if (ds == stepOffset && dp == padOffset)
        return;
    const bool padMoved = dp != padOffset;
    // Takes the pattern saved at the press and the offset counted from it, so offsets do not add
    // up from one mouse move to the next.
    rack.moveSteps (*savedPattern, dragList, dp, ds);
    padOffset = dp;
    stepOffset = ds;
    setSelection (savedSelection[0] + dp, savedSelection[1] + dp, savedSelection[2] + ds, savedSelection[3] + ds);
    lanePad = clickedPad + dp;
    // The pad sounds when the notes reach another row, not on moves along the same row.
    if (padMoved)
        rack.playAddedHit (lanePad);
    repaint();
}

// Carries the pencil stroke to another cell, adding or removing as drawAdds was set at the press.
// The cell drawn last is skipped, so small moves inside it do not set it again.
void DrumSeqPanel::strokeTo (const Cell& c)
{
    if (!c.valid || (lastDrawnCell.valid && c.pad == lastDrawnCell.pad && c.bar == lastDrawnCell.bar &&
                     c.step == lastDrawnCell.step))
        return;
    const auto v = readView();
    if (rack.isFreeGrid())
    {
        const int a = absoluteStep (c);
        int start = 0, noteLength = 0;
        const bool covered = noteAt (c, start, noteLength);
        if (drawAdds)
        {
            // On the free grid a new note must keep a default length away from the last one drawn
            // on its pad. With a default of 4 and the last at step 8, steps 5 to 11 are refused
            // and 12 is taken.
            const bool tooClose =
                lastDrawnCell.valid && c.pad == lastDrawnCell.pad && std::abs (a - lastDrawnStep) < v.defaultSteps;
            if (covered || tooClose)
                return; // the cell does not count as drawn
            rack.setStep (c.pad, c.bar, c.step, true);
            lastDrawnStep = a;
        }
        else if (covered)
        {
            rack.setStep (c.pad, start / v.steps, start % v.steps, false);
        }
    }
    else
    {
        rack.setStep (c.pad, c.bar, c.step, drawAdds);
    }
    lastDrawnCell = c;
    repaint();
}

void DrumSeqPanel::mouseDrag (const juce::MouseEvent& e)
{
    const auto point = e.getPosition();
    if (e.mouseWasDraggedSinceMouseDown())
        movedSincePress = true;

    if (panning)
    {
        // Movement is collected until it makes up a whole bar, since the view scrolls by bars.
        // What is left over is carried into the next move.
        panRemainder += (float)(point.x - panPoint.x);
        panPoint = point;
        const auto v = readView();
        const int stored = view.barsShown;
        const float cells = (float)juce::jmax (getWidth() - 8 - 28, 0);
        const float bar = cells / (float)juce::jmax (1, juce::jmin (v.length - v.first, stored));
        if (bar < 1.0f)
            return;
        // The cast cuts towards zero in both directions: with bars of 160 pixels, 200 collected
        // gives one bar and leaves 40.
        const int m = (int)(panRemainder / bar);
        panRemainder -= (float)m * bar;
        if (m != 0 && stored < v.length)
        {
            // Dragging to the right brings earlier bars into view, so the bar count is subtracted.
            setFirstBar (v.first - m);
        }
        return;
    }
    if (velocityDragging)
    {
        const int value = velocityForY (point.y);
        if (value != velocityValue)
        {
            velocityValue = value;
            rack.setStepsVelocity (velocityTargets, value);
            repaint();
        }
        return;
    }
    if (lengthDragging)
    {
        const auto c = cellAt (point);
        if (!c.valid || savedPattern == nullptr)
            return;
        const auto v = readView();
        const int d = absoluteStep (c), total = v.steps * v.length;
        int newStart = pressedStart, newEnd = pressedEnd;
        if (lengthEdge == Edge::start)
            newStart = juce::jlimit (0, pressedEnd - 1, d);
        else
            newEnd = juce::jmax (juce::jmin (d + 1, total), pressedStart + 1);
        // The edge not held stays in place, and at least one step remains. The end is exclusive,
        // hence d + 1: a note from 4 to 6 with its end dragged onto step 9 gets newEnd 10 and
        // length 6.
        int placedStart = 0, placedLength = 0;
        if (rack.moveNote (*savedPattern, lengthPad, pressedStart, newStart, newEnd - newStart, placedStart,
                           placedLength))
        {
            // This compares with the start from the previous move, so it must run before
            // currentStart is updated.
            if (isSoleSelection (lengthPad, currentStart))
                setSelection (lengthPad, lengthPad, placedStart, placedStart);
            currentStart = placedStart;
        }
        repaint();
        return;
    }
    if (noteDragPending)
    {
        dragNotes (point);
        return;
    }
    if (lasso)
    {
        lassoRect = juce::Rectangle<float> (lassoStart.toFloat(), point.toFloat());
        const auto a = cellAt (lassoStart), b = cellAt (point);
        // With the pointer off the cells the last selection stays, while the rectangle still
        // follows the mouse.
        if (a.valid && b.valid)
        {
            const auto v = readView();
            const int last = juce::jmax (v.steps * v.length - 1, 0);
            setSelection (a.pad, b.pad, juce::jlimit (0, last, absoluteStep (a)),
                          juce::jlimit (0, last, absoluteStep (b)));
        }
        repaint();
        return;
    }
    if (drawing)
        strokeTo (cellAt (point));
}

// Ends whichever gesture the flags show. Velocity, length and note drags call beginChange at the
// press, so each of their branches must reach endChange.
void DrumSeqPanel::mouseUp (const juce::MouseEvent& e)
{
    if (panning)
    {
        // The flag goes first, because resetCursor makes getMouseCursor run again and it would
        // still answer with the panning hand.
        panning = false;
        resetCursor();
    }
    if (velocityDragging)
    {
        velocityDragging = false;
        velocityTargets.clear();
        rack.saveRackJson();
        rack.endChange();
    }
    if (lengthDragging)
    {
        lengthDragging = false;
        // An edge pressed and let go without dragging acts as a click on the note.
        if (currentStart == pressedStart && !e.mouseWasDraggedSinceMouseDown())
        {
            const int s = readView().steps;
            if (view.pencil)
                rack.setStep (lengthPad, pressedStart / s, pressedStart % s, false);
            else
                setSelection (lengthPad, lengthPad, pressedStart, pressedStart);
        }
        savedPattern.reset();
        rack.saveRackJson();
        rack.endChange();
    }
    if (lasso)
    {
        lasso = false;
        if (lassoRect.getWidth() < 4.0f && lassoRect.getHeight() < 4.0f)
        {
            const auto c = cellAt (lassoStart);
            int start = 0, noteLength = 0;
            if (noteAt (c, start, noteLength))
            {
                if (isSoleSelection (c.pad, start))
                    clearSelection();
                else
                    setSelection (c.pad, c.pad, start, start);
            }
            else
            {
                clearSelection();
            }
        }
        lassoRect = {};
    }
    drawing = false;
    lastDrawnCell = {};
    if (noteDragPending)
    {
        noteDragPending = false;
        dragList.clear();
        // Three outcomes: a real drag is saved, a click on the only selected note clears the
        // selection, and any other click narrows the selection to the clicked note.
        if (noteDragStarted)
            rack.saveRackJson();
        else if (clickedSoleSelection)
            clearSelection();
        else
            setSelection (clickedPad, clickedPad, clickedNoteStart, clickedNoteStart);
        noteDragStarted = false;
        savedPattern.reset();
        rack.endChange();
        juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
    }
    repaint();
}

// A running gesture comes before what lies under the mouse, so the cursor holds steady when a drag
// leaves its note. After that the tests follow mouseDown's order, so the cursor shows what a press
// would do.
juce::MouseCursor DrumSeqPanel::getMouseCursor()
{
    if (panning)
        return juce::MouseCursor::DraggingHandCursor;
    const auto mouse = getMouseXYRelative();
    const auto lane = getVelocityLaneArea();
    if (velocityDragging || (lane.contains (mouse) && mouse.x >= lane.getX() + 28))
        return juce::MouseCursor::UpDownResizeCursor;
    if (lengthDragging)
        return lengthHandleCursor (lengthEdge == Edge::start);
    if (noteDragPending)
        return KnobHand::closedHand();
    int pad = 0, start = 0, noteLength = 0;
    const auto edge = lengthHandleAt (mouse, pad, start, noteLength);
    if (edge != Edge::none)
        return lengthHandleCursor (edge == Edge::start);
    const auto c = cellAt (mouse);
    if (view.pencil && c.valid)
        return getPencilCursor();
    if (noteAt (c, start, noteLength))
        return KnobHand::openHand();
    return juce::MouseCursor::NormalCursor;
}

void DrumSeqPanel::setPencilCursor (const juce::Image& image)
{
    pencilImage = image;
    resetCursor();
}

juce::MouseCursor DrumSeqPanel::getPencilCursor() const
{
    if (!pencilImage.isValid())
        return juce::MouseCursor::CrosshairCursor;
    const int h = pencilImage.getHeight();
    // The active point is near the lower left corner: an image 24 pixels high gets (2, 22). An
    // image under 3 pixels high uses its top row, so the point stays inside it.
    return juce::MouseCursor (pencilImage, 2, h >= 3 ? h - 2 : 0);
}

void DrumSeqPanel::resetCursor()
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}
