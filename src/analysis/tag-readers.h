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

// A file of up to 1 MiB is read whole; of a larger one the first 256 KiB and the last 64 KiB.
FileTagList readFileTags (const juce::File& file, const juce::StringPairArray* decoderMetadata,
                          const juce::String& clipName);
