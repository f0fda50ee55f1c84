#pragma once

#include <atomic>

// The one custom arpeggio pattern of the process. The message thread writes each word with an
// atomic exchange (the count last); the audio thread reads it without a lock.
struct CustomArpPattern
{
    std::atomic<int> count{8};          // steps 1..16
    std::atomic<int> semitones[16]{};   // above the lowest note, 0..12, negative for a rest
    std::atomic<int> octaveShift[16]{}; // -1..2 octaves
};

// A static object built before any audio thread runs, so reading it never constructs anything.
CustomArpPattern& sharedCustomArpPattern() noexcept;

// Message thread: 0, 4, 7, 12, 7, 4, 0 and a rest; steps 8..15 rests; no octave shifts.
void resetCustomArpPattern() noexcept;
