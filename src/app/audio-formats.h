#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Registers every sound-file format the program reads: WAV (the default), AIFF,
// FLAC, Ogg Vorbis, MP3 (through libmpg123, at its true gapless length) and Opus, each
// giving its channels in WAV order, and each giving what a damaged or cut file holds. A
// format whose extension is already known is not registered twice. Its AIFF reader reads
// marker and comment counts bounded as boundAiffNoteCounts bounds them, whatever stream it is
// given; its WAV reader takes the chunks in any order; its Ogg Vorbis reader brings a chained
// stream's links to the first link's rate with resampleBuffer.
void registerAudioFormats (juce::AudioFormatManager& manager);

// A reader for the file, as the manager's own createReaderFor (file) gives it (the formats
// that take the file's extension, in the order they were registered), reading the file
// ahead in large blocks so that a whole sound takes a few reads instead of one for each
// few kilobytes. Only a regular file is read (a FIFO or device of that name is refused without
// waiting). Null when no format reads it.
std::unique_ptr<juce::AudioFormatReader> createFileReader (juce::AudioFormatManager& manager, const juce::File& file);

// The extension of the format the bytes at the start of a sound file are in, whatever the
// file's name says (".wav", ".aiff", ".flac", ".ogg", ".opus", ".mp3"); empty when they are none
// of those.
juce::String soundFormatOfBytes (const void* data, size_t numBytes);

// The reader of the format the file's first bytes show, when its name gave no reader (an MP3
// named .wav); null when those bytes are no format of the manager's or it refuses them.
std::unique_ptr<juce::AudioFormatReader> createReaderByContent (juce::AudioFormatManager& manager,
                                                                const juce::File& file);

// What a file's first bytes hold, for a sentence on why it is not read: "µ-law WAV",
// "64-bit float WAV", "MP3", "FLAC", ...; empty when nothing is known of them.
juce::String describeSoundBytes (const void* data, size_t numBytes);

// The bits each sample holds, of the larger word it is stored in, that a WAV's extended
// ("fmt " of WAVE_FORMAT_EXTENSIBLE) chunk among its first bytes names: 12 for 12 bits in 16-bit
// words; 0 when the bytes name none.
int wavValidBits (const void* data, size_t numBytes);

// Where the first sample byte of a WAV, RF64 or AIFF stream lies, from its chunk table
// (a few small reads; the stream's position is put back); the stream's end when it holds no
// sound chunk, or ends inside the header of its sound chunk; -1 for other streams.
juce::int64 soundDataOffset (juce::InputStream& stream);

// Markers and comments an AIFF file may name, each; JUCE's reader takes time that grows with the
// square of the count its chunks claim.
constexpr int maxAiffNotes = 1024;

// A copy of AIFF bytes whose marker ("MARK") and comment ("COMT") chunks claim no more entries
// than they hold, and at most maxAiffNotes each; the entries themselves are unchanged. False (and
// bounded untouched) when the bytes are no AIFF or claim no more than that.
bool boundAiffNoteCounts (const juce::MemoryBlock& bytes, juce::MemoryBlock& bounded);
