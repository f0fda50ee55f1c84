#pragma once

#include <juce_core/juce_core.h>

// The chord and scale settings of the MIDI tools, as the instruments' mappers read them.
struct MidiFxSettings
{
    bool scaleOn = false;
    int key = 0;          // 0..11
    int scale = 0;        // 0..13; 13 is the user's own scale
    int customMask = 0xfff;
    int outOfScale = 0;   // 0 nearest, 1 next up, 2 next down, 3 leave it out
    bool chordOn = false;
    int chord = 0;        // 0..17
    int inversion = 0;    // 0..3
    int voicing = 0;      // 0 close, 1 open, 2 wide
    int octave = 0;       // -2..2
};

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
