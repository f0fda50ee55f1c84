#pragma once

#include "fx/midi-fx-settings.h"

#include <juce_core/juce_core.h>

// The twelve-note mask of a scale of the scale table (13: the custom mask).
int chordScaleMask (const MidiFxSettings& settings) noexcept;
// The note itself, a neighbouring scale note, or -1 to leave it out.
int snapToScale (const MidiFxSettings& settings, int note) noexcept;
// The chord table's names, 0..17 ("" outside).
const char* chordName (int index) noexcept;

// Maps one pressed key to the notes to start for one instrument, and remembers per key what it
// started (with a count per output note) so shared chord notes end with the last key. Allocates
// nothing; `lock` guards every field.
struct ChordMapper
{
    juce::SpinLock lock;
    MidiFxSettings settings;
    int chordNotes[128][8]{};
    int chordCount[128]{};
    int holdCount[128]{};

    static int buildChord (const MidiFxSettings& settings, int key, int* out) noexcept;
    // Takes `lock` itself. The key's previous notes (if still held) come back in stop.
    int noteOn (int key, int* start, int* stop, int* stopCount) noexcept;
    // The caller holds `lock`.
    int noteOff (int key, int* out) noexcept;
};

// Stores settings under the mapper's lock.
void publishMidiFxSettings (ChordMapper& slot, const MidiFxSettings& settings) noexcept;
