// The piano roll's painting and its lanes (velocity bars and transpose dots): what they draw and
// how a press in a lane edits the roll.
#include "window/keys/roll-panel.h"

#include "audio/midi-routing.h"
#include "keys/roll-transpose.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace
{
// Draws the roll from the synth's notes and the panel's view state, and handles presses in the
// lane below it. paint lays out rows, cells, notes and play line, then calls paintLanes for either
// velocity bars or transpose dots. laneDown starts a lane drag, which mouseDrag continues through
// velocityAt or dotFor and placeDot, and mouseUp ends. The hit tests and the pointer conversions
// repeat the margins and scales used for drawing, so a change to one needs the same change in the
// other.
bool isBlack (int p)
{
    const int k = p % 12;
    return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}

// The selection sorted once, for a paint that asks of every note whether it is selected.
class SelectedSet
{
public:
    // Sorts its own copy, so the panel's selection keeps its order and each lookup is a binary
    // search instead of a pass over the whole selection.
    explicit SelectedSet (const std::vector<RollNote>& selection) : sorted (selection)
    {
        std::sort (sorted.begin(), sorted.end(), less);
    }
    bool contains (const RollNote& n) const { return std::binary_search (sorted.begin(), sorted.end(), n, less); }

private:
    // Used for both the sort and the search, which must agree on the order. Velocity is left out,
    // so a selected note still matches after its velocity has been changed in the roll.
    static bool less (const RollNote& a, const RollNote& b)
    {
        return std::tie (a.start, a.pitch, a.length) < std::tie (b.start, b.pitch, b.length);
    }
    std::vector<RollNote> sorted;
};
} // namespace

void KeyboardSynth::RollPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2c3238));
    const auto& notes = synth.getRollNotes();
    const bool playing = synth.isRollPlaying();
    const int current = synth.getCurrentRollStep();
    bool sounding[128];
    synth.copySoundingNotes (sounding);
    // During a pencil or move drag the rows stay as they were at the press. The fold position and
    // scroll bar are left alone too, so the picture doesn't shift under the mouse.
    const bool rowsFrozen = (drag == Drag::pencil || drag == Drag::move) && !frozenRows.empty();
    int candidates = 0, offset = 0;
    const auto rows = rowsFrozen ? frozenRows : visibleRows (&candidates, &offset);
    if (!rowsFrozen)
    {
        if (view.fold)
            foldScroll = offset;
        updateScrollBar (candidates, (int)rows.size(), offset);
    }

    const SelectedSet selected (selection);
    const auto grid = gridArea();
    const auto area = noteArea();
    const float rh = rowHeight ((int)rows.size());
    const int first = firstStep(), vs = visibleSteps();
    const int S = juce::jmax (synth.getStepsPerBar(), 1);
    // Held between one step and one bar, which also keeps it from being zero in the divisions
    // below.
    const int C = juce::jlimit (1, S, synth.getFreeSubdivision());
    // Positions come from the full width rather than from adding up a rounded step width, so
    // neighbouring cells share an edge and no error builds up to the right.
    const auto stepX = [&] (int k) { return (float)area.getX() + (float)area.getWidth() * (float)k / (float)vs; };

    g.setColour (juce::Colour (0xff14181c));
    g.fillRect (grid.withWidth (keyColumn));

    // A key is lit when its pitch is sounding, held on the roll or under the mouse, or when a
    // playing note covers the current step. keyDown is -1 when no key is pressed and so matches no
    // pitch.
    bool lit[128];
    for (int p = 0; p < 128; ++p)
        lit[p] = sounding[p] || synth.isRollHeld (p) || p == keyDown;
    if (playing && current >= 0)
        for (const auto& n : notes)
            if (n.pitch >= 0 && n.pitch < 128 && n.length > 0 && n.start <= current && current < n.start + n.length)
                lit[n.pitch] = true;
    anyKeyLit = false;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const int p = rows[i];
        // Counts the rows on screen only; a lit pitch outside them does not set the flag.
        anyKeyLit = anyKeyLit || lit[p];
        const float top = (float)grid.getY() + (float)i * rh;
        g.setColour (
            juce::Colour (isBlack (p) ? (lit[p] ? 0xff6e7681 : 0xff0c0c0c) : (lit[p] ? 0xffe7e9ea : 0xffc5cacf)));
        g.fillRect ((float)grid.getX(), top, (float)keyColumn, juce::jmax (rh - 1.0f, 1.0f));
        // Multiples of 12 are the Cs, so one key per octave carries a name.
        if (p % 12 == 0)
        {
            g.setColour (juce::Colour (0xff14181c));
            g.setFont (juce::jlimit (8.0f, 11.0f, rh - 1.0f));
            g.drawText (midiNoteName (p),
                        juce::Rectangle<float> ((float)grid.getX() + 3.0f, top, 48.0f, juce::jmax (rh - 1.0f, 1.0f)),
                        juce::Justification::centredLeft);
        }

        const int columns = juce::jmax (vs / C, 1);
        // The shading alternates by unit when a single bar is shown and by bar otherwise.
        const int groupSteps = view.bars == 1 ? juce::jmax (synth.getStepsPerUnit(), 1) : S;
        for (int j = 0; j < columns; ++j)
        {
            const float x0 = stepX (j * C), x1 = stepX ((j + 1) * C);
            // Counted from the start of the roll, not of the view, so a bar keeps its shade while
            // scrolling. With 16 steps per bar, a view starting at step 16 begins on an odd group.
            const bool odd = ((first + j * C) / groupSteps) % 2 != 0;
            const auto fill =
                juce::Colour (isBlack (p) ? (odd ? 0xffa0a0a0 : 0xff969696) : (odd ? 0xffafafaf : 0xffa3a3a3));
            g.setColour (fill);
            g.fillRect (x0, top, juce::jmax (x1 - x0, 1.0f), rh);
            // The darker right and bottom lines are left out of cells of 2 px or less, where they
            // would cover the fill.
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
        // Skips empty notes, pitches without a row, and notes entirely before or after the visible
        // steps. A note ending exactly at first is out, as its end is exclusive.
        if (n.length <= 0 || it == rows.end() || n.start + n.length <= first || n.start >= first + vs)
            continue;
        const int r = n.start - first;
        const float top = (float)grid.getY() + (float)(it - rows.begin()) * rh;
        // A note that begins before the view or runs past it is cut to the visible steps.
        auto box = juce::Rectangle<float> (stepX (juce::jmax (r, 0)), top, 0.0f, rh);
        box.setRight (stepX (juce::jmin (r + n.length, vs)));
        // The trimmed pixel leaves a gap between touching notes; very small notes keep their full
        // size so they stay visible.
        if (box.getWidth() > 2.0f && box.getHeight() > 2.0f)
            box = box.withTrimmedRight (1.0f).withTrimmedBottom (1.0f);
        g.setColour (juce::Colour (0xff6e7681));
        g.fillRect (box);
        g.setColour (juce::Colour (selected.contains (n) ? 0xffe7e9ea : 0xff2c3238));
        g.drawRect (box, 1.0f);
        if (box.getHeight() >= 9.0f)
        {
            g.setColour (juce::Colour (0xffe7e9ea));
            g.setFont (juce::jmin (box.getHeight() - 1.0f, 11.0f));
            const auto name = midiNoteName (n.pitch);
            // The name is drawn only when it fits whole, with 3 px to spare on each side.
            if (g.getCurrentFont().getStringWidthFloat (name) <= box.getWidth() - 6.0f)
                g.drawText (name, box.reduced (3.0f, 0.0f), juce::Justification::centredLeft);
        }
    }

    if (playing && current >= first && current < first + vs)
    {
        // The line glides within the current step: 60 ms into a 120 ms step puts it halfway across
        // the cell. The limit stops it at the cell's end if the next step comes late, and the 1.0
        // keeps a zero step length from dividing.
        const double f = juce::jlimit (0.0, 1.0,
                                       (juce::Time::getMillisecondCounterHiRes() - synth.getStepStartMs()) /
                                           juce::jmax (synth.getStepLengthMs(), 1.0));
        const int rel = current - first;
        const float a = stepX (rel), b = stepX (juce::jmin (rel + 1, vs));
        g.setColour (juce::Colour (0xff2c3238));
        g.fillRect (a + (b - a) * (float)f, (float)grid.getY(), 2.0f, rh * (float)rows.size());
    }

    // The same 4 px limit as in mouseDrag, so the rectangle appears when it begins to select.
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

void KeyboardSynth::RollPanel::paintLanes (juce::Graphics& g)
{
    const auto lane = laneArea();
    if (lane.isEmpty())
        return;
    const int first = firstStep(), vs = visibleSteps(), S = juce::jmax (synth.getStepsPerBar(), 1);
    const int plotLeft = lane.getX() + keyColumn, plotWidth = juce::jmax (lane.getWidth() - keyColumn, 1);
    // Takes a double because transpose dots are placed in fractions of a bar.
    const auto stepX = [&] (double k) { return (float)plotLeft + (float)(k * plotWidth / juce::jmax (vs, 1)); };
    g.setColour (juce::Colour (0xff14181c));
    g.fillRect (lane.withWidth (keyColumn));
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (11.0f);
    g.drawText (view.velocityLane ? "Velocity" : "Transpose", lane.getX() + 4, lane.getY(), 46, lane.getHeight(),
                juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xff1c2024));
    g.fillRect (plotLeft, lane.getY(), plotWidth, lane.getHeight());
    g.setColour (juce::Colour (0xff2c3238));
    // Starts at 1, leaving the left edge of the plot without a line.
    for (int k = 1; k * S < vs; ++k)
        g.fillRect (stepX (k * S), (float)lane.getY(), 1.0f, (float)lane.getHeight());

    if (view.velocityLane)
    {
        g.fillRect (plotLeft, lane.getY() + lane.getHeight() / 2, plotWidth, 1);
        // Leaves 4 px free above and below. In a lane 72 px high usable is 64, so velocity 64
        // gives a bar about 32 px tall.
        const float usable = (float)juce::jmax (lane.getHeight() - 8, 0);
        const float bottom = (float)lane.getY() + 4.0f + usable;
        const SelectedSet selected (selection);
        for (const auto& n : synth.getRollNotes())
        {
            if (n.start < first || n.start >= first + vs)
                continue;
            const float x = std::round (stepX (n.start - first)) + 1.0f;
            const float top = bottom - (float)juce::jlimit (1, 127, n.velocity) * usable / 127.0f;
            g.setColour (juce::Colour (selected.contains (n) ? 0xffe7e9ea : 0xff6e7681));
            g.fillRect (x + 2.0f, top, 2.0f, bottom - top);
            g.fillRect (x, top - 2.0f, 6.0f, 4.0f);
        }
        // velocityShown is -1 outside a velocity drag; the number is shown while the bar is being
        // dragged.
        if (drag == Drag::velocity && velocityShown > 0)
        {
            g.setColour (juce::Colour (0xffe7e9ea));
            g.setFont (12.0f);
            g.drawText (juce::String (velocityShown), plotLeft + 6, lane.getY() + 2, juce::jmax (plotWidth - 12, 0),
                        juce::jmax (lane.getHeight() - 4, 0), juce::Justification::topRight);
        }
        return;
    }

    // The 7 px margins leave room for a whole dot at 24 or -24 semitones, whose radius with its
    // outline is at most 5.5 px.
    const float usable = (float)juce::jmax (lane.getHeight() - 14, 0);
    const float centre = (float)lane.getY() + 7.0f + usable / 2.0f;
    // Zero lies at the centre and 24 semitones at the top. With usable at 48, 12 semitones is 12
    // px above the centre.
    const auto yFor = [&] (double t) { return centre - (float)(t / 24.0) * usable / 2.0f; };
    // The two octave lines use the colour still set from the bar lines above.
    g.fillRect ((float)plotLeft, std::round (yFor (12)), (float)plotWidth, 1.0f);
    g.fillRect ((float)plotLeft, std::round (yFor (-12)), (float)plotWidth, 1.0f);
    g.setColour (juce::Colour (0xff3a4046));
    g.fillRect ((float)plotLeft, std::round (centre), (float)plotWidth, 1.0f);
    const auto& dots = synth.getTransposeDots();
    // Has to return here, since the curve below is computed from the dots.
    if (dots.empty())
    {
        g.setColour (juce::Colour (0xff6e7681));
        g.setFont (11.0f);
        g.drawText ("Click to add a dot", plotLeft + 6, lane.getY() + 2, juce::jmax (plotWidth - 12, 0),
                    juce::jmax (lane.getHeight() - 4, 0), juce::Justification::topLeft);
        return;
    }
    // The view's limits in bars, the unit of the dots: steps 16 to 48 with 16 steps per bar give 1
    // to 3.
    const double from = (double)first / S, to = (double)(first + vs) / S;
    juce::Path curve;
    // The curve is evaluated at both edges of the view, so dots outside it still shape the visible
    // part.
    curve.startNewSubPath ((float)plotLeft, yFor (transposeCurveAt (dots, from)));
    // Dots exactly on an edge are left out because the edge points already cover them. The path
    // follows the order of the list, so dots has to be in bar order, although placeDot appends the
    // dragged one last.
    for (const auto& d : dots)
        if (d.bar > from && d.bar < to)
            curve.lineTo (stepX (S * d.bar - first), yFor (d.semitones));
    curve.lineTo ((float)(plotLeft + plotWidth), yFor (transposeCurveAt (dots, to)));
    {
        // The clip ends with this block, so a dot on the edge of the plot is drawn whole
        // afterwards.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (plotLeft, lane.getY(), plotWidth, lane.getHeight());
        g.setColour (juce::Colour (0xd9e7e9ea));
        g.strokePath (curve, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    for (const auto& d : dots)
    {
        // The small tolerance keeps a dot lying exactly on the view's edge from being lost to
        // rounding.
        if (d.bar < from - 1.0e-6 || d.bar > to + 1.0e-6)
            continue;
        // Recognised by its bar, since its index may change when the list is set. placeDot removes
        // other dots at that bar, so the match is unique.
        const bool dragged = drag == Drag::dot && std::abs (d.bar - draggedDot.bar) <= 1.0e-6;
        const float r = dragged ? 4.5f : 3.5f;
        const float x = stepX (S * d.bar - first), y = yFor (d.semitones);
        g.setColour (juce::Colour (0xff0c0c0c));
        g.fillEllipse (x - r - 1.0f, y - r - 1.0f, 2.0f * (r + 1.0f), 2.0f * (r + 1.0f));
        g.setColour (juce::Colour (0xffe7e9ea));
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
    }
}

// Turns a height in the lane into a velocity from 1 at the bottom to 127 at the top. In a lane 72
// px high, a is 64 and 32 px above the bottom gives 63 + 1 = 64. Positions beyond either end are
// held to the range, and a lane with no usable height answers 108.
int KeyboardSynth::RollPanel::velocityAt (int y) const
{
    const auto lane = laneArea();
    const int a = juce::jmax (lane.getHeight() - 8, 0);
    if (a <= 1)
        return 108;
    const int v = (int)std::round ((double)(lane.getY() + 4 + a - y) / a * 126.0);
    return v < 0 ? 1 : juce::jmin (v + 1, 127);
}

// Finds the start step whose bar is nearest to x and returns all notes starting there, so a chord
// changes as one. If one of them is selected, the whole selection is returned instead, including
// notes at other steps. Empty when no bar is in reach.
std::vector<RollNote> KeyboardSynth::RollPanel::notesAtVelocityBar (int x)
{
    const auto lane = laneArea();
    const int first = firstStep(), vs = visibleSteps();
    const int plotWidth = juce::jmax (lane.getWidth() - keyColumn, 1);
    // Half a step, but at least 6 px so narrow bars can still be caught: 10 px when 32 steps share
    // 640 px, and 6 px instead of 2.5 when 128 do.
    const double reach = juce::jmax ((double)plotWidth / vs / 2.0, 6.0);
    const auto& notes = synth.getRollNotes();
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
    for (const auto& n : out)
        if (isSelected (n))
            return getSelectedNotes();
    return out;
}

// The reverse of the drawing scale, rounded to a whole step and semitone. With 16 steps per bar,
// step 24 becomes bar 1.5. The step may equal rollStepCount, so a dot can sit at the very end of
// the roll.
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

// Index of the nearest dot within 8 px, or -1. It refers to the synth's current list and is stale
// once the dots are set again.
int KeyboardSynth::RollPanel::dotAt (juce::Point<int> p)
{
    const auto lane = laneArea();
    const int plotWidth = juce::jmax (lane.getWidth() - keyColumn, 1);
    const int vs = visibleSteps(), S = juce::jmax (synth.getStepsPerBar(), 1), first = firstStep();
    const double usable = juce::jmax (lane.getHeight() - 14, 0);
    const double centre = lane.getY() + 7.0 + usable / 2.0;
    const auto& dots = synth.getTransposeDots();
    int best = -1;
    double bestDistance = 8.0;
    for (size_t i = 0; i < dots.size(); ++i)
    {
        const double x = keyColumn + (S * dots[i].bar - first) / juce::jmax (vs, 1) * plotWidth;
        const double y = centre - dots[i].semitones / 24.0 * usable / 2.0;
        const double d = std::hypot (x - p.x, y - p.y);
        // With <=, the later of two equally near dots wins, which is the one painted on top.
        if (d <= bestDistance)
        {
            bestDistance = d;
            best = (int)i;
        }
    }
    return best;
}

// Rebuilds the list from otherDots each time, so a dot that the dragged one lands on disappears
// for the moment and returns when the drag moves on.
void KeyboardSynth::RollPanel::placeDot()
{
    auto dots = otherDots;
    // Bars are fractions, so equal places are compared with a tolerance.
    dots.erase (std::remove_if (dots.begin(), dots.end(),
                                [this] (const TransposeDot& d) { return std::abs (d.bar - draggedDot.bar) <= 1.0e-6; }),
                dots.end());
    dots.push_back (draggedDot);
    synth.setTransposeDots (dots);
    repaint();
}

// Returns true when the press belongs to the lane, even if it edits nothing, so that mouseDown
// doesn't go on to treat it as a press on the notes. The label column at the left is not part of
// the lane.
bool KeyboardSynth::RollPanel::laneDown (const juce::MouseEvent& e)
{
    const auto lane = laneArea();
    if (lane.isEmpty() || !lane.contains (e.getPosition()) || e.x < keyColumn)
        return false;
    if (view.velocityLane)
    {
        if (e.mods.isPopupMenu())
        {
            // Copies, because the menu answers later: the choice applies to the notes as they were
            // when it opened.
            const auto all = synth.getRollNotes();
            const auto selected = getSelectedNotes();
            juce::PopupMenu menu;
            menu.addItem (1, "All notes to 100%", !all.empty());
            menu.addItem (2, "Selected notes to 100%", !selected.empty());
            juce::Component::SafePointer<RollPanel> safe (this);
            menu.showMenuAsync (juce::PopupMenu::Options(),
                                [safe, all, selected] (int item)
                                {
                                    // A menu closed without a choice answers 0.
                                    if (safe == nullptr || item < 1)
                                        return;
                                    safe->synth.setNotesVelocity (item == 1 ? all : selected, 127);
                                    safe->repaint();
                                });
            return true;
        }
        velocityNotes = notesAtVelocityBar (e.x);
        // Nothing to drag, so no change is opened and drag stays at none.
        if (velocityNotes.empty())
            return true;
        synth.beginChange();
        drag = Drag::velocity;
        velocityShown = velocityAt (e.y);
        // The press alone already sets the velocity; dragging only adjusts it.
        synth.setNotesVelocity (velocityNotes, velocityShown);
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
            // Removal is complete at the press. As drag is not set, mouseUp won't end the change,
            // so it is ended here.
            synth.beginChange();
            dots.erase (dots.begin() + hit);
            synth.setTransposeDots (dots);
            synth.endChange();
            repaint();
            synth.say ("Removed a transpose dot.");
        }
        return true;
    }
    synth.beginChange();
    drag = Drag::dot;
    if (hit >= 0)
    {
        // A dot that is pressed keeps its exact place until the mouse moves, rather than jumping
        // to the rounded pointer position.
        draggedDot = dots[(size_t)hit];
        dots.erase (dots.begin() + hit);
    }
    else
        draggedDot = dotFor (e.getPosition());
    // The list without the dragged dot, which placeDot adds back at its new place on each event.
    otherDots = dots;
    placeDot();
    return true;
}
