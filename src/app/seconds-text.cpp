/*
 * Rounds seconds to hundredths for display, and words a length limit from that same text.
 */
#include "app/seconds-text.h"

#include <cmath>

juce::String secondsText (double seconds)
{
    const auto rounded = std::round (seconds * 100.0) / 100.0;
    if (std::abs (rounded - std::round (rounded)) < 0.001)
        return juce::String ((juce::int64)std::llround (rounded));
    auto text = juce::String (rounded, 2);
    // Whole numbers have returned above, so only decimals lose zeros: 12.50 becomes 12.5.
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text;
}

juce::String maxLengthText (double seconds)
{
    if (seconds <= 0.0)
        return "the whole clip";
    // Compared after rounding, so 1.004 gives "1 second".
    const auto text = secondsText (seconds);
    return text + (text == "1" ? " second" : " seconds");
}
