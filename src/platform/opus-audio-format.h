#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace platform
{
// Ogg Opus (".opus"): reads through libopusfile, always as 48000 Hz floats (channel mapping
// families 0, 1, and 2 and 255 of up to 8 channels; a page lost to damage is skipped, as ffmpeg
// skips it, and platform::ReportsDecoding tells of it), and writes through libopusenc, which
// takes any listed input rate and 1 to 8 channels. The quality options are bit rates; the bit
// depth passed to a writer is ignored.
class OpusAudioFormat final : public juce::AudioFormat
{
public:
    OpusAudioFormat();
    ~OpusAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    // Metadata pairs become Vorbis comments; a key holding "=" or an empty key is skipped.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

    using juce::AudioFormat::createWriterFor;

    // The bit rate in bits per second of a quality option; out-of-range indices give 128 kbit/s.
    static int bitRateForQualityOption (int qualityOptionIndex) noexcept;
};
} // namespace platform
