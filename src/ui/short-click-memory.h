#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Two short clicks on one widget: each release that moved less than the widget's limit is
// remembered, and a second one within 400 ms of the first counts as a double click (and is
// forgotten), so a slow double click that the system's click count misses still counts.
class ShortClickMemory
{
public:
    explicit ShortClickMemory (int moveLimitPixels) noexcept : moveLimit (moveLimitPixels) {}

    // True for the second short click; a release that moved the limit or more forgets the first.
    bool release (juce::Point<int> offsetFromPress, juce::uint32 nowMs);
    void forget() noexcept { held = false; }

private:
    int moveLimit;
    bool held = false;
    juce::uint32 lastMs = 0;
};
