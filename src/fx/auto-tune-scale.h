#pragma once

// The scale a note is snapped into: the caller resolves the mask from the scale table (or the
// custom mask) so that this stays free of the MIDI tools. Bit n: n semitones above the key.
struct ScaleRule
{
    bool on = false;
    int key = 0;        // 0..11
    int mask = 4095;    // twelve bits
    int outOfScale = 0; // 0 nearest (upward on a tie), 1 up only, 2 down only, 3 drop
};

bool isInScale (const ScaleRule& scale, int note) noexcept;

// The note moved into the scale; -1 when the rule drops it. Audio-thread safe.
int snapToScale (const ScaleRule& scale, int note) noexcept;
