#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace platform
{
// FLAC (".flac") read through libFLAC, frame by frame, each frame placed by the sample number
// its header carries: a frame that cannot be decoded leaves its stretch silent and everything
// after it in its place, and a stream that stops short ends where its last whole frame ends
// (platform::ReportsDecoding says which). The length STREAMINFO names is a bound, cut to what
// the file's bytes can hold. Writers are JUCE's (the program's own export has its own).
class FlacFormat final : public juce::FlacAudioFormat
{
public:
    // The rates a file is written at.
    juce::Array<int> getPossibleSampleRates() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;
};

// The most frames per channel numBytes of the reader's FLAC stream can hold: every frame takes
// at least its header, one byte per channel and its check sum, and holds at most the stream's
// largest block (frames above it are taken for damage). -1 when the reader is no FlacFormat's.
juce::int64 flacFramesTheBytesCanHold (const juce::AudioFormatReader& reader, juce::int64 numBytes);
} // namespace platform
