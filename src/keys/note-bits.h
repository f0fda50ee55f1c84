#pragma once

#include <atomic>
#include <cstdint>

// The 128 MIDI notes as two atomic words, a bit a note, as a player shows the window which keys
// sound: one thread marks, any reads. A note outside 0..127 is never marked and reads as off.

inline bool noteBit (const std::atomic<uint64_t>* bits, int note) noexcept
{
    return note >= 0 && note < 128 && (bits[note >> 6].load() >> (note & 63) & 1) != 0;
}

inline void setNoteBit (std::atomic<uint64_t>* bits, int note, bool on) noexcept
{
    if (note < 0 || note > 127)
        return;
    const uint64_t bit = uint64_t (1) << (note & 63);
    if (on)
        bits[note >> 6].fetch_or (bit);
    else
        bits[note >> 6].fetch_and (~bit);
}
