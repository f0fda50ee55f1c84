/*
 * Helpers for note edits, which work directly on the caller's vector.
 */
#include "keys/roll-notes.h"

#include <algorithm>
#include <cmath>

int roundAway (double x) noexcept
{
    // The sign is handled apart because a plain floor (x + 0.5) would turn -2.5 into -2.
    return (int)(x < 0 ? -std::floor (-x + 0.5) : std::floor (x + 0.5));
}

void sortByPitchThenStart (std::vector<RollNote>& notes)
{
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const RollNote& a, const RollNote& b)
                      { return a.pitch != b.pitch ? a.pitch < b.pitch : a.start < b.start; });
}

RollNote* lastOfPitch (std::vector<RollNote>& notes, int pitch) noexcept
{
    // Searches backwards, so list order decides, not start.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if (it->pitch == pitch)
            return &*it;
    return nullptr;
}
