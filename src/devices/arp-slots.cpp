/*
 * Splits the saved variation text into a current index and four pattern texts, and joins them
 * again in the same order, so the writer's output can be read back.
 */
#include "devices/arp-slots.h"

ArpSlots parseArpSlots (const juce::String& text)
{
    ArpSlots result;
    juce::StringArray parts;
    if (text.isNotEmpty())
        parts.addTokens (text, "|", "");
    if (parts.size() < 5)
        return result;
    result.valid = true;
    int index = 0;
    // Only leading digits count, so "-1" reads 0. The cap at 100 keeps a long run of digits from
    // overflowing before the limit to 0..3.
    for (auto p = parts[0].getCharPointer(); *p >= '0' && *p <= '9'; ++p)
        index = juce::jmin (index * 10 + (int)(*p - '0'), 100);
    result.current = juce::jlimit (0, 3, index);
    for (int i = 0; i < 4; ++i)
        result.slots[i] = parts[i + 1];
    return result;
}

juce::String writeArpSlots (int current, const juce::String (&slots)[4])
{
    juce::StringArray parts;
    parts.add (juce::String (juce::jlimit (0, 3, current)));
    for (const auto& slot : slots)
        parts.add (slot);
    return parts.joinIntoString ("|");
}
