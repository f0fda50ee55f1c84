#include "analysis/sound-file-writers.h"

#include "platform/lame-mp3-writer.h"

namespace
{
juce::StringPairArray toPairs (const WriterMetadata& metadata)
{
    juce::StringPairArray pairs;
    for (const auto& [key, value] : metadata)
        pairs.set (key, value);
    return pairs;
}

// The WAV writer stores titles only under the RIFF INFO key.
void addWavTitle (WriterMetadata& metadata)
{
    for (const auto& [key, value] : metadata)
        if (key.equalsIgnoreCase ("title") && value.isNotEmpty())
        {
            const auto title = value;
            metadata["INAM"] = title;
            return;
        }
}
} // namespace

juce::File temporarySiblingFor (const juce::File& target)
{
    const auto suffix = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    return target.getSiblingFile ("." + target.getFileName() + "." + suffix + ".tmp");
}

WriterMetadata toWriterMetadata (const juce::StringPairArray& tags)
{
    WriterMetadata map;
    const auto& keys = tags.getAllKeys();
    for (const auto& key : keys)
        map[key] = tags.getValue (key, {});
    return map;
}

bool writeAudioFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                     double sampleRate, int bitsPerSample, SampleFormat sampleFormat, int qualityOptionIndex,
                     const WriterMetadata& metadata, juce::String& error)
{
    juce::ignoreUnused (sampleFormat); // JUCE 7 picks float from 32 bits for WAV and AIFF
    const auto temp = temporarySiblingFor (file);
    auto stream = std::make_unique<juce::FileOutputStream> (temp, 32768);

    if (!stream->openedOk())
    {
        error = "Could not open " + file.getFullPathName();
        return false;
    }

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int)audio.getNumChannels(), bitsPerSample,
                                toPairs (metadata), qualityOptionIndex));

    if (writer == nullptr)
    {
        error = "Could not write " + file.getFileName();
        stream.reset();
        temp.deleteFile();
        return false;
    }

    stream.release(); // the writer owns the stream now

    if (!writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
    {
        error = "Could not write the audio samples";
        writer.reset();
        temp.deleteFile();
        return false;
    }

    writer.reset(); // finishes the header and closes the file

    if (!temp.moveFileTo (file))
    {
        error = "Could not write " + file.getFileName();
        temp.deleteFile();
        return false;
    }
    return true;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                   const juce::StringPairArray& metadata, juce::String& error)
{
    if (audio.getNumSamples() < 1 || audio.getNumChannels() < 1 || !(sampleRate > 0.0))
    {
        error = "Clip has no audio";
        return false;
    }

    juce::WavAudioFormat wav;
    auto map = toWriterMetadata (metadata);
    addWavTitle (map);
    return writeAudioFile (wav, file, audio, sampleRate, bitsPerSample,
                           bitsPerSample == 32 ? SampleFormat::floatingPoint : SampleFormat::integral, 0, map, error);
}

bool writeMp3File (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                   juce::String& error)
{
    if (audio.getNumSamples() < 1 || !(sampleRate > 0.0))
    {
        error = "Clip has no audio";
        return false;
    }

    const auto temp = temporarySiblingFor (file);
    if (!platform::encodeMp3File (temp, audio, sampleRate, error))
    {
        temp.deleteFile();
        return false;
    }
    if (!temp.moveFileTo (file))
    {
        temp.deleteFile();
        error = "Could not write " + file.getFileName();
        return false;
    }
    return true;
}
