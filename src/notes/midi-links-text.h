#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One entry of the "midiLinks" text: a map id and the path of the control it drives.
struct MidiLinkEntry
{
    int mapId = 0;
    juce::String controlPath;
};

// Entries "id=path" joined by "|". An entry is kept when its id is a decimal number 0..0x1FFF at
// the start of the text before the first "=" and its path (trimmed) holds a ":"; others are dropped.
// A path that names a control's place by a class since renamed is read with the class's new name.
std::vector<MidiLinkEntry> parseMidiLinksText (const juce::String& text);
juce::String midiLinksText (const std::vector<MidiLinkEntry>& entries);
