// The drum rack model's steps: drawing, clearing, copying and moving them, and the meter and grid
// they are counted in.
#include "drums/drum-rack.h"

#include <cmath>
#include <cstring>

// ---- Steps ----

void DrumRack::setStep (int pad, int bar, int step, bool on, int length, int velocity)
{
    // applyChange gives nothing back and the store below can return early, so this flag tells
    // whether a step was written. Without it a refused call would still play a hit, save and
    // redraw.
    bool changed = false;
    applyChange (
        [&]
        {
            // The step is held to the bar as it is counted now, not to the array's stepCount: with
            // 12 steps a bar, step 11 is the last one taken.
            if (pad < 0 || pad >= padCount || bar < 0 || bar >= barCount || step < 0 ||
                step >= juce::jlimit (1, stepCount, stepsPerBar))
                return;
            if ((live->stepOn[pad][bar][step] != 0) == on)
                return;
            auto& pat = editPattern();
            pat.stepOn[pad][bar][step] = on ? 1 : 0;
            // A stored length of 0 stands for the default note length, which findNoteAt, moveSteps
            // and moveNote put in when they read it. Switching a step off brings back length 0 and
            // velocity 127.
            pat.stepLength[pad][bar][step] = (uint16_t)(on ? juce::jlimit (0, 2048, length) : 0);
            pat.stepVelocity[pad][bar][step] = (uint8_t)(on ? juce::jlimit (1, 127, velocity) : 127);
            changed = true;
        });
    if (!changed)
        return;
    if (on)
        playAddedHit (pad);
    saveRackJson();
    refreshViews();
}

// Changes a hit that is on and leaves an off step alone. The limit here is stepCount, not the
// current bar length, and nothing is saved, as in moveNote and setStepsVelocity.
void DrumRack::setStepVelocity (int pad, int bar, int step, int velocity)
{
    if (pad < 0 || pad >= padCount || bar < 0 || bar >= barCount || step < 0 || step >= stepCount)
        return;
    applyChange (
        [&]
        {
            auto& pat = editPattern();
            if (pat.stepOn[pad][bar][step] != 0)
                pat.stepVelocity[pad][bar][step] = (uint8_t)juce::jlimit (1, 127, velocity);
        });
    refreshViews();
}

// Empties the whole pattern, also the bars past patternLength. Velocities stay, because writing a
// hit sets its velocity anew.
void DrumRack::clearPattern()
{
    applyChange (
        [&]
        {
            auto& pat = editPattern();
            std::memset (pat.stepOn, 0, sizeof (pat.stepOn));
            std::memset (pat.stepLength, 0, sizeof (pat.stepLength));
        });
    saveRackJson();
    refreshViews();
}

void DrumRack::clearBars (int firstBar, int count)
{
    applyChange (
        [&]
        {
            auto& pat = editPattern();
            // A count below 1 is taken as 1: firstBar 2 with count 0 gives first 2 and end 3, so
            // bar 2 alone is cleared.
            const int first = juce::jlimit (0, barCount - 1, firstBar);
            const int end = juce::jmin (first + juce::jmax (count, 1), barCount);
            const int s = juce::jlimit (1, stepCount, stepsPerBar);
            for (int p = 0; p < padCount; ++p)
                for (int b = first; b < end; ++b)
                    for (int st = 0; st < s; ++st)
                    {
                        pat.stepOn[p][b][st] = 0;
                        pat.stepLength[p][b][st] = 0;
                    }
        });
    saveRackJson();
    refreshViews();
}

// Collects the hits in a block of pads and flat steps, both ends included. A flat step counts on
// through the bars: with 16 steps a bar, 37 is bar 2, step 5, both counted from 0.
std::vector<DrumRack::CopiedStep> DrumRack::getSelectedSteps (const StepRange& selection) const
{
    std::vector<CopiedStep> out;
    const int s = juce::jmax (stepsPerBar, 1);
    for (int p = juce::jmax (selection.padA, 0); p <= juce::jmin (selection.padB, padCount - 1); ++p)
        for (int j = juce::jmax (selection.stepA, 0); j <= selection.stepB; ++j)
        {
            const int bar = j / s, step = j % s;
            if (bar >= barCount || step >= stepCount)
                continue;
            // The offset runs from stepA, not from the first hit found, so the rest before that
            // hit survives a paste. The pad stays absolute, and a length of 0 is passed on as 0.
            if (live->stepOn[p][bar][step] != 0)
                out.push_back (
                    {p, j - selection.stepA, live->stepLength[p][bar][step], live->stepVelocity[p][bar][step]});
        }
    return out;
}

namespace
{
juce::String countText (const juce::String& verb, size_t n)
{
    return verb + " " + juce::String ((int)n) + (n == 1 ? " step." : " steps.");
}
} // namespace

bool DrumRack::copySteps (const std::optional<StepRange>& selection)
{
    if (!selection.has_value())
    {
        status ("Select steps to copy.", StatusKind::failure);
        return false;
    }
    auto steps = getSelectedSteps (*selection);
    if (steps.empty())
    {
        status ("Those steps are empty.", StatusKind::failure);
        return false;
    }
    // The clipboard is replaced once there is something to put in it; a failed copy leaves the
    // earlier one in place.
    clipboard = std::move (steps);
    status (countText ("Copied", clipboard.size()));
    return true;
}

bool DrumRack::cutSteps (const std::optional<StepRange>& selection)
{
    // copySteps fills the clipboard and reports any failure, so a cut that cannot be copied
    // removes nothing. Its success also proves that the selection holds a value, which the next
    // line relies on.
    if (!copySteps (selection))
        return false;
    const auto& r = *selection;
    applyChange (
        [&]
        {
            auto& pat = editPattern();
            const int s = juce::jmax (stepsPerBar, 1);
            // These are the bounds of getSelectedSteps, so what is removed is what was just
            // copied.
            for (int p = juce::jmax (r.padA, 0); p <= juce::jmin (r.padB, padCount - 1); ++p)
                for (int j = juce::jmax (r.stepA, 0); j <= r.stepB; ++j)
                    if (j / s < barCount && j % s < stepCount)
                    {
                        pat.stepOn[p][j / s][j % s] = 0;
                        pat.stepLength[p][j / s][j % s] = 0;
                    }
        });
    saveRackJson();
    refreshViews();
    status (countText ("Cut", clipboard.size()));
    return true;
}

// Adds the hits at target plus their offset and returns how many landed. Steps already on in the
// gaps between them stay. written becomes the smallest block around the landed hits.
int DrumRack::writeCopiedSteps (const std::vector<CopiedStep>& steps, int target, StepRange& written)
{
    int count = 0;
    // An inside-out range lets the first landed hit set all four edges. It stays that way when
    // nothing lands, so the count must be looked at before written is used.
    written.padA = written.stepA = INT_MAX;
    written.padB = written.stepB = -1;
    applyChange (
        [&]
        {
            auto& pat = editPattern();
            const int s = juce::jmax (stepsPerBar, 1);
            const int total = s * juce::jlimit (1, barCount, patternLength);
            for (auto& c : steps)
            {
                const int a = target + c.offset;
                // Hits that miss the pattern are skipped one by one, so a paste near the end can
                // land in part.
                if (c.pad < 0 || c.pad >= padCount || a < 0 || a >= total || a / s >= barCount || a % s >= stepCount)
                    continue;
                pat.stepOn[c.pad][a / s][a % s] = 1;
                // A note is cut at the pattern's end: at step 30 of 32 a length of 4 becomes 2.
                // Length 0 stays 0, since at least one step is left here.
                pat.stepLength[c.pad][a / s][a % s] = (uint16_t)juce::jmin (total - a, c.length);
                pat.stepVelocity[c.pad][a / s][a % s] = (uint8_t)juce::jlimit (1, 127, c.velocity);
                ++count;
                written.padA = juce::jmin (written.padA, c.pad);
                written.padB = juce::jmax (written.padB, c.pad);
                written.stepA = juce::jmin (written.stepA, a);
                written.stepB = juce::jmax (written.stepB, a);
            }
        });
    return count;
}

std::optional<DrumRack::StepRange> DrumRack::pasteSteps (int firstBarShown)
{
    if (clipboard.empty())
    {
        status ("Copy steps before pasting.", StatusKind::failure);
        return {};
    }
    const int s = juce::jmax (stepsPerBar, 1);
    const int total = s * juce::jlimit (1, barCount, patternLength);
    const int shownStep = player.getShownStep();
    // While a step is shown the paste starts there: bar 1, step 4 at 16 steps a bar is 20.
    // setPlaying sets the shown step to -1 on stopping, and then the first bar in view is used.
    int target = shownStep >= 0 ? player.getShownBar() * s + shownStep : juce::jlimit (0, 31, firstBarShown) * s;
    target = juce::jlimit (0, total - 1, target);
    StepRange written;
    const int n = writeCopiedSteps (clipboard, target, written);
    // This can happen even with the target clamped: at the last step, a clipboard whose first hit
    // has offset 2 lands nothing. The pattern is then unchanged, so no undo step arises.
    if (n == 0)
    {
        status ("Those steps do not fit.", StatusKind::failure);
        return {};
    }
    saveRackJson();
    refreshViews();
    status (countText ("Pasted", (size_t)n));
    return written;
}

std::optional<DrumRack::StepRange> DrumRack::duplicateSteps (const std::optional<StepRange>& selection)
{
    if (!selection.has_value())
    {
        status ("Select steps to duplicate.", StatusKind::failure);
        return {};
    }
    auto steps = getSelectedSteps (*selection);
    if (steps.empty())
    {
        status ("Those steps are empty.", StatusKind::failure);
        return {};
    }
    const int first = selection->stepA, last = selection->stepB;
    const int total = juce::jmax (stepsPerBar, 1) * juce::jlimit (1, barCount, patternLength);
    // The copy starts right after the selection and must fit whole, unlike a paste. Steps 8 to 11
    // have width 4 and go to 12 to 15, which fits in 16; steps 9 to 12 would end at 16 and are
    // refused.
    const int w = last - first + 1;
    if (w <= 0 || last + w >= total)
    {
        status ("Those steps do not fit after the selection.", StatusKind::failure);
        return {};
    }
    StepRange written;
    const int n = writeCopiedSteps (steps, first + w, written);
    saveRackJson();
    refreshViews();
    status (countText ("Duplicated", (size_t)n));
    // The full shifted range is returned, not the block around the hits, so duplicating again
    // carries on at the same spacing.
    return StepRange{selection->padA, selection->padB, first + w, last + w};
}

// Moves each hit to the same place in time on a bar with another step count. It reads the live
// pattern and builds a separate one, since writing in place could overwrite hits not yet read.
void DrumRack::rescaleSteps (int oldSteps, int newSteps)
{
    if (oldSteps <= 0 || newSteps <= 0 || oldSteps == newSteps)
        return;
    auto fresh = std::make_unique<Pattern>();
    std::memset (fresh->stepOn, 0, sizeof (fresh->stepOn));
    std::memset (fresh->stepLength, 0, sizeof (fresh->stepLength));
    std::memset (fresh->stepVelocity, 127, sizeof (fresh->stepVelocity));
    for (int p = 0; p < padCount; ++p)
        for (int b = 0; b < barCount; ++b)
            for (int s = 0; s < juce::jmin (oldSteps, stepCount); ++s)
            {
                if (live->stepOn[p][b][s] == 0)
                    continue;
                const int pos = b * oldSteps + s;
                // From 16 to 32 steps, bar 1, step 3 is position 19, which becomes 38: bar 1, step
                // 6.
                const int q = (int)std::round ((double)pos * newSteps / oldSteps);
                // Rounding can push a hit over the end: from 16 to 8, step 15 of the last bar
                // lands on the first step of a bar that does not exist, and is dropped.
                if (q / newSteps >= barCount || q % newSteps >= stepCount)
                    continue;
                // On a coarser grid two hits can meet, and the earlier one wins: from 16 to 12,
                // steps 2 and 3 give 1.5 and 2.25, and both round to 2.
                if (fresh->stepOn[p][q / newSteps][q % newSteps] != 0)
                    continue;
                fresh->stepOn[p][q / newSteps][q % newSteps] = 1;
                // Length 0 keeps meaning the default. Another length scales along but stays at
                // least 1: from 16 to 4, length 1 gives 0.25, which rounds to 0 and is raised to
                // 1.
                const int oldLength = live->stepLength[p][b][s];
                fresh->stepLength[p][q / newSteps][q % newSteps] =
                    (uint16_t)(oldLength == 0
                                   ? 0
                                   : juce::jlimit (1, juce::jmax (newSteps * 32 - q, 1),
                                                   (int)std::round ((double)oldLength * newSteps / oldSteps)));
                fresh->stepVelocity[p][q / newSteps][q % newSteps] = live->stepVelocity[p][b][s];
            }
    // Written through editPattern so that the arrays shared with the undo snapshot and the player
    // keep the old steps. The caller must have opened the change before this.
    editPattern() = *fresh;
}

// Finds the note sounding at flat step a on one pad. start and length are written just when it
// returns true.
bool DrumRack::findNoteAt (int pad, int a, int& start, int& length) const
{
    const int s = juce::jlimit (1, stepCount, stepsPerBar);
    const int total = s * juce::jlimit (1, barCount, patternLength);
    if (pad < 0 || pad >= padCount || a < 0 || a >= total)
        return false;
    for (int n = a; n >= 0; --n)
    {
        if (live->stepOn[pad][n / s][n % s] == 0)
            continue;
        const int stored = live->stepLength[pad][n / s][n % s];
        const int len = stored != 0 ? stored : juce::jmax (defaultNoteSteps, 1);
        // A hit at 4 with length 4 covers 4 to 7, so 7 finds it and 8 does not.
        if (a < n + len)
        {
            start = n;
            length = len;
            return true;
        }
        // The nearest hit at or before a decides alone; a longer note that began earlier is not
        // looked for.
        return false;
    }
    return false;
}

// Shifts the listed hits by dp pads and ds steps, starting from saved on each call, so repeated
// calls during one drag do not add up. All hits are lifted first, then room is made, then they are
// put down. Redrawing and saving are left to the caller.
void DrumRack::moveSteps (const Pattern& saved, const std::vector<std::pair<int, int>>& steps, int dp, int ds)
{
    struct Moved
    {
        int pad, start, length;
        uint8_t velocity;
    };
    std::vector<Moved> moved;
    moved.reserve (steps.size());
    applyChange (
        [&]
        {
            // Taken before saved is copied over live: it gives live arrays of its own, so the copy
            // cannot reach the undo snapshot.
            auto& pat = editPattern();
            const int s = juce::jlimit (1, stepCount, stepsPerBar);
            const int total = s * juce::jlimit (1, barCount, patternLength);
            const int defaultLength = juce::jmax (defaultNoteSteps, 1);
            *live = saved;
            for (const auto& [p, a] : steps)
            {
                if (p < 0 || p >= padCount || a < 0 || a / s >= barCount || saved.stepOn[p][a / s][a % s] == 0)
                    continue;
                // The target is not clamped. A hit that leaves the grid is lifted but not put
                // down, and comes back when a later call with the same saved moves it inside.
                moved.push_back (
                    {p + dp, a + ds, saved.stepLength[p][a / s][a % s], saved.stepVelocity[p][a / s][a % s]});
                pat.stepOn[p][a / s][a % s] = 0;
                pat.stepLength[p][a / s][a % s] = 0;
                pat.stepVelocity[p][a / s][a % s] = 127;
            }
            const auto inside = [&] (const Moved& m)
            { return m.pad >= 0 && m.pad < padCount && m.start >= 0 && m.start < total; };
            // Room is made for the whole group before any of it is written; in one loop, a moved
            // hit could trim or remove another that was just put down.
            for (const auto& m : moved)
            {
                if (!inside (m))
                    continue;
                const int end = m.start + (m.length != 0 ? m.length : defaultLength);
                for (int i = 0; i < total; ++i)
                {
                    auto& on = pat.stepOn[m.pad][i / s][i % s];
                    auto& len = pat.stepLength[m.pad][i / s][i % s];
                    // Resting notes that touch nothing are passed over. For a moved note at 8 with
                    // length 4, a note at 4 with length 4 ends at 8 and stays, one at 6 with
                    // length 4 is cut to 2, and one at 9 is removed.
                    if (on == 0 || i + (len != 0 ? len : defaultLength) <= m.start || i >= end)
                        continue;
                    if (i < m.start)
                    {
                        len = (uint16_t)(m.start - i);
                    }
                    else
                    {
                        on = 0;
                        len = 0;
                        pat.stepVelocity[m.pad][i / s][i % s] = 127;
                    }
                }
            }
            for (const auto& m : moved)
            {
                if (!inside (m))
                    continue;
                const int b = m.start / s, st = m.start % s;
                pat.stepOn[m.pad][b][st] = 1;
                pat.stepLength[m.pad][b][st] = (uint16_t)(m.length == 0 ? 0 : juce::jmin (total - m.start, m.length));
                pat.stepVelocity[m.pad][b][st] = m.velocity;
            }
        });
}

// Moves or resizes one note, rebuilding its pad from saved on each call while other pads stay as
// they are. It returns false, with the outputs untouched, if saved has no hit at from.
bool DrumRack::moveNote (const Pattern& saved, int pad, int from, int start, int len, int& outStart, int& outLength)
{
    bool placed = false;
    applyChange (
        [&]
        {
            auto& pat = editPattern();
            const int s = juce::jlimit (1, stepCount, stepsPerBar);
            const int total = s * juce::jlimit (1, barCount, patternLength);
            if (pad < 0 || pad >= padCount || from < 0 || from >= total || saved.stepOn[pad][from / s][from % s] == 0)
                return;
            // The start is clamped and the end cut at the pattern: with 16 steps, start 14 and len
            // 4 give d 14 and f 16, so the length is 2.
            const int d = juce::jlimit (0, total - 1, start);
            const int e = d + juce::jmax (len, 1);
            const int f = e < d + 1 ? d + 1 : juce::jmin (total, e);
            std::memcpy (pat.stepOn[pad], saved.stepOn[pad], sizeof (pat.stepOn[pad]));
            std::memcpy (pat.stepLength[pad], saved.stepLength[pad], sizeof (pat.stepLength[pad]));
            std::memcpy (pat.stepVelocity[pad], saved.stepVelocity[pad], sizeof (pat.stepVelocity[pad]));
            const auto velocity = saved.stepVelocity[pad][from / s][from % s];
            pat.stepOn[pad][from / s][from % s] = 0;
            pat.stepLength[pad][from / s][from % s] = 0;
            const int defaultLength = juce::jmax (defaultNoteSteps, 1);
            // The note has already left its old place, so it cannot trim itself. Others give way
            // as in moveSteps: an earlier one is shortened to d, one starting inside is removed.
            for (int k = 0; k < total; ++k)
            {
                if (pat.stepOn[pad][k / s][k % s] == 0)
                    continue;
                const int stored = pat.stepLength[pad][k / s][k % s];
                const int kLen = stored != 0 ? stored : defaultLength;
                if (d < k + kLen && k < f)
                {
                    if (k < d)
                        pat.stepLength[pad][k / s][k % s] = (uint16_t)(d - k);
                    else
                    {
                        pat.stepOn[pad][k / s][k % s] = 0;
                        pat.stepLength[pad][k / s][k % s] = 0;
                    }
                }
            }
            pat.stepOn[pad][d / s][d % s] = 1;
            // The length is written out even if the note had the default 0, unlike in moveSteps.
            pat.stepLength[pad][d / s][d % s] = (uint16_t)(f - d);
            pat.stepVelocity[pad][d / s][d % s] = velocity;
            outStart = d;
            outLength = f - d;
            placed = true;
        });
    refreshViews();
    return placed;
}

// The whole list is one change, so a single undo takes it back. Steps that are off are skipped.
void DrumRack::setStepsVelocity (const std::vector<std::pair<int, int>>& steps, int velocity)
{
    velocity = juce::jlimit (1, 127, velocity);
    applyChange (
        [&]
        {
            auto& pat = editPattern();
            const int s = juce::jlimit (1, stepCount, stepsPerBar);
            for (auto [pad, a] : steps)
                if (pad >= 0 && pad < padCount && a >= 0 && a / s < barCount && pat.stepOn[pad][a / s][a % s] != 0)
                    pat.stepVelocity[pad][a / s][a % s] = (uint8_t)velocity;
        });
    refreshViews();
}

// ---- Meter and grid ----

bool DrumRack::gridFits (int g, int beats, int unit)
{
    // Here a step is a whole note, so the beats must fill whole notes: 4/4 gives one step, 3/4
    // does not fit.
    if (g == 1)
        return beats % unit == 0 && beats / unit >= 1 && beats / unit <= 32;
    // A step may not be longer than a beat, and a bar holds at most 32: 4/4 on 32 makes 32 steps
    // and fits, 5/4 would make 40.
    return g >= unit && g % unit == 0 && beats * juce::jmax (g / unit, 1) <= 32;
}

void DrumRack::setMeterAndGrid (int beats, int unit, int grid, bool rescale)
{
    if (unit != 2 && unit != 8 && unit != 16)
        unit = 4;
    const bool free = grid == freeGrid;
    if (!free && grid != 1 && grid != 4 && grid != 8 && grid != 16 && grid != 32)
        grid = 16;
    beats = juce::jlimit (1, 12, beats);

    int newDivision, newPerBeat, newPerBar, newDefault = 1;
    if (free)
    {
        // Starts at the finest division and halves it until a bar has at most 64 steps: 4/4 keeps
        // 64, with 16 steps a beat, while 5/4 would need 80 and goes to 32, with 40 a bar.
        int f = 64;
        while (f < unit || beats * (f / unit) > 64)
        {
            f /= 2;
            if (f < 8)
            {
                f = unit;
                break;
            }
        }
        newPerBeat = juce::jmax (f / unit, 1);
        newPerBar = juce::jlimit (1, 64, beats * newPerBeat);
        // Keeps a new note about a sixteenth long on the fine grid: for 4/4 that is 64 / 16, so 4
        // steps.
        newDefault = juce::jmax (f / juce::jmax (unit, juce::jmin (f, 16)), 1);
        newDivision = f;
    }
    else
    {
        // A grid that does not fit gives way to the next finer one that does, as 4 to 8 in 6/8. If
        // none is finer, the finest that fits is taken, as 32 to 16 in 5/4.
        if (!gridFits (grid, beats, unit))
        {
            const int order[] = {1, 4, 8, 16, 32};
            int chosen = 0;
            for (int g : order)
                if (g >= grid && gridFits (g, beats, unit))
                {
                    chosen = g;
                    break;
                }
            if (chosen == 0)
                for (int i = 4; i >= 0; --i)
                    if (gridFits (order[i], beats, unit))
                    {
                        chosen = order[i];
                        break;
                    }
            grid = chosen == 0 ? 16 : chosen;
        }
        if (grid == 1 && beats % unit == 0 && beats / unit >= 1 && beats / unit <= 32)
        {
            newPerBeat = 1;
            newPerBar = beats / unit;
        }
        else
        {
            newPerBeat = juce::jmax (grid / unit, 1);
            newPerBar = juce::jlimit (1, 64, beats * newPerBeat);
        }
        newDivision = grid;
    }

    const int oldPerBar = stepsPerBar;
    // Undo covers a switch into or out of the free grid under the same meter. A snapshot holds the
    // grid but not the meter, so a meter change could not be brought back from it.
    const bool undoable =
        rescale && free != freeGridOn && beats == meterBeats && unit == meterUnit && newPerBar != oldPerBar;
    auto store = [&, free]
    {
        if (undoable)
            rescaleSteps (oldPerBar, newPerBar);
        meterBeats = beats;
        meterUnit = unit;
        gridDivision = newDivision;
        freeGridOn = free;
        defaultNoteSteps = newDefault;
        stepsPerBeat = newPerBeat;
        stepsPerBar = newPerBar;
    };
    if (undoable)
        applyChange (store);
    else
    {
        // applyChange publishes by itself; this path has to do so on its own.
        store();
        publish();
    }
    // After the state it acts on: the sequencer's place follows the new steps a bar.
    player.rescale (undoable ? oldPerBar : 0, newPerBar);
    if (undoable)
        saveRackJson();
    refreshViews();
}
