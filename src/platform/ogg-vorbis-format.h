#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace platform
{
// Ogg Vorbis (".ogg") with the channels of 3 to 8 channel sounds in the order of WAV both ways
// (vorbis-channel-order.h). Reads through JUCE's reader, reporting the 32-bit floats it
// decodes to; writes through libvorbisenc at quality index x 0.1 (JUCE's own options, "256
// kbps" for index 8), every metadata pair becoming a Vorbis comment (a key holding "=" or an
// empty key or value is skipped).
class OggVorbisFormat final : public juce::OggVorbisAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

    using juce::AudioFormat::createWriterFor;
};
} // namespace platform
