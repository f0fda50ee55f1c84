#pragma once

#include <juce_core/juce_core.h>

// The "arpSlots" text: the current variation 0..3, then the four variation texts A..D, joined
// by "|". A text of fewer than five parts gives no slots (the caller keeps the live pattern as
// variation A); a current index that is not a number reads 0, a large one 3.
struct ArpSlots
{
    bool valid = false;
    int current = 0;
    juce::String slots[4];
};
ArpSlots parseArpSlots (const juce::String& text);
juce::String writeArpSlots (int current, const juce::String (&slots)[4]);
