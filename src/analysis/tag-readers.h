#pragma once

#include "analysis/file-tags.h"

#include <juce_core/juce_core.h>

// Tags carried by the bytes of a sound file: ID3v2 (2.2 to 2.4) anywhere in the first
// 256 KiB, ID3v1 at the end, FLAC and Ogg Vorbis or Opus comments, RIFF LIST INFO and AIFF
// text chunks, then the decoder's own metadata. Damaged or lying data ends only the reader
// concerned; every offset and size is checked against the bytes at hand before it is used.
// Stateless; safe on any thread.

// readEnd: the bytes are the whole file, so an ID3v1 block or a trailing ID3v2 tag may be
// looked for at their end. decoderMetadata may be null.
FileTagList readTagsFromMemory (const void* data, size_t numBytes, bool readEnd,
                                const juce::StringPairArray* decoderMetadata, const juce::String& clipName);

// Adds the tags of the text chunks a RIFF, RF64 or AIFF stream's chunk table names, wherever
// they stand (each of at most 1 MiB, 4 MiB of them in all; the sound chunk is stepped over,
// never read). Nothing for other streams.
void readChunkTableTags (juce::InputStream& stream, FileTagList& tags);

// A file of up to 1 MiB is read whole; of a larger one the first 256 KiB, the last 64 KiB and,
// for RIFF, RF64 and AIFF, its text chunks (readChunkTableTags).
FileTagList readFileTags (const juce::File& file, const juce::StringPairArray* decoderMetadata,
                          const juce::String& clipName);
