/*
 * Tests notes against a twelve-bit mask and moves those outside it, searching outward one semitone
 * at a time.
 */
#include "fx/auto-tune-scale.h"

bool isInScale (const ScaleRule& scale, int note) noexcept
{
    const int pc = ((note - scale.key) % 12 + 12) % 12;
    return ((scale.mask >> pc) & 1) != 0;
}

int snapToScale (const ScaleRule& scale, int note) noexcept
{
    if (!scale.on)
        return note;
    // An empty mask has nothing to snap to, so the note stays.
    if ((scale.mask & 0xfff) == 0 || isInScale (scale, note))
        return note;
    if (scale.outOfScale == 3)
        return -1;

    // Eleven semitones reach every other pitch class.
    for (int d = 1; d <= 11; ++d)
    {
        if (scale.outOfScale != 2 && note + d < 128 && isInScale (scale, note + d))
            return note + d;
        if (scale.outOfScale != 1 && note - d >= 0 && isInScale (scale, note - d))
            return note - d;
    }
    return note;
}
