#pragma once

#include "audio/snapshot-handover.h"
#include "fx/midi-fx-settings.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <atomic>

// The twelve-note mask of a scale of the scale table (13: the custom mask).
int chordScaleMask (const MidiFxSettings& settings) noexcept;
// The note itself, a neighbouring scale note, or -1 to leave it out.
int snapToScale (const MidiFxSettings& settings, int note) noexcept;
// The chord table's names, 0..17 ("" outside).
const char* chordName (int index) noexcept;

// The notes one thread's keys hold through the chord mapping: per key what it started. The count
// per output note is shared by every thread's keys, so a chord note held from the window and from
// the MIDI input at once ends with the last of them. Allocates nothing and never waits.
struct ChordHold
{
    using Counts = std::array<std::atomic<int>, 128>;
    explicit ChordHold (Counts& sharedCounts) noexcept : holdCount (sharedCounts) {}

    int chordNotes[128][8]{};
    int chordCount[128]{};
    Counts& holdCount;

    // The key's notes under settings; its previous notes (if still held) come back in stop.
    int noteOn (const MidiFxSettings& settings, int key, int* start, int* stop, int* stopCount) noexcept;
    // The notes the key's release ends.
    int noteOff (int key, int* out) noexcept;
};

// One instrument's chord mapping, which its model's keys and the MIDI input's both go through.
// The message thread sets the settings and maps its own keys with them; the MIDI input maps its
// keys with the settings last published, taken with one exchange. Each thread keeps its own keys'
// notes and both count the notes held in one place, so neither waits for the other.
class ChordMapper
{
public:
    ChordMapper();

    static int buildChord (const MidiFxSettings& settings, int key, int* out) noexcept;

    // ---- Message thread ----
    void publish (const MidiFxSettings& settings);
    const MidiFxSettings& getSettings() const noexcept { return settings; }
    int noteOn (int key, int* start, int* stop, int* stopCount) noexcept
    {
        return keys.noteOn (settings, key, start, stop, stopCount);
    }
    int noteOff (int key, int* out) noexcept { return keys.noteOff (key, out); }

    // ---- MIDI input thread: never waits, allocates or frees ----
    int midiNoteOn (int key, int* start, int* stop, int* stopCount) noexcept;
    int midiNoteOff (int key, int* out) noexcept { return midiKeys.noteOff (key, out); }
    // A MIDI key played through the mapping when there is one (mapper may be null): the notes it
    // stops go to keyUp, then those it starts to keyDown, as a player takes them.
    template <typename KeyDown, typename KeyUp>
    static void playMidiNoteOn (ChordMapper* mapper, int key, KeyDown&& keyDown, KeyUp&& keyUp) noexcept
    {
        if (key < 0 || key > 127)
            return;
        if (mapper == nullptr)
            return keyDown (key);
        int start[8], stop[8], stopCount = 0;
        const int n = std::min (8, mapper->midiNoteOn (key, start, stop, &stopCount));
        for (int i = 0; i < std::min (stopCount, 8); ++i)
            keyUp (stop[i]);
        for (int i = 0; i < n; ++i)
            keyDown (start[i]);
    }
    template <typename KeyUp> static void playMidiNoteOff (ChordMapper* mapper, int key, KeyUp&& keyUp) noexcept
    {
        if (key < 0 || key > 127)
            return;
        if (mapper == nullptr)
            return keyUp (key);
        int out[8];
        const int n = std::min (8, mapper->midiNoteOff (key, out));
        for (int i = 0; i < n; ++i)
            keyUp (out[i]);
    }

private:
    MidiFxSettings settings;
    ChordHold::Counts holdCounts{};
    ChordHold keys{holdCounts}, midiKeys{holdCounts};
    SnapshotHandover<MidiFxSettings> published;

    JUCE_DECLARE_NON_COPYABLE (ChordMapper)
};

// Message thread: the settings for the mapper's keys and the MIDI input's next key.
void publishMidiFxSettings (ChordMapper& mapper, const MidiFxSettings& settings);
