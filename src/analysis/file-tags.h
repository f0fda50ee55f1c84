#pragma once

#include "analysis/file-tag.h"

#include <juce_core/juce_core.h>

// The vocabulary of clip tags: labels for the metadata keys of every container, the
// cleaning and acceptance of tag texts, the duplicate rules and the final filter of a list
// read from a file. Plain text processing; safe on any thread.

constexpr int maxFileTags = 40;
constexpr int maxTagValueLength = 2000;

struct TagLabel
{
    juce::String label; // empty: the key has no label
    bool isGenre = false;
};

TagLabel tagKeyToLabel (const juce::String& key);
// Technical keys that are never shown (replay gain, iTunes, MusicBrainz, ...).
bool isIgnoredTagKey (const juce::String& key);
juce::String cleanTagText (const juce::String& text);
bool isUsableTagValue (const juce::String& text);
// The ID3v1 genre name of 0..147, else empty.
juce::String genreName (int number);
// "(17)", "17" -> "Rock"; "(13)Britpop" -> "Britpop"; anything else cleaned and kept.
juce::String normalizeGenre (const juce::String& text);

void addTagByKey (FileTagList& tags, const juce::String& key, const juce::String& value, bool firstWins);

// A value of a field that a format lets a file repeat (a Vorbis comment's second ARTIST): kept
// beside the tags of that label from ownFrom on (the ones the same block of the file gave),
// unless one of them holds it already; refused as addTagByKey with firstWins refuses it when a
// tag before ownFrom holds a label other than a multi-value one.
void addRepeatedTagByKey (FileTagList& tags, size_t ownFrom, const juce::String& key, const juce::String& value);
void addTagByLabel (FileTagList& tags, const juce::String& label, const juce::String& value);

bool isMultiValueLabel (const juce::String& label);
// A file's field name as a tag keeps it: capitals, printable ASCII but "=", at most 48
// characters; empty when nothing is left.
juce::String tagFieldName (const juce::String& name);
int tagLabelRank (const juce::String& label);
juce::String comparableTagText (const juce::String& text);
// Drops unusable values, a Title or Comment that repeats the clip name and every Encoder
// tag, sorts by label rank (stable) and keeps the first 40.
FileTagList dropRedundantTags (const FileTagList& tags, const juce::String& clipName);
