#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Registers every sound-file format the program reads: WAV (the default), AIFF,
// FLAC, Ogg Vorbis, MP3 and Opus. A format whose extension is already known is
// not registered twice.
void registerAudioFormats (juce::AudioFormatManager& manager);

// A reader for the file, as the manager's own createReaderFor (file) gives it (the formats
// that take the file's extension, in the order they were registered), reading the file
// ahead in large blocks so that a whole sound takes a few reads instead of one for each
// few kilobytes. Only a regular file is read (a FIFO or device of that name is refused without
// waiting). Null when no format reads it.
std::unique_ptr<juce::AudioFormatReader> createFileReader (juce::AudioFormatManager& manager, const juce::File& file);

// Markers and comments an AIFF file may name, each; JUCE's reader takes time that grows with the
// square of the count its chunks claim.
constexpr int maxAiffNotes = 1024;

// A copy of AIFF bytes whose marker ("MARK") and comment ("COMT") chunks claim no more entries
// than they hold, and at most maxAiffNotes each; the entries themselves are unchanged. False (and
// bounded untouched) when the bytes are no AIFF or claim no more than that.
bool boundAiffNoteCounts (const juce::MemoryBlock& bytes, juce::MemoryBlock& bounded);
