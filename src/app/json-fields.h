#pragma once

#include <juce_core/juce_core.h>

#include <climits>

// Typed reads of one field of a parsed JSON object, the same for every stored file.
// A missing key gives the default; so does anything that is not an object.
namespace jsonfield
{
// The key a string literal names, made once on each thread: a reader of thousands of objects asks
// JUCE's string pool (a locked search of every name the program made) nothing for each key.
// Only for a string literal: the key is found again by the literal's address.
const juce::Identifier& key (const char* literal);

// true, a number whose whole part is not zero, or the text "true" in any case;
// everything else is false.
bool isTrue (const juce::var& value);

bool readBool (const juce::DynamicObject& object, const juce::Identifier& key, bool defaultValue = false);
bool readBool (const juce::var& object, const juce::Identifier& key, bool defaultValue = false);

// A number, true/false as 1/0 or a text read by its leading number; a value that is not
// finite gives the default, anything else that is no number reads as 0.
double readDouble (const juce::DynamicObject& object, const juce::Identifier& key, double defaultValue);
double readDouble (const juce::var& object, const juce::Identifier& key, double defaultValue);
// A value already found, read as readDouble reads a field.
double valueAsDouble (const juce::var& value, double defaultValue);

// readDouble truncated toward zero and limited to minValue..maxValue.
int readInt (const juce::DynamicObject& object, const juce::Identifier& key, int defaultValue, int minValue = INT_MIN,
             int maxValue = INT_MAX);
int readInt (const juce::var& object, const juce::Identifier& key, int defaultValue, int minValue = INT_MIN,
             int maxValue = INT_MAX);

// The value as text; the default when it is missing or null.
juce::String readString (const juce::DynamicObject& object, const juce::Identifier& key,
                         const juce::String& defaultValue = {});
juce::String readString (const juce::var& object, const juce::Identifier& key, const juce::String& defaultValue = {});

// The value as JSON text with CRLF line ends, as the program's files store it. Its buffer
// doubles as it grows: tens of megabytes are written in one pass, where a growing
// MemoryOutputStream copies its text again for every further megabyte.
juce::String crlfJsonText (const juce::var& value);
} // namespace jsonfield
