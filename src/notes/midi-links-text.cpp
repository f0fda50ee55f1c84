#include "notes/midi-links-text.h"

std::vector<MidiLinkEntry> parseMidiLinksText (const juce::String& text)
{
    std::vector<MidiLinkEntry> out;
    juce::StringArray entries;
    entries.addTokens (text, "|", "");
    for (const auto& entry : entries)
    {
        const int equals = entry.indexOfChar ('=');
        if (equals < 0)
            continue;
        const auto idText = entry.substring (0, equals);
        // Channel 16's controller 0 has the id 0, so 0 is a real id; a text that does not start
        // with a digit names none.
        if (idText.isEmpty() || !juce::CharacterFunctions::isDigit (idText[0]))
            continue;
        const auto digits = idText.initialSectionContainingOnly ("0123456789");
        if (digits.length() > 5)
            continue;
        const int id = digits.getIntValue();
        const auto path = entry.substring (equals + 1).trim();
        if (id < 0 || id > 0x1fff || !path.containsChar (':'))
            continue;
        out.push_back ({id, path});
    }
    return out;
}

juce::String midiLinksText (const std::vector<MidiLinkEntry>& entries)
{
    juce::StringArray parts;
    for (const auto& e : entries)
        parts.add (juce::String (e.mapId) + "=" + e.controlPath);
    return parts.joinIntoString ("|");
}
