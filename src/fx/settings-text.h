#pragma once

#include <juce_core/juce_core.h>

// Number and field helpers shared by the settings texts. Everything here is independent of
// the C locale: numbers are always written and read with a "." decimal point.
namespace settingsText
{
// Fixed-point with the given decimals ("1000.00", "-0.30").
juce::String fixed (double value, int decimals);

// Shortest general form with at most six significant digits ("0.4", "3500", "1e-05"); zero of
// either sign is "0".
juce::String general (double value);

inline juce::String flag (bool on)
{
    return on ? "1" : "0";
}

// Splits keeping empty pieces; an empty text gives no pieces.
juce::StringArray split (const juce::String& text, juce::juce_wchar separator);

// Optional white space and sign, then the leading digits; 0 when there are none.
int readInt (const juce::String& field);
int64_t readInt64 (const juce::String& field);

// A decimal number; 0 when unreadable or not finite.
double readNumber (const juce::String& field);
inline float readFloat (const juce::String& field)
{
    return (float)readNumber (field);
}

inline bool readSwitch (const juce::String& field)
{
    return readInt (field) != 0;
}

float clampField (const juce::String& field, float lo, float hi);
int clampIntField (const juce::String& field, int lo, int hi);
} // namespace settingsText
