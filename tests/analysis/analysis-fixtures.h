#pragma once

// Small helpers of the analysis tests: running the command-line tools that make and check
// the fixtures, and reading the sound files they write.
#include "rig/run-tool.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace fixtures
{
// Runs a tool to its end: true when it exits with 0, what it wrote (standard output, then
// standard error) in output.
inline bool run (const juce::StringArray& arguments, juce::String* output = nullptr)
{
    const auto done = rig::runTool (arguments);
    if (output != nullptr)
        *output = done.output + done.errors;
    return done.started && !done.timedOut && done.exitCode == 0;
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
