#include "keys/keyboard-synth.h"

#include "audio/metronome.h"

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
    return n.start < end && start < n.start + n.length;
}

// The parts of p outside [q.start, q.end), in p's place.
void cutAround (std::vector<RollNote>& out, const RollNote& p, int qStart, int qEnd)
{
    if (p.start < qStart)
        out.push_back ({p.start, qStart - p.start, p.pitch, p.velocity});
    if (qEnd < p.start + p.length)
        out.push_back ({qEnd, p.start + p.length - qEnd, p.pitch, p.velocity});
}

int roundAway (double x)
{
    return (int)(x < 0 ? -std::floor (-x + 0.5) : std::floor (x + 0.5));
}
} // namespace

int KeyboardSynth::rollStepCount() const noexcept
{
    return juce::jlimit (1, 32, length) * juce::jmax (stepsPerBar, 1);
}

bool KeyboardSynth::hasNoteAt (int step, int pitch)
{
    int s = 0, l = 0;
    return findNoteAt (step, pitch, s, l);
}

bool KeyboardSynth::findNoteAt (int step, int pitch, int& start, int& len)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    for (const auto& n : rollNotes)
        if (n.pitch == pitch && n.start <= step && step < n.start + n.length)
        {
            start = n.start;
            len = n.length;
            return true;
        }
    return false;
}

std::vector<RollNote> KeyboardSynth::getRollNotes()
{
    std::vector<RollNote> out;
    makeRoomFor (lock, rollNotes, out);
    const juce::SpinLock::ScopedLockType hold (lock);
    out = rollNotes;
    return out;
}

std::vector<RollNote> KeyboardSynth::getSelectedNotes()
{
    std::vector<RollNote> out;
    makeRoomFor (lock, rollSelection, out);
    const juce::SpinLock::ScopedLockType hold (lock);
    for (const auto& s : rollSelection)
        for (const auto& n : rollNotes)
            if (n.sameNote (s))
            {
                out.push_back (n);
                break;
            }
    return out;
}

void KeyboardSynth::setSelection (std::vector<RollNote> notes)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    rollSelection = std::move (notes);
}

void KeyboardSynth::addNoteLocked (int start, int len, int pitch)
{
    const int n = rollStepCount();
    start = juce::jlimit (0, n - 1, start);
    len = juce::jlimit (1, n - start, len);
    pitch = juce::jlimit (0, 127, pitch);
    if ((int)rollNotes.size() >= maxNotes)
        return;
    rollNotes.erase (std::remove_if (rollNotes.begin(), rollNotes.end(),
                                     [&] (const RollNote& x)
                                     { return x.pitch == pitch && overlaps (x, start, start + len); }),
                     rollNotes.end());
    rollNotes.push_back ({start, len, pitch, 108});
}

void KeyboardSynth::addNote (int start, int len, int pitch)
{
    performChange (
        [&]
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            addNoteLocked (start, len, pitch);
        });
}

void KeyboardSynth::recordNoteSpan (int first, int last, int pitch)
{
    const int n = rollStepCount();
    first = juce::jlimit (0, n - 1, first);
    int len = last >= first ? last - first + 1 : last < 0 ? 1 : last + (n - first) + 1;
    len = juce::jlimit (1, n - first, len);
    addNote (first, len, pitch);
    rollDirty.store (true);
}

bool KeyboardSynth::removeNoteAt (int step, int pitch)
{
    bool removed = false;
    performChange (
        [&]
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            for (auto it = rollNotes.begin(); it != rollNotes.end(); ++it)
                if (it->pitch == pitch && it->start <= step && step < it->start + it->length)
                {
                    rollNotes.erase (it);
                    removed = true;
                    break;
                }
        });
    if (removed)
        saveRollJson();
    return removed;
}

bool KeyboardSynth::eraseStepAt (int step, int pitch)
{
    bool found = false;
    performChange (
        [&]
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            for (size_t i = 0; i < rollNotes.size(); ++i)
            {
                auto& n = rollNotes[i];
                if (n.pitch != pitch || step < n.start || step >= n.start + n.length)
                    continue;
                found = true;
                if (n.length == 1)
                    rollNotes.erase (rollNotes.begin() + (long)i);
                else if (step == n.start)
                {
                    n.start += 1;
                    n.length -= 1;
                }
                else if (step == n.start + n.length - 1)
                    n.length -= 1;
                else
                {
                    const RollNote after{step + 1, n.start + n.length - step - 1, pitch, n.velocity};
                    n.length = step - n.start;
                    rollNotes.push_back (after);
                }
                break;
            }
        });
    return found;
}

void KeyboardSynth::setNotesVelocity (const std::vector<RollNote>& notes, int velocity)
{
    velocity = juce::jlimit (1, 127, velocity);
    performChange (
        [&]
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            for (auto& n : rollNotes)
                for (const auto& x : notes)
                    if (n.sameNote (x))
                        n.velocity = velocity;
        });
}

void KeyboardSynth::replaceNotes (const std::vector<RollNote>& base, const std::vector<RollNote>& removed,
                                  const std::vector<RollNote>& added)
{
    std::vector<RollNote> result;
    for (const auto& n : base)
        if (std::none_of (removed.begin(), removed.end(), [&n] (const RollNote& r) { return r.sameNote (n); }))
            result.push_back (n);
    for (const auto& q : added)
    {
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
    result.insert (result.end(), added.begin(), added.end());
    performChange (
        [&]
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            rollNotes.swap (result);
        });
}

bool KeyboardSynth::moveNoteFrom (const std::vector<RollNote>& base, int pitch, int oldStart, int newStart,
                                  int newLength, int& placedStart, int& placedLength)
{
    bool done = false;
    performChange (
        [&]
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            const int n = rollStepCount();
            auto found = std::find_if (base.begin(), base.end(),
                                       [&] (const RollNote& x) { return x.pitch == pitch && x.start == oldStart; });
            if (found == base.end())
                return;
            newStart = juce::jlimit (0, n - 1, newStart);
            const int end = juce::jmin (n, newStart + juce::jmax (newLength, 1));
            std::vector<RollNote> result;
            for (auto it = base.begin(); it != base.end(); ++it)
            {
                if (it == found)
                    result.push_back ({newStart, end - newStart, pitch, it->velocity});
                else if (it->pitch == pitch && overlaps (*it, newStart, end))
                    cutAround (result, *it, newStart, end);
                else
                    result.push_back (*it);
            }
            rollNotes.swap (result);
            placedStart = newStart;
            placedLength = end - newStart;
            done = true;
        });
    return done;
}

void KeyboardSynth::clearRoll()
{
    int count = 0;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        count = (int)rollNotes.size();
    }
    performChange (
        [this]
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            rollNotes.clear();
            rollSelection.clear();
        });
    saveRollJson();
    if (count == 0)
        status ("The piano roll is already empty.");
    else
        status ("Cleared " + countText (count) + " Undo brings them back.");
}

void KeyboardSynth::removeListedNotes (const std::vector<RollNote>& notes)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    rollNotes.erase (std::remove_if (rollNotes.begin(), rollNotes.end(),
                                     [&] (const RollNote& n) {
                                         return std::any_of (notes.begin(), notes.end(),
                                                             [&n] (const RollNote& x) { return x.sameNote (n); });
                                     }),
                     rollNotes.end());
}

// ---- Transpose lane ----

void KeyboardSynth::setTransposeDots (std::vector<TransposeDot> dots)
{
    for (auto& d : dots)
    {
        d.bar = juce::jlimit (0.0, 32.0, d.bar);
        d.semitones = juce::jlimit (-24, 24, d.semitones);
    }
    std::stable_sort (dots.begin(), dots.end(),
                      [] (const TransposeDot& x, const TransposeDot& y) { return x.bar < y.bar; });
    std::vector<TransposeDot> kept;
    for (const auto& d : dots)
    {
        if (!kept.empty() && std::fabs (d.bar - kept.back().bar) <= 1.0e-6)
            kept.back() = d;
        else
            kept.push_back (d);
    }
    const juce::SpinLock::ScopedLockType hold (lock);
    transposeDots.swap (kept);
}

std::vector<TransposeDot> KeyboardSynth::getTransposeDots()
{
    const juce::SpinLock::ScopedLockType hold (lock);
    return transposeDots;
}

double KeyboardSynth::transposeCurveAt (const std::vector<TransposeDot>& dots, double x) noexcept
{
    if (dots.empty())
        return 0.0;
    if (x <= dots.front().bar)
        return dots.front().semitones;
    if (x >= dots.back().bar)
        return dots.back().semitones;
    for (size_t i = 1; i < dots.size(); ++i)
        if (dots[i].bar >= x)
        {
            const auto& a = dots[i - 1];
            const auto& b = dots[i];
            if (b.bar - a.bar <= 1.0e-9)
                return b.semitones;
            return a.semitones + (b.semitones - a.semitones) * (x - a.bar) / (b.bar - a.bar);
        }
    return dots.back().semitones;
}

int KeyboardSynth::transposeAtStep (int step) const noexcept
{
    return transposeAt (transposeDots.data(), (int)transposeDots.size(), stepsPerBar, step);
}

int KeyboardSynth::transposeAt (const TransposeDot* dots, int count, int stepsPerBar, int step) noexcept
{
    if (count <= 0)
        return 0;
    const double x = (double)step / juce::jmax (stepsPerBar, 1);
    double v = dots[count - 1].semitones;
    if (x <= dots[0].bar)
        v = dots[0].semitones;
    else if (x < dots[count - 1].bar)
        for (int i = 1; i < count; ++i)
            if (dots[i].bar >= x)
            {
                const auto& a = dots[i - 1];
                const auto& b = dots[i];
                v = b.bar - a.bar <= 1.0e-9 ? b.semitones
                                            : a.semitones + (b.semitones - a.semitones) * (x - a.bar) / (b.bar - a.bar);
                break;
            }
    return juce::jlimit (-24, 24, roundAway (v));
}

// ---- View ----

void KeyboardSynth::setLowPitch (int pitch)
{
    lastRowScroll = juce::Time::getMillisecondCounterHiRes();
    low = pitch <= 20 ? 21 : juce::jmin (109 - rows, pitch);
    if (view != nullptr)
        view->repaintRoll();
    saveRollJson();
}

void KeyboardSynth::zoomRows (bool zoomIn, int anchor)
{
    static constexpr int counts[] = {8, 10, 12, 16, 20, 24, 30, 36, 48, 60, 72};
    int i = 10;
    for (int k = 0; k < 11; ++k)
        if (counts[k] >= rows)
        {
            i = k;
            break;
        }
    const int next = counts[juce::jlimit (0, 10, zoomIn ? i - 1 : i + 1)];
    if (next == rows)
        return;
    if (anchor < 0)
        anchor = rows / 2 + low;
    const int old = rows;
    rows = next;
    setLowPitch (anchor - (int)std::round ((double)(anchor - low) / juce::jmax (old, 1) * next));
    syncRoll();
    status ("The piano shows " + juce::String (rows) + " notes.");
}

void KeyboardSynth::zoomBars (bool zoomIn)
{
    const int next = zoomIn ? juce::jmax (1, bars / 2) : juce::jmin (bars * 2, juce::jlimit (1, 32, length));
    if (next == bars)
        return;
    setBarsShown (next);
    status (bars == 1 ? juce::String ("The piano shows 1 bar.") : "The piano shows " + juce::String (bars) + " bars.");
}

void KeyboardSynth::setBarsShown (int count)
{
    const int L = juce::jlimit (1, 32, length);
    bars = juce::jlimit (1, L, count);
    bar = juce::jlimit (0, juce::jmax (0, L - bars), bar);
    syncRoll();
    saveRollJson();
}

void KeyboardSynth::setRollLength (int n)
{
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        length = juce::jlimit (1, 32, n);
        queueCommand ({PlayCommand::wrap, 0, 0.0f});
    }
    bars = bars <= 0 ? 1 : juce::jmin (length, bars);
    bar = juce::jlimit (0, juce::jmax (0, length - bars), bar);
    syncRoll();
    saveRollJson();
}

void KeyboardSynth::scrollBars (int delta)
{
    const int L = juce::jlimit (1, 32, length);
    bar = juce::jlimit (0, juce::jmax (0, L - bars), bar + delta);
    syncRoll();
    saveRollJson();
}

void KeyboardSynth::setFold (bool on)
{
    fold = on;
    int count = 0;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        bool seen[128]{};
        for (const auto& n : rollNotes)
            if (n.length > 0 && n.pitch >= 0 && n.pitch < 128 && !seen[n.pitch])
            {
                seen[n.pitch] = true;
                ++count;
            }
    }
    syncRoll();
    saveRollJson();
    if (!on)
        status ("The roll shows every note in the window.");
    else if (count == 0)
        status ("Fold is on. The rows appear as you add notes.");
    else if (count == 1)
        status ("Folded to 1 pitch.");
    else
        status ("Folded to " + juce::String (count) + " pitches.");
}

// ---- Transport ----

void KeyboardSynth::setLoop (bool on)
{
    performChange (
        [this, on]
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            loop = on;
        });
    saveRollJson();
}

bool KeyboardSynth::samplerHasSample()
{
    auto* piano = samplePiano.load();
    return piano != nullptr && piano->hasSample();
}

void KeyboardSynth::setRollPlaying (bool on)
{
    auto* piano = samplePiano.load();
    if (on && (piano == nullptr || !piano->hasSample()))
        status ("Load a sample on the Sampler. The roll plays it from C4.");
    if (!on && rollRecording)
        setRecording (false);
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        rollPlaying = on;
        rollEnded.store (false);
        queueCommand ({on ? PlayCommand::play : PlayCommand::halt, 0, 0.0f});
        if (on)
        {
            BeatClock::runningMask().fetch_or (BeatClock::pianoRollBit);
            currentRollStep.store (0);
        }
        else
        {
            BeatClock::runningMask().fetch_and (~BeatClock::pianoRollBit);
            currentRollStep.store (-1);
        }
    }
    syncRoll();
    if (onRollPlayingChanged)
        onRollPlayingChanged (on);
}

void KeyboardSynth::rewindRoll()
{
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        queueCommand ({PlayCommand::rewind, 0, 0.0f});
    }
    bar = 0;
    syncRoll();
}

void KeyboardSynth::setRecording (bool on)
{
    if (rollRecording == on)
        return;
    if (on)
    {
        if (recordStartHook && !inRecordHook)
        {
            recordStartHook (
                [this]
                {
                    inRecordHook = true;
                    setRecording (true);
                    inRecordHook = false;
                    syncRoll();
                });
            return;
        }
        if (isRollPlaying())
            setRollPlaying (false);
        beginChange();
        rollRecording = true;
        recordingChangeOpen = true;
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            std::fill (std::begin (recordStart), std::end (recordStart), -1);
            std::fill (std::begin (pendingStart), std::end (pendingStart), -1);
        }
        setRollPlaying (true);
        auto* piano = samplePiano.load();
        status (piano == nullptr || !piano->hasSample() ? "Load a sample on the Sampler. The roll plays it from C4."
                                                        : "Recording the piano roll.");
    }
    else
    {
        std::vector<PendingNote> closing;
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            const int step = currentRollStep.load();
            for (int p = 0; p < 128; ++p)
            {
                if (recordStart[p] >= 0)
                {
                    closing.push_back ({recordStart[p], step >= 0 ? step : recordStart[p], p});
                    recordStart[p] = -1;
                }
                if (pendingStart[p] >= 0)
                {
                    pushPending (pendingStart[p], step >= 0 ? step : juce::jmax (publishedPosition.load() - 1, 0), p);
                    pendingStart[p] = -1;
                }
            }
        }
        for (const auto& c : closing)
            recordNoteSpan (c.start, c.end, c.pitch);
        flushPendingNotes();
        rollRecording = false;
        if (recordingChangeOpen)
        {
            recordingChangeOpen = false;
            endChange();
        }
        saveRollJson();
        status ("Piano roll recording stopped.");
    }
    if (onRecordingChanged)
        onRecordingChanged (on);
    syncRoll();
}

// ---- Grid ----

void KeyboardSynth::rescaleNotes (int oldSteps, int newSteps)
{
    if (oldSteps <= 0 || newSteps <= 0 || oldSteps == newSteps)
        return;
    const double x = (double)newSteps / oldSteps;
    auto notes = rollNotes;
    for (auto& n : notes)
    {
        n.start = roundAway (x * n.start);
        n.length = juce::jmax (1, roundAway (x * n.length));
    }
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const RollNote& a, const RollNote& b)
                      { return a.pitch != b.pitch ? a.pitch < b.pitch : a.start < b.start; });
    std::vector<RollNote> kept;
    for (const auto& n : notes)
    {
        RollNote* last = nullptr;
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            if (it->pitch == n.pitch)
            {
                last = &*it;
                break;
            }
        if (last != nullptr && n.start >= last->start && n.start < last->start + last->length)
        {
            if (n.start == last->start)
                continue;
            last->length = n.start - last->start;
        }
        kept.push_back (n);
    }
    rollNotes.swap (kept);
    rollSelection.clear();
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
        if (d == 1)
            return beats % unit == 0 && beats / unit >= 1 && beats / unit <= 32;
        return d >= unit && d % unit == 0 && beats * juce::jmax (d / unit, 1) <= 32;
    };
    int spu = 1, spb = 1, grid = division, sub = 1;
    bool wholeNotes = false;
    if (free)
    {
        grid = unit;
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
        const juce::SpinLock::ScopedLockType hold (lock);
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
        if (rescale)
            queueCommand ({PlayCommand::rescale, old, 0.0f});
        else
            queueCommand ({PlayCommand::wrap, 0, 0.0f});
    };
    if (rescale)
    {
        performChange (apply);
        saveRollJson();
    }
    else
        apply();
    syncRoll();
}

// ---- Clipboard ----

bool KeyboardSynth::copySelectedNotes()
{
    const auto sel = getSelectedNotes();
    if (sel.empty())
    {
        status ("Select notes to copy.");
        return false;
    }
    int first = sel.front().start;
    for (const auto& n : sel)
        first = juce::jmin (first, n.start);
    rollClipboard.clear();
    for (auto n : sel)
    {
        n.start -= first;
        rollClipboard.push_back (n);
    }
    status ("Copied " + countText ((int)rollClipboard.size()));
    return true;
}

bool KeyboardSynth::cutSelectedNotes()
{
    if (!copySelectedNotes())
        return false;
    const auto sel = getSelectedNotes();
    performChange (
        [&]
        {
            removeListedNotes (sel);
            const juce::SpinLock::ScopedLockType hold (lock);
            rollSelection.clear();
        });
    saveRollJson();
    if (view != nullptr)
        view->repaintRoll();
    status ("Cut " + countText ((int)rollClipboard.size()));
    return true;
}

namespace
{
std::vector<RollNote> placeInto (std::vector<RollNote>& notes, const std::vector<RollNote>& source, int offset,
                                 int limit, bool paste, int maxNotes)
{
    std::vector<RollNote> placed;
    for (auto n : source)
    {
        const int at = offset + n.start;
        if (n.length <= 0 || at >= limit || (!paste && at < 0))
            continue;
        if (paste)
            n.length = juce::jmin (n.length, limit - at);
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

bool KeyboardSynth::pasteNotes()
{
    if (rollClipboard.empty())
    {
        status ("Copy notes before pasting.");
        return false;
    }
    const int S = juce::jmax (stepsPerBar, 1);
    const int N = rollStepCount();
    int at = currentRollStep.load();
    if (at < 0)
        at = juce::jlimit (0, N - 1, S * bar);
    int span = 0;
    for (const auto& n : rollClipboard)
        span = juce::jmax (span, n.start + n.length);
    if (at >= N || span <= 0)
    {
        status ("Those notes do not fit.");
        return false;
    }
    if (at + span > N)
        at = juce::jmax (N - span, 0);
    std::vector<RollNote> placed;
    performChange (
        [&]
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            placed = placeInto (rollNotes, rollClipboard, at, N, true, maxNotes);
            if (!placed.empty())
                rollSelection = placed;
        });
    if (placed.empty())
    {
        status ("Those notes do not fit.");
        return false;
    }
    saveRollJson();
    syncRoll();
    status ("Pasted " + countText ((int)placed.size()));
    return true;
}

bool KeyboardSynth::duplicateSelectedNotes()
{
    const auto sel = getSelectedNotes();
    if (sel.empty())
    {
        status ("Select notes to duplicate.");
        return false;
    }
    int first = sel.front().start, last = 0;
    for (const auto& n : sel)
    {
        first = juce::jmin (first, n.start);
        last = juce::jmax (last, n.start + n.length);
    }
    const int span = juce::jmax (last - first, 1);
    const int N = rollStepCount();
    for (const auto& n : sel)
        if (n.start + n.length + span > N)
        {
            status ("Those notes do not fit after the selection.");
            return false;
        }
    std::vector<RollNote> placed;
    performChange (
        [&]
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            placed = placeInto (rollNotes, sel, span, N, false, maxNotes);
            if (!placed.empty())
                rollSelection = placed;
        });
    if (placed.empty())
    {
        status ("Those notes do not fit after the selection.");
        return false;
    }
    saveRollJson();
    syncRoll();
    status ("Duplicated " + countText ((int)placed.size()));
    return true;
}

// ---- Undo ----

bool KeyboardSynth::Snapshot::equals (const Snapshot& a, const Snapshot& b)
{
    if (a.tone != b.tone || a.keysOctave != b.keysOctave || a.octaves != b.octaves || a.loop != b.loop ||
        a.grid != b.grid || a.sampleBuffer != b.sampleBuffer || a.sampleName != b.sampleName ||
        !a.settings.equals (b.settings) || std::fabs (a.keysLevel - b.keysLevel) > 1.0e-4f ||
        std::fabs (a.rollLevel - b.rollLevel) > 1.0e-4f || std::fabs (a.sampleRate - b.sampleRate) > 0.1 ||
        a.notes.size() != b.notes.size() || a.transposeDots.size() != b.transposeDots.size())
        return false;
    for (size_t i = 0; i < a.notes.size(); ++i)
        if (!a.notes[i].sameNote (b.notes[i]) || a.notes[i].velocity != b.notes[i].velocity)
            return false;
    for (size_t i = 0; i < a.transposeDots.size(); ++i)
        if (std::fabs (a.transposeDots[i].bar - b.transposeDots[i].bar) > 1.0e-6 ||
            a.transposeDots[i].semitones != b.transposeDots[i].semitones)
            return false;
    return true;
}

KeyboardSynth::Snapshot KeyboardSynth::takeSnapshot()
{
    Snapshot s;
    makeRoomFor (lock, rollNotes, s.notes);
    makeRoomFor (lock, transposeDots, s.transposeDots);
    const juce::SpinLock::ScopedLockType hold (lock);
    s.keysLevel = keysLevel.load();
    s.rollLevel = rollLevel.load();
    s.tone = tone.load();
    s.keysOctave = keysOctave.load();
    s.octaves = octaves;
    s.settings = settings;
    s.loop = loop;
    s.grid = freeGrid ? 128 : rollGrid;
    s.notes = rollNotes;
    s.transposeDots = transposeDots;
    s.sampleBuffer = sampleBuffer;
    s.sampleRate = sampleRate;
    s.sampleName = sampleName;
    return s;
}

void KeyboardSynth::restoreSnapshot (const Snapshot& s)
{
    restoring = true;
    std::shared_ptr<juce::AudioBuffer<float>> previous;
    {
        auto sound = s.settings;
        sound.clamp();
        const juce::SpinLock::ScopedLockType hold (lock);
        previous = sampleBuffer;
        keysLevel.store (s.keysLevel);
        rollLevel.store (s.rollLevel);
        tone.store (s.tone);
        keysOctave.store (s.keysOctave);
        octaves = juce::jlimit (1, 4, s.octaves);
        settings = sound;
        applyModel();
        loop = s.loop;
        sampleBuffer = s.sampleBuffer;
        sampleRate = s.sampleRate;
        sampleName = s.sampleName;
        rollNotes.clear();
        rollNotes.insert (rollNotes.end(), s.notes.begin(), s.notes.end());
        transposeDots = s.transposeDots;
    }
    const int current = freeGrid ? 128 : rollGrid;
    if (current != s.grid)
    {
        setMeterAndGrid (meterBeats, meterUnit, s.grid, false);
        if (onGridChanged)
            onGridChanged (freeGrid ? 128 : rollGrid);
    }
    restoring = false;
    saveRollJson();
    refreshPanels();
}

void KeyboardSynth::beginChange()
{
    if (restoring)
        return;
    if (changeDepth++ == 0)
        beforeChange = takeSnapshot();
}

void KeyboardSynth::endChange()
{
    if (restoring || changeDepth == 0)
        return;
    if (--changeDepth == 0 && onChange)
    {
        const auto now = takeSnapshot();
        if (!Snapshot::equals (now, beforeChange))
            onChange (beforeChange);
    }
}

void KeyboardSynth::performChange (const std::function<void()>& edit)
{
    if (restoring)
    {
        edit();
        return;
    }
    beginChange();
    edit();
    endChange();
}

bool KeyboardSynth::importGrabbedNotes (const std::vector<GrabbedNote>& grabbed, double bpm)
{
    if (grabbed.empty())
        return false;
    if (!freeGrid && stepsPerUnit < 4)
    {
        const int old = stepsPerBar;
        setMeterAndGrid (meterBeats, meterUnit, 16, true);
        if (stepsPerBar != old)
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            rescaleNotes (old, stepsPerBar);
        }
        if (onGridChanged)
            onGridChanged (freeGrid ? 128 : rollGrid);
        status ("The piano roll grid is now 1/16, so the grabbed notes keep their timing.");
    }
    if (!(bpm > 0.0))
        bpm = 120.0;
    const double d = 60.0 / juce::jlimit (20.0, 300.0, bpm) / juce::jmax (stepsPerUnit, 1);
    double t0 = grabbed.front().start;
    for (const auto& g : grabbed)
        t0 = juce::jmin (t0, g.start);
    std::vector<RollNote> notes;
    for (const auto& g : grabbed)
    {
        const int start = roundAway ((g.start - t0) / d);
        const int end = roundAway ((g.start + g.length - t0) / d);
        notes.push_back ({start, juce::jmax (end, start + 1) - start, juce::jlimit (0, 127, g.pitch),
                          g.velocity <= 0 ? 1 : juce::jmin (g.velocity, 127)});
    }
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const RollNote& a, const RollNote& b)
                      { return a.pitch != b.pitch ? a.pitch < b.pitch : a.start < b.start; });
    std::vector<RollNote> merged;
    for (const auto& n : notes)
    {
        RollNote* last = nullptr;
        for (auto it = merged.rbegin(); it != merged.rend(); ++it)
            if (it->pitch == n.pitch)
            {
                last = &*it;
                break;
            }
        if (last != nullptr && n.start < last->start + last->length)
        {
            last->length = juce::jmax (last->start + last->length, n.start + n.length) - last->start;
            last->velocity = juce::jmax (last->velocity, n.velocity);
            continue;
        }
        merged.push_back (n);
    }
    if (fold)
        setFold (false);
    int end = 0;
    for (const auto& n : merged)
        end = juce::jmax (end, n.start + n.length);
    const int S = juce::jmax (stepsPerBar, 1);
    const int need = (end + S - 1) / S;
    if (need > juce::jlimit (1, 32, length))
    {
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            length = juce::jmin (need, 32);
        }
        bars = bars <= 0 ? 1 : juce::jmin (bars, length);
        bar = juce::jlimit (0, juce::jmax (length - bars, 0), bar);
        syncRoll();
        saveRollJson();
    }
    rollClipboard = merged;
    if (!pasteNotes())
        return false;
    std::vector<int> pitches;
    for (const auto& n : rollClipboard)
        pitches.push_back (n.pitch);
    std::sort (pitches.begin(), pitches.end());
    setLowPitch (pitches[pitches.size() / 2] - rows / 2);
    return true;
}
