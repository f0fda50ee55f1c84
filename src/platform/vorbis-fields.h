#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
// The values a Vorbis comment field is written as: a field of text that runs over lines (a
// comment, a description, lyrics) keeps its lines in one value; any other field takes each of
// its lines as a value of its own, as a file names a second artist in a second ARTIST field.
inline juce::StringArray vorbisFieldValues (const juce::String& name, const juce::String& value)
{
    const auto upper = name.toUpperCase();
    if (upper == "COMMENT" || upper == "DESCRIPTION" || upper == "LYRICS" || upper == "UNSYNCEDLYRICS")
        return value.isNotEmpty() ? juce::StringArray (value) : juce::StringArray();
    auto values = juce::StringArray::fromLines (value);
    values.trim();
    values.removeEmptyStrings();
    return values;
}
} // namespace platform
