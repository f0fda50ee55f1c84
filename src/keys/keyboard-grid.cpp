// The roll's meter and grid: steps per bar and per beat, the free grid, and the rescale of the
// notes when the free grid comes or goes.
#include "keys/keyboard-synth.h"

#include "keys/roll-notes.h"

#include <cmath>

// Works on a scaled copy, sorts it by pitch and start, then rebuilds the list so that no two notes
// of a pitch overlap. From 16 to 32 steps, a note at 3 of length 2 becomes one at 6 of length 4.
void KeyboardSynth::rescaleNotes (int oldSteps, int newSteps)
{
    if (oldSteps <= 0 || newSteps <= 0 || oldSteps == newSteps)
        return;
    const double x = (double)newSteps / oldSteps;
    auto scaled = notes;
    for (auto& n : scaled)
    {
        n.start = roundAway (x * n.start);
        n.length = juce::jmax (1, roundAway (x * n.length));
    }
    sortByPitchThenStart (scaled);
    std::vector<RollNote> kept;
    for (const auto& n : scaled)
    {
        RollNote* last = lastOfPitch (kept, n.pitch);
        // Rounding can push neighbours of one pitch into each other. With the last note at 4 of
        // length 3 and the next at 6, the last is cut to length 2; on an equal start the later one
        // in the list is dropped.
        if (last != nullptr && n.start >= last->start && n.start < last->start + last->length)
        {
            if (n.start == last->start)
                continue;
            last->length = n.start - last->start;
        }
        kept.push_back (n);
    }
    notes.swap (kept);
}

void KeyboardSynth::setMeterAndGrid (int beats, int unit, int division, bool rescaleAllowed)
{
    unit = (unit == 2 || unit == 4 || unit == 8 || unit == 16) ? unit : 4;
    const bool free = division == 128;
    if (!free && division != 1 && division != 4 && division != 8 && division != 16 && division != 32)
        division = 16;
    beats = juce::jlimit (1, 12, beats);
    const auto fits = [beats, unit] (int d)
    {
        // A grid of whole notes needs a bar that is a whole number of them: 4/4 gives 1, 3/4 does
        // not fit.
        if (d == 1)
            return beats % unit == 0 && beats / unit >= 1 && beats / unit <= 32;
        return d >= unit && d % unit == 0 && beats * juce::jmax (d / unit, 1) <= 32;
    };
    int spu = 1, spb = 1, grid = division, sub = 1;
    bool wholeNotes = false;
    if (free)
    {
        grid = unit;
        // Takes the finest grid that keeps a bar within 128 steps. In 5/4, 128 would need 160
        // steps, so 64 is taken with 80.
        for (int d : {128, 64, 32, 16, 8, 4})
            if (d >= unit && beats * (d / unit) <= 128)
            {
                grid = d;
                break;
            }
    }
    else
    {
        if (!fits (grid))
        {
            int chosen = -1;
            for (int d : {1, 4, 8, 16, 32})
                if (d >= grid && fits (d))
                {
                    chosen = d;
                    break;
                }
            // Without a break this ends on the finest grid that fits. In 12/4 a division of 16
            // needs 48 steps and 32 needs 96, so 8 is chosen with 24.
            if (chosen < 0)
                for (int d : {1, 4, 8, 16, 32})
                    if (fits (d))
                        chosen = d;
            grid = chosen < 0 ? juce::jmax (unit, 4) : chosen;
        }
        if (grid == 1 && fits (1))
        {
            spb = beats / unit;
            spu = 1;
            wholeNotes = true;
        }
    }
    if (!wholeNotes)
    {
        spu = juce::jmax (grid / unit, 1);
        spb = juce::jlimit (1, 128, beats * spu);
    }
    sub = free ? juce::jmax (1, grid / juce::jmax (unit, juce::jmin (grid, 16))) : 1;
    const bool rescale =
        rescaleAllowed && free != freeGrid && beats == meterBeats && unit == meterUnit && spb != stepsPerBar;
    const auto apply = [&]
    {
        const int old = stepsPerBar;
        if (rescale)
            rescaleNotes (old, spb);
        meterBeats = beats;
        meterUnit = unit;
        rollGrid = grid;
        freeGrid = free;
        freeSubdivision = sub;
        stepsPerUnit = spu;
        stepsPerBar = spb;
        publishSound();
        // Pushed after publishSound, so the player applies it with the new steps per bar in hand
        // and needs just the old count from here.
        if (rescale)
            player.push ({KeyboardCommand::rescale, old, 0.0f});
        else
            player.push ({KeyboardCommand::wrap, 0, 0.0f});
    };
    if (rescale)
    {
        performChange (apply);
        saveRollJson();
    }
    else
        apply();
    rollChanged();
}
