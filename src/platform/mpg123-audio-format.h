#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace platform
{
// MPEG audio files (".mp3") read through libmpg123 as float samples. The length is the true
// one, from a scan of every frame header before the first sample is read (a read of the file,
// no decoding), and the encoder delay and padding that a LAME or Lavf tag names are already
// cut away. So neither a frame-size correction nor a gapless trim applies to these readers,
// and their format name holds no "MP3" for callers to take them for JUCE's. Reads only.
class Mpg123AudioFormat final : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();
    ~Mpg123AudioFormat() override;

    static const char* const formatName;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    // None: the program writes MP3 through LAME.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};
} // namespace platform
