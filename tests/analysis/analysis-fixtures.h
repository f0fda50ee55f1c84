#pragma once

// Small helpers of the analysis tests: running the command-line tools that make and check
// the fixtures, and reading the sound files they write.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace fixtures
{
// Runs a tool to its end; its standard output (and error) when it succeeded, else a
// null-terminated failure marker that no tool prints.
inline bool run (const juce::StringArray& arguments, juce::String* output = nullptr, int timeoutMs = 120000)
{
    juce::ChildProcess process;
    if (!process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    const auto text = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return false;
    }
    if (output != nullptr)
        *output = text;
    return process.getExitCode() == 0;
}

inline juce::AudioBuffer<float> readSound (const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> audio ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 16)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int)audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace fixtures
