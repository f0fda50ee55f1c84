// The roll's clipboard (copy, cut, paste, duplicate) and the notes the note grabber brings in.
#include "keys/keyboard-synth.h"

#include "keys/roll-notes.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::String countText (int n)
{
    return juce::String (n) + (n == 1 ? " note." : " notes.");
}

bool overlaps (const RollNote& n, int start, int end) noexcept
{
    // The end is exclusive, so a note over steps 0 to 3 does not overlap one that starts at 4.
    return n.start < end && start < n.start + n.length;
}

// Adds the source notes, moved by offset, to notes and returns those added. Existing notes of the
// same pitch that overlap a new one give way. The source must be a different list from notes,
// which changes during the loop.
std::vector<RollNote> placeInto (std::vector<RollNote>& notes, const std::vector<RollNote>& source, int offset,
                                 int limit, bool paste, int maxNotes)
{
    std::vector<RollNote> placed;
    for (auto n : source)
    {
        const int at = offset + n.start;
        if (n.length <= 0 || at >= limit || (!paste && at < 0))
            continue;
        // Pasting cuts a note at the roll's end: at step 14 of 16, length 4 becomes 2. Duplicating
        // needs no cut, since duplicateNotes has checked the fit.
        if (paste)
            n.length = juce::jmin (n.length, limit - at);
        // Tested before the erase, so a full roll loses no note to one that cannot be added.
        if ((int)notes.size() >= maxNotes)
            continue;
        n.pitch = juce::jlimit (0, 127, n.pitch);
        n.start = at;
        notes.erase (std::remove_if (notes.begin(), notes.end(),
                                     [&] (const RollNote& x)
                                     { return x.pitch == n.pitch && overlaps (x, at, at + n.length); }),
                     notes.end());
        notes.push_back (n);
        placed.push_back (n);
    }
    return placed;
}
} // namespace

bool KeyboardSynth::copyNotes (const std::vector<RollNote>& selected)
{
    if (selected.empty())
    {
        say ("Select notes to copy.", StatusKind::failure);
        return false;
    }
    // Starts are stored relative to the earliest note, so notes at 8 and 12 become 0 and 4 and a
    // paste only adds its position.
    int first = selected.front().start;
    for (const auto& n : selected)
        first = juce::jmin (first, n.start);
    clipboard.clear();
    for (auto n : selected)
    {
        n.start -= first;
        clipboard.push_back (n);
    }
    say ("Copied " + countText ((int)clipboard.size()));
    return true;
}

bool KeyboardSynth::cutNotes (const std::vector<RollNote>& selected)
{
    // Copying comes first, so with an empty selection nothing is removed and the clipboard keeps
    // its content.
    if (!copyNotes (selected))
        return false;
    performChange ([&] { removeListedNotes (selected); });
    rollChanged();
    say ("Cut " + countText ((int)clipboard.size()));
    return true;
}

bool KeyboardSynth::pasteNotes (int shownBar)
{
    if (clipboard.empty())
    {
        say ("Copy notes before pasting.", StatusKind::failure);
        return false;
    }
    return placeClipboard (shownBar, false);
}

bool KeyboardSynth::placeClipboard (int shownBar, bool centre)
{
    const int S = juce::jmax (stepsPerBar, 1);
    const int N = rollStepCount();
    // Pastes at the player's current step, or at the start of the shown bar when that step is
    // negative.
    int at = player.getCurrentStep();
    if (at < 0)
        at = juce::jlimit (0, N - 1, S * shownBar);
    int span = 0;
    for (const auto& n : clipboard)
        span = juce::jmax (span, n.start + n.length);
    if (at >= N || span <= 0)
    {
        say ("Those notes do not fit.", StatusKind::failure);
        return false;
    }
    // Moves the paste left until it fits: 8 steps at 60 in a roll of 64 start at 56. A longer
    // clipboard starts at 0 and placeInto cuts its end.
    if (at + span > N)
        at = juce::jmax (N - span, 0);
    std::vector<RollNote> placed;
    performChange ([&] { placed = placeInto (notes, clipboard, at, N, true, maxNotes); });
    return notesPlacedSaying (placed, centre, "Those notes do not fit.", "Pasted ");
}

bool KeyboardSynth::notesPlacedSaying (const std::vector<RollNote>& placed, bool centre, const juce::String& failure,
                                       const juce::String& verb)
{
    if (placed.empty())
    {
        say (failure, StatusKind::failure);
        return false;
    }
    edited();
    if (view != nullptr)
        view->notesPlaced (placed, centre);
    rollChanged();
    say (verb + countText ((int)placed.size()));
    return true;
}

bool KeyboardSynth::duplicateNotes (const std::vector<RollNote>& selected)
{
    if (selected.empty())
    {
        say ("Select notes to duplicate.", StatusKind::failure);
        return false;
    }
    int first = selected.front().start, last = 0;
    for (const auto& n : selected)
    {
        first = juce::jmin (first, n.start);
        last = juce::jmax (last, n.start + n.length);
    }
    // The distance the copy moves, which puts it right behind the selection: notes spanning steps
    // 4 to 12 move by 8.
    const int span = juce::jmax (last - first, 1);
    const int N = rollStepCount();
    // All or nothing: a single note that would pass the roll's end refuses the whole duplicate
    // before anything changes.
    for (const auto& n : selected)
        if (n.start + n.length + span > N)
        {
            say ("Those notes do not fit after the selection.", StatusKind::failure);
            return false;
        }
    std::vector<RollNote> placed;
    performChange ([&] { placed = placeInto (notes, selected, span, N, false, maxNotes); });
    return notesPlacedSaying (placed, false, "Those notes do not fit after the selection.", "Duplicated ");
}

bool KeyboardSynth::importGrabbedNotes (const std::vector<GrabbedNote>& grabbed, double bpm)
{
    if (grabbed.empty())
        return false;
    // A coarser grid would round the grabbed timing away, so it is refined first and the existing
    // notes are rescaled to the new steps per bar.
    if (!freeGrid && stepsPerUnit < 4)
    {
        const int old = stepsPerBar;
        setMeterAndGrid (meterBeats, meterUnit, 16, true);
        if (stepsPerBar != old)
        {
            rescaleNotes (old, stepsPerBar);
            edited();
        }
        if (onGridChanged)
            onGridChanged (freeGrid ? 128 : rollGrid);
        say ("The piano roll grid is now 1/16, so the grabbed notes keep their timing.");
    }
    // Written as a negation so that NaN also falls back to 120.
    if (!(bpm > 0.0))
        bpm = 120.0;
    // Seconds per step: 120 BPM with 4 steps per beat unit gives 0.125.
    const double d = 60.0 / juce::jlimit (20.0, 300.0, bpm) / juce::jmax (stepsPerUnit, 1);
    double t0 = grabbed.front().start;
    for (const auto& g : grabbed)
        t0 = juce::jmin (t0, g.start);
    std::vector<RollNote> found;
    for (const auto& g : grabbed)
    {
        // Start and end are rounded separately, so a note that ends where the next begins still
        // meets it on the same step. The length is at least one step.
        const int start = roundAway ((g.start - t0) / d);
        const int end = roundAway ((g.start + g.length - t0) / d);
        found.push_back ({start, juce::jmax (end, start + 1) - start, juce::jlimit (0, 127, g.pitch),
                          g.velocity <= 0 ? 1 : juce::jmin (g.velocity, 127)});
    }
    // The merge below compares a note only with the last one of its pitch, which needs the starts
    // in order.
    sortByPitchThenStart (found);
    std::vector<RollNote> merged;
    for (const auto& n : found)
    {
        RollNote* last = lastOfPitch (merged, n.pitch);
        // Overlapping notes of one pitch join, 0 to 4 and 2 to 6 becoming 0 to 6. Notes that only
        // touch stay separate, so repeated notes survive.
        if (last != nullptr && n.start < last->start + last->length)
        {
            last->length = juce::jmax (last->start + last->length, n.start + n.length) - last->start;
            last->velocity = juce::jmax (last->velocity, n.velocity);
            continue;
        }
        merged.push_back (n);
    }
    int end = 0;
    for (const auto& n : merged)
        end = juce::jmax (end, n.start + n.length);
    const int S = juce::jmax (stepsPerBar, 1);
    // Bars needed, rounded up: an end at step 17 with 16 steps per bar needs 2.
    const int need = (end + S - 1) / S;
    // The roll only grows here, to 32 bars at most; what lies beyond is cut when pasted.
    if (need > juce::jlimit (1, 32, length))
        setRollLength (juce::jmin (need, 32));
    // This replaces what was copied before, so a later paste places the grabbed notes again.
    clipboard = merged;
    // Pasted where the roll's panel shows it (roll.json keeps the bar it shows), then put in sight.
    return placeClipboard (storedView.bar, true);
}
