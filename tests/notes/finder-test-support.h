/*
 * Supplies the finder tests with audio: a sox run that writes a file, a reader that loads a whole
 * WAV into a float buffer, and a sine computed in memory for tests that need no file.
 */
#pragma once

#include "rig/test-environment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace notestest
{
// Runs sox with the arguments, writing `file`; false when sox is missing or fails.
inline bool runSox (const juce::StringArray& arguments)
{
    juce::ChildProcess sox;
    juce::StringArray args{"sox"};
    args.addArray (arguments);
    if (!sox.start (args))
        return false;
    // Drained before the wait, since a child that fills its output pipe would block and never
    // finish.
    sox.readAllProcessOutput();
    return sox.waitForProcessToFinish (60000) && sox.getExitCode() == 0;
}

inline bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& rate)
{
    juce::WavAudioFormat wav;
    // The reader takes over the released stream; the true has it deleted even when no reader can
    // be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return false;
    buffer.setSize ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&buffer, 0, (int)reader->lengthInSamples, 0, true, true);
    rate = reader->sampleRate;
    return true;
}

inline juce::AudioBuffer<float> sine (double frequency, double rate, double seconds, float level = 0.5f)
{
    juce::AudioBuffer<float> b (1, (int)(rate * seconds));
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, level * (float)std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
    return b;
}
} // namespace notestest
