#pragma once

#include "analysis/file-tag.h"
#include "app/atomic-file.h"
#include "platform/block-pipeline.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <unordered_map>

// Tags in the form a writer takes: key to value.
using WriterMetadata = std::unordered_map<juce::String, juce::String>;

enum class SampleFormat
{
    integral,
    floatingPoint
};

WriterMetadata toWriterMetadata (const juce::StringPairArray& tags);

// The speakers of a clip's channels, which stand in the order of WAV and FLAC: those that
// namedMask names (one bit a speaker as a WAV channel mask numbers them) where it names one for
// every channel, else the usual layout of that many (5.1 is L R C LFE BL BR; 6.1 adds a back
// centre and the sides, 7.1 the sides). One or two channels, or more than eight, name none.
juce::AudioChannelSet clipSpeakers (int channels, juce::uint32 namedMask = 0);
// The WAV channel mask of a layout; 0 for one that names no speakers.
juce::uint32 speakerMaskOf (const juce::AudioChannelSet& speakers);
// True when namedMask names a speaker for each of that many channels, and other speakers than
// their usual layout.
bool namesOtherSpeakers (int channels, juce::uint32 namedMask);

// Writes every channel of the buffer with the given format. The samples go to a hidden
// temporary file beside the target that then replaces it, so a failed write leaves an
// existing file as it was. WAV, AIFF and FLAC at 16 or 24 bits round each sample to the
// nearest step of that depth (a sample already on the grid is stored exactly). FLAC goes
// through writeFlacFile, its quality option being the compression level. AIFF's text
// chunks ("NAME", "AUTH", "(c) ", "ANNO" in the metadata) follow the sound. On failure fills
// error with one status sentence. The options' prepareBlock is called before each block is
// read (WAV, AIFF and FLAC). mode: the new file's (atomic-file.h): a document of the user's by
// default, owner-only for what the program keeps in its own folders. durable: the file is on the
// disk when this returns (off where the caller syncs many files at once, syncFileSystemOf).
// speakerMask: the speakers of the channels (clipSpeakers), which WAV, AIFF and FLAC store; Ogg
// and Opus hold the usual layout of their channel count alone.
bool writeAudioFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                     double sampleRate, int bitsPerSample, SampleFormat sampleFormat, int qualityOptionIndex,
                     const WriterMetadata& metadata, juce::String& error, const platform::EncodeOptions& options = {},
                     int mode = documentFileMode, bool durable = true, juce::uint32 speakerMask = 0);

// Quantizes every sample in place to the grid of a bit depth (2..31) with dither: kind 1
// rectangular, 2 triangular, 3 triangular with first-order noise shaping. Kind 0, another
// kind or depth leaves the buffer as it is. seed 0 seeds the generator randomly.
void ditherToBits (juce::AudioBuffer<float>& buffer, int bitDepth, int kind, juce::int64 seed = 0);

// WAV shortcut: 32 bits writes floating point, 16 and 24 integers. A "title" tag becomes
// the file's title.
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                   const juce::StringPairArray& metadata, juce::String& error, int mode = documentFileMode,
                   bool durable = true);

// A 320 kbit/s MP3 (one or two channels) at an MPEG rate, through a temporary file that
// then replaces the target, LAME encoding on a thread of its own. The tags go before the
// sound as an ID3v2 tag.
bool writeMp3File (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                   juce::String& error, const platform::EncodeOptions& options = {}, const FileTagList& tags = {});

// FLAC at 16 or 24 bits and a compression level 0..8 (the flac tool's levels), through a
// temporary file that then replaces the target, libFLAC encoding on a thread of its own.
// The tags become the stream's Vorbis comments, and speakers other than the usual layout of the
// channel count (clipSpeakers) a WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment.
bool writeFlacFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                    int compressionLevel, juce::String& error, const platform::EncodeOptions& options = {},
                    const FileTagList& tags = {}, int mode = documentFileMode, juce::uint32 speakerMask = 0);
