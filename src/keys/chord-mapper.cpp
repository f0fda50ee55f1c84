/*
 * Turns one key into the notes of a chord and remembers them per key, so that its release ends
 * just what it started. A key passes through buildChord, which shifts it by octaves, snaps it to
 * the scale, stacks the chord, then inverts and voices it. ChordHold records the result and raises
 * a count per output note, which both threads' holds share, so a note ends with its last holder.
 * The message thread maps with its own settings, the MIDI input with the snapshot published last.
 */
#include "keys/chord-mapper.h"

#include <algorithm>

namespace
{
struct ChordRow
{
    const char* name;
    int count;
    int intervals[6];
    // When true, the intervals count steps of the scale instead of semitones.
    bool inScale;
};

// The settings' chord number is an index into this table, so the order of the rows must stay.
constexpr ChordRow chords[18] = {
    {"Major", 3, {0, 4, 7}, false},        {"Minor", 3, {0, 3, 7}, false},
    {"Dim", 3, {0, 3, 6}, false},          {"Aug", 3, {0, 4, 8}, false},
    {"Sus2", 3, {0, 2, 7}, false},         {"Sus4", 3, {0, 5, 7}, false},
    {"Maj7", 4, {0, 4, 7, 11}, false},     {"Min7", 4, {0, 3, 7, 10}, false},
    {"Dom7", 4, {0, 4, 7, 10}, false},     {"Min7b5", 4, {0, 3, 6, 10}, false},
    {"Major 6", 4, {0, 4, 7, 9}, false},   {"Add9", 4, {0, 4, 7, 14}, false},
    {"Min9", 5, {0, 3, 7, 10, 14}, false}, {"Maj9", 5, {0, 4, 7, 11, 14}, false},
    {"Power", 3, {0, 7, 12}, false},       {"Octave", 2, {0, 12}, false},
    {"In Scale", 3, {0, 2, 4}, true},      {"In Scale 7th", 4, {0, 2, 4, 6}, true},
};

bool inScale (const MidiFxSettings& s, int note) noexcept
{
    // The second modulo keeps notes below the key positive: note 2 in key 5 gives -3, then 9.
    const int pc = (((note - s.key) % 12) + 12) % 12;
    return (chordScaleMask (s) >> pc & 1) != 0;
}

// Index of the lowest note (first among equals) of a list.
int lowestIndex (const int* notes, int n) noexcept
{
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (notes[i] < notes[best])
            best = i;
    return best;
}
} // namespace

int chordScaleMask (const MidiFxSettings& s) noexcept
{
    return s.scaleMask();
}

int snapToScale (const MidiFxSettings& s, int note) noexcept
{
    // An empty mask has no note to snap to, so it counts as no scale at all.
    if (!s.scaleOn || chordScaleMask (s) == 0 || inScale (s, note))
        return note;
    if (s.outOfScale == 3)
        return -1;
    // Searches outwards, up before down, so the upper note wins a tie. 1 searches only up and 2
    // only down.
    for (int d = 1; d <= 11; ++d)
    {
        if (s.outOfScale != 2 && note + d <= 127 && inScale (s, note + d))
            return note + d;
        if (s.outOfScale != 1 && note - d >= 0 && inScale (s, note - d))
            return note - d;
    }
    // Reached when the allowed direction runs out of MIDI range before it meets a scale note.
    return note;
}

const char* chordName (int index) noexcept
{
    return index >= 0 && index < 18 ? chords[index].name : "";
}

int ChordMapper::buildChord (const MidiFxSettings& s, int key, int* out) noexcept
{
    if (out == nullptr)
        return 0;
    if (s.chordOn || s.scaleOn)
        key += juce::jlimit (-2, 2, s.octave) * 12;
    // Tested after the octave shift: key 120 one octave up is 132 and plays nothing.
    if (key < 0 || key > 127)
        return 0;
    const int root = snapToScale (s, key);
    if (root < 0)
        return 0;

    int list[8];
    int n = 0;
    if (!s.chordOn)
        list[n++] = root;
    else
    {
        const auto& row = chords[juce::jlimit (0, 17, s.chord)];
        // snapToScale leaves notes alone while scaleOn is false, so the in-scale chords work on a
        // copy with it on.
        auto copy = s;
        copy.scaleOn = true;
        if (!s.scaleOn)
            copy.scale = 0;
        int base = root;
        if (row.inScale && !inScale (copy, root))
        {
            base = snapToScale (copy, root);
            // With outOfScale at 3 the snap gives -1; the chord then builds on the unsnapped root.
            if (base < 0)
                base = root;
        }
        for (int i = 0; i < row.count && n < 8; ++i)
        {
            if (!row.inScale)
            {
                list[n++] = root + row.intervals[i];
                continue;
            }
            // Walks up semitone by semitone and counts scale notes. With scale notes 0 2 4 5 7 9
            // 11 and key 0, steps 0, 2, 4 from 60 give 60, 64, 67.
            int note = base, counted = 0;
            while (counted < row.intervals[i] && note < 127)
            {
                ++note;
                if (inScale (copy, note))
                    ++counted;
            }
            list[n++] = note;
        }
    }

    // Each inversion lifts the note that is lowest by then: 60 64 67 becomes 72 64 67, then 72 76
    // 67.
    for (int k = juce::jlimit (0, 3, s.inversion); k > 0 && n > 1; --k)
        list[lowestIndex (list, n)] += 12;

    if (s.voicing == 1 && n >= 3)
    {
        // Second-lowest by pitch, equal pitches keeping list order.
        int order[8];
        for (int i = 0; i < n; ++i)
            order[i] = i;
        std::stable_sort (order, order + n, [&list] (int x, int y) { return list[x] < list[y]; });
        list[order[1]] += 12;
    }
    else if (s.voicing == 2 && n >= 2)
        list[lowestIndex (list, n)] -= 12;

    int count = 0;
    for (int i = 0; i < n && count < 8; ++i)
    {
        const int note = list[i];
        // Inverting can make two notes equal: 60 67 72 becomes 72 67 72, and the second 72 is left
        // out.
        if (note < 0 || note > 127 || std::find (out, out + count, note) != out + count)
            continue;
        out[count++] = note;
    }
    return count;
}

int ChordHold::noteOff (int key, int* out) noexcept
{
    if (key < 0 || key > 127)
        return 0;
    int released = 0;
    for (int i = 0; i < chordCount[key]; ++i)
    {
        const int m = chordNotes[key][i];
        // Down by one unless already none, and the note ends when this key held it last.
        int held = holdCount[m].load (std::memory_order_relaxed);
        // The other thread may change the count meanwhile; a failed exchange reloads held and the
        // loop tries again.
        while (held > 0 && !holdCount[m].compare_exchange_weak (held, held - 1, std::memory_order_acq_rel))
        {
        }
        // held is the count before the decrement, so 1 means this key was the last holder.
        const bool release = held <= 1;
        if (release && out != nullptr && released < 8)
            out[released++] = m;
    }
    chordCount[key] = 0;
    return released;
}

int ChordHold::noteOn (const MidiFxSettings& settings, int key, int* start, int* stop, int* stopCount) noexcept
{
    if (key < 0 || key > 127 || start == nullptr)
        return 0;
    int dropped[8];
    // Releasing the key's earlier notes first keeps a repeated key from being counted twice.
    const int released = noteOff (key, stop != nullptr && stopCount != nullptr ? stop : dropped);
    if (stop != nullptr && stopCount != nullptr)
        *stopCount = released;
    const int n = ChordMapper::buildChord (settings, key, start);
    chordCount[key] = n;
    for (int i = 0; i < n; ++i)
    {
        chordNotes[key][i] = start[i];
        holdCount[start[i]].fetch_add (1, std::memory_order_acq_rel);
    }
    return n;
}

ChordMapper::ChordMapper()
{
    published.publish (std::make_unique<const MidiFxSettings> (settings));
}

// Keys already down keep their notes, because their release reads what was recorded and not the
// settings.
void ChordMapper::publish (const MidiFxSettings& newSettings)
{
    settings = newSettings;
    published.publish (std::make_unique<const MidiFxSettings> (settings));
}

int ChordMapper::midiNoteOn (int key, int* start, int* stop, int* stopCount) noexcept
{
    // Published once at construction, so there is always one.
    const auto* now = published.acquire();
    return now != nullptr ? midiKeys.noteOn (*now, key, start, stop, stopCount) : 0;
}

void publishMidiFxSettings (ChordMapper& mapper, const MidiFxSettings& settings)
{
    mapper.publish (settings);
}
