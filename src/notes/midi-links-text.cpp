#include "notes/midi-links-text.h"

#include <utility>

namespace
{
// Classes of controls' places renamed since links were first stored under their names: the drum
// rack's panels were classes nested in the rack.
constexpr std::pair<const char*, const char*> renamedPlaces[] = {{"DrumRackPadButton", "DrumPadButton"},
                                                                 {"DrumRackRackPanel", "DrumRackPanel"},
                                                                 {"DrumRackSeqPanel", "DrumSeqPanel"},
                                                                 {"DrumRackEditPanel", "DrumEditPanel"}};

// The path as the controls are named now: each "Class:index" segment of a renamed class renamed.
juce::String currentPath (const juce::String& path)
{
    juce::StringArray segments;
    segments.addTokens (path, "/", "");
    for (auto& segment : segments)
        for (const auto& [was, now] : renamedPlaces)
            if (segment.upToFirstOccurrenceOf (":", false, false) == was)
                segment = now + segment.fromFirstOccurrenceOf (":", true, false);
    return segments.joinIntoString ("/");
}
} // namespace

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
        out.push_back ({id, currentPath (path)});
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
