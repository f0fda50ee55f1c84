/*
 * Measures the badge letters in the badge's font: 20.3 px rounds up to 21, plus 6 gives 27.
 */
#include "window/clips/clip-badge.h"

#include <cmath>

juce::Font clipBadgeFont()
{
    return juce::Font (13.5f, juce::Font::bold);
}

int clipBadgeWidth (const ClipRecord& clip)
{
    const auto text = clipBadgeText (clip);
    if (text.isEmpty())
        return 0;
    return (int)std::ceil (clipBadgeFont().getStringWidthFloat (text)) + 6;
}
