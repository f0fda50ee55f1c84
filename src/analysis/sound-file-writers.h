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
bool writeAudioFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                     double sampleRate, int bitsPerSample, SampleFormat sampleFormat, int qualityOptionIndex,
                     const WriterMetadata& metadata, juce::String& error, const platform::EncodeOptions& options = {},
                     int mode = documentFileMode, bool durable = true);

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
// The tags become the stream's Vorbis comments.
bool writeFlacFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                    int compressionLevel, juce::String& error, const platform::EncodeOptions& options = {},
                    const FileTagList& tags = {}, int mode = documentFileMode);
