/*
 * Pairs quick short releases and clears the memory after a pair, so a third click starts anew.
 */
#include "ui/short-click-memory.h"

bool ShortClickMemory::release (juce::Point<int> offset, juce::uint32 nowMs)
{
    if (juce::jmax (std::abs (offset.x), std::abs (offset.y)) >= moveLimit)
    {
        held = false;
        return false;
    }
    // Unsigned subtraction stays right when the counter wraps.
    if (held && nowMs - lastMs <= 400)
    {
        held = false;
        return true;
    }
    held = true;
    lastMs = nowMs;
    return false;
}
