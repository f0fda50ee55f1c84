#pragma once

#include "analysis/file-tag.h"
#include "analysis/sound-file-writers.h"

#include <utility>
#include <vector>

// A clip's tags in the tag form of each container it is written to. The list holds each
// label once, in the order the file should show them; a label that a form has no field for
// is left out of that form. Plain byte and text building; safe on any thread.

using VorbisComments = std::vector<std::pair<juce::String, juce::String>>;

// Field names and values: "TITLE", "ARTIST", "COMMENT", ... (FLAC, Ogg Vorbis, Opus). A label without a
// field of its own becomes its own name in capitals, without the characters a field name
// cannot hold.
// A tag with a field of its own is written under that field.
VorbisComments toVorbisComments (const FileTagList& tags);
// The Vorbis field a label is written as when its tag names none.
juce::String vorbisNameOf (const juce::String& label);
// Adds to held the lines of value it does not hold yet, each after a line break: one text
// comes out once however often it went out and came back in.
void addTagLines (juce::String& held, const juce::String& value);

// RIFF INFO keys for JUCE's WAV writer: "INAM", "IART", "ICMT", ...
WriterMetadata toRiffInfoMetadata (const FileTagList& tags);

// AIFF's text chunks by their ids: "NAME", "AUTH", "(c) ", "ANNO".
WriterMetadata toAiffTextMetadata (const FileTagList& tags);
// The ids of AIFF's text chunks, in the order they are written.
extern const char* const aiffTextChunkIds[4];

// An ID3v2.3 tag to stand before the first MPEG frame: text frames in ISO-8859-1 where
// that holds the text, else UTF-16 with a byte-order mark; comments and lyrics in English;
// a label without a frame of its own, and a tag with a field of its own, as a user text frame.
// Empty for no tags.
juce::MemoryBlock makeId3v2Tag (const FileTagList& tags);
