#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace platform
{
// A sound at one rate brought to another (Hz): how a chained stream's link at another rate
// than the first comes in at the first's.
using LinkResampler =
    std::function<juce::AudioBuffer<float> (const juce::AudioBuffer<float>& sound, double fromRate, double toRate)>;

// Ogg Vorbis (".ogg") with the channels of 3 to 8 channel sounds in the order of WAV both ways
// (vorbis-channel-order.h). Reads through libvorbisfile as 32-bit floats: a page lost to damage
// is skipped, and the links of a chained stream come in at the first link's rate, each through
// the resampler (without one, a stream whose links change rate is refused). Writes through
// libvorbisenc at quality index x 0.1 (JUCE's own options, "256 kbps" for index 8), every
// metadata pair becoming a Vorbis comment (a key holding "=" or an empty key or value is skipped).
class OggVorbisFormat final : public juce::OggVorbisAudioFormat
{
public:
    explicit OggVorbisFormat (LinkResampler resampler = {});

    // The rates a file is written at.
    juce::Array<int> getPossibleSampleRates() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

    using juce::AudioFormat::createWriterFor;

private:
    LinkResampler resampler;
};
} // namespace platform
