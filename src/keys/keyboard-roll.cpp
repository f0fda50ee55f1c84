// The piano roll's notes and transpose lane: every edit, one change each, published and saved.
#include "keys/keyboard-synth.h"

#include <algorithm>
#include <cmath>

namespace
{
// The text ends in a full stop, so a caller adding more must start with a space, as clearRoll()
// does. Zero takes the plural: "0 notes."
juce::String countText (int n)
{
    return juce::String (n) + (n == 1 ? " note." : " notes.");
}

bool overlaps (const RollNote& n, int start, int end) noexcept
{
    // Both spans are half open, so notes that only touch do not overlap: a note at 0 of length 4
    // against the span 4 to 8 fails on 4 < 4.
    return n.start < end && start < n.start + n.length;
}

// The parts of p outside [q.start, q.end), in p's place.
void cutAround (std::vector<RollNote>& out, const RollNote& p, int qStart, int qEnd)
{
    // The caller must have checked that p overlaps the span, because the lengths are reckoned from
    // the span's edges. A note over 0 to 8 cut by 2 to 4 leaves 0 to 2 and 4 to 8; one wholly
    // covered leaves nothing.
    if (p.start < qStart)
        out.push_back ({p.start, qStart - p.start, p.pitch, p.velocity});
    if (qEnd < p.start + p.length)
        out.push_back ({qEnd, p.start + p.length - qEnd, p.pitch, p.velocity});
}

} // namespace

int KeyboardSynth::rollStepCount() const noexcept
{
    // With both factors held to at least 1 the result is never 0, so the edits can use n - 1 as
    // the upper limit for a start step.
    return juce::jlimit (1, 32, length) * juce::jmax (stepsPerBar, 1);
}

bool KeyboardSynth::hasNoteAt (int step, int pitch) const
{
    int s = 0, l = 0;
    return findNoteAt (step, pitch, s, l);
}

bool KeyboardSynth::findNoteAt (int step, int pitch, int& start, int& len) const
{
    // The first match wins. When nothing is found, start and len keep whatever the caller put in
    // them.
    for (const auto& n : notes)
        if (n.pitch == pitch && n.start <= step && step < n.start + n.length)
        {
            start = n.start;
            len = n.length;
            return true;
        }
    return false;
}

void KeyboardSynth::addNoteUnchanged (int start, int len, int pitch)
{
    const int n = rollStepCount();
    // The start is limited first because the room for the length depends on it: in a roll of 16
    // steps, start 14 with length 5 becomes length 2.
    start = juce::jlimit (0, n - 1, start);
    len = juce::jlimit (1, n - start, len);
    pitch = juce::jlimit (0, 127, pitch);
    // This test stands before the erase, so a note refused for lack of room does not take the
    // notes under it away.
    if ((int)notes.size() >= maxNotes)
        return;
    // Overlapped notes of the same pitch go entirely, whereas replaceNotes() and moveNoteFrom()
    // keep the parts that stick out.
    notes.erase (std::remove_if (notes.begin(), notes.end(),
                                 [&] (const RollNote& x)
                                 { return x.pitch == pitch && overlaps (x, start, start + len); }),
                 notes.end());
    notes.push_back ({start, len, pitch, 108});
}

void KeyboardSynth::addNote (int start, int len, int pitch)
{
    performChange ([&] { addNoteUnchanged (start, len, pitch); });
    edited();
}

void KeyboardSynth::recordNoteSpan (int first, int last, int pitch)
{
    const int n = rollStepCount();
    first = juce::jlimit (0, n - 1, first);
    // last is the final step held, hence the + 1. A negative last gives one step, and a last
    // before first means the roll went round: with n = 16, first 14 and last 2 the sum is 5, which
    // the next line cuts to the 2 steps left before the roll's end.
    int len = last >= first ? last - first + 1 : last < 0 ? 1 : last + (n - first) + 1;
    len = juce::jlimit (1, n - first, len);
    addNote (first, len, pitch);
}

bool KeyboardSynth::removeNoteAt (int step, int pitch)
{
    bool removed = false;
    performChange (
        [&]
        {
            for (auto it = notes.begin(); it != notes.end(); ++it)
                if (it->pitch == pitch && it->start <= step && step < it->start + it->length)
                {
                    notes.erase (it);
                    removed = true;
                    // The erase has invalidated the iterator, so the loop must end here.
                    break;
                }
        });
    if (removed)
        edited();
    return removed;
}

bool KeyboardSynth::eraseStepAt (int step, int pitch)
{
    bool found = false;
    performChange (
        [&]
        {
            // Takes a single step out of a note: a note of one step disappears, an end step
            // shortens it, and a step inside splits it in two.
            for (size_t i = 0; i < notes.size(); ++i)
            {
                auto& n = notes[i];
                if (n.pitch != pitch || step < n.start || step >= n.start + n.length)
                    continue;
                found = true;
                if (n.length == 1)
                    notes.erase (notes.begin() + (long)i);
                else if (step == n.start)
                {
                    n.start += 1;
                    n.length -= 1;
                }
                else if (step == n.start + n.length - 1)
                    n.length -= 1;
                else
                {
                    // Built before n is shortened, since it reads the old length. Erasing step 6
                    // from a note at 4 of length 5 leaves 4 with length 2 and 7 with length 2. The
                    // push comes last because it may reallocate the vector and leave n dangling.
                    const RollNote after{step + 1, n.start + n.length - step - 1, pitch, n.velocity};
                    n.length = step - n.start;
                    notes.push_back (after);
                }
                break;
            }
        });
    if (found)
        edited();
    return found;
}

void KeyboardSynth::setNotesVelocity (const std::vector<RollNote>& which, int velocity)
{
    velocity = juce::jlimit (1, 127, velocity);
    performChange (
        [&]
        {
            for (auto& n : notes)
                for (const auto& x : which)
                    if (n.sameNote (x))
                        n.velocity = velocity;
        });
    edited();
}

void KeyboardSynth::replaceNotes (const std::vector<RollNote>& base, const std::vector<RollNote>& removed,
                                  const std::vector<RollNote>& added)
{
    std::vector<RollNote> result;
    // The result grows from base, not from the present notes, so repeated calls with the same base
    // do not pile up.
    for (const auto& n : base)
        if (std::none_of (removed.begin(), removed.end(), [&n] (const RollNote& r) { return r.sameNote (n); }))
            result.push_back (n);
    for (const auto& q : added)
    {
        // A cut note can become two, so the survivors go into a fresh list rather than being
        // changed while it is walked.
        std::vector<RollNote> next;
        for (const auto& p : result)
        {
            if (p.pitch == q.pitch && overlaps (p, q.start, q.start + q.length))
                cutAround (next, p, q.start, q.start + q.length);
            else
                next.push_back (p);
        }
        result.swap (next);
    }
    // The added notes join only after the cutting, so they are never cut by each other.
    result.insert (result.end(), added.begin(), added.end());
    performChange ([&] { notes.swap (result); });
    edited();
}

bool KeyboardSynth::moveNoteFrom (const std::vector<RollNote>& base, int pitch, int oldStart, int newStart,
                                  int newLength, int& placedStart, int& placedLength)
{
    bool done = false;
    performChange (
        [&]
        {
            const int n = rollStepCount();
            auto found = std::find_if (base.begin(), base.end(),
                                       [&] (const RollNote& x) { return x.pitch == pitch && x.start == oldStart; });
            // Leaving here keeps done false, so nothing is published and the placed values stay
            // untouched.
            if (found == base.end())
                return;
            newStart = juce::jlimit (0, n - 1, newStart);
            const int end = juce::jmin (n, newStart + juce::jmax (newLength, 1));
            std::vector<RollNote> result;
            for (auto it = base.begin(); it != base.end(); ++it)
            {
                // The moved note is tested first so that its own new span does not cut it; it also
                // keeps its velocity and its place in the list.
                if (it == found)
                    result.push_back ({newStart, end - newStart, pitch, it->velocity});
                else if (it->pitch == pitch && overlaps (*it, newStart, end))
                    cutAround (result, *it, newStart, end);
                else
                    result.push_back (*it);
            }
            notes.swap (result);
            // The caller gets the span really used, which the limits may have changed: moving to
            // step 14 with length 4 in a 16-step roll places length 2.
            placedStart = newStart;
            placedLength = end - newStart;
            done = true;
        });
    if (done)
        edited();
    return done;
}

void KeyboardSynth::clearRoll()
{
    // Counted before the clear, for the message below.
    const int count = (int)notes.size();
    performChange ([this] { notes.clear(); });
    edited();
    rollChanged();
    if (count == 0)
        say ("The piano roll is already empty.", StatusKind::failure);
    else
        say ("Cleared " + countText (count) + " Undo brings them back.");
}

void KeyboardSynth::removeListedNotes (const std::vector<RollNote>& listed)
{
    notes.erase (std::remove_if (notes.begin(), notes.end(),
                                 [&] (const RollNote& n) {
                                     return std::any_of (listed.begin(), listed.end(),
                                                         [&n] (const RollNote& x) { return x.sameNote (n); });
                                 }),
                 notes.end());
    edited();
}

// ---- Transpose lane ----

void KeyboardSynth::setTransposeDots (std::vector<TransposeDot> given)
{
    // Limiting comes before sorting, so dots pushed onto the same edge end up side by side and
    // merge below.
    for (auto& d : given)
    {
        d.bar = juce::jlimit (0.0, 32.0, d.bar);
        d.semitones = juce::jlimit (-24, 24, d.semitones);
    }
    // The stable sort keeps dots of equal bar in the order given, so the later one replaces the
    // earlier: +2 and then -3 at bar 4 leaves -3.
    std::stable_sort (given.begin(), given.end(),
                      [] (const TransposeDot& x, const TransposeDot& y) { return x.bar < y.bar; });
    std::vector<TransposeDot> kept;
    for (const auto& d : given)
    {
        if (!kept.empty() && std::fabs (d.bar - kept.back().bar) <= 1.0e-6)
            kept.back() = d;
        else
            kept.push_back (d);
    }
    dots.swap (kept);
    edited();
}

void KeyboardSynth::setRollLength (int bars)
{
    length = juce::jlimit (1, 32, bars);
    // The two steps of edited() are written out so that the new length is published before the
    // wrap command is queued. Notes beyond a shorter end stay in the list.
    publishSound();
    player.push ({KeyboardCommand::wrap, 0, 0.0f});
    saveRollJson();
    rollChanged();
}
