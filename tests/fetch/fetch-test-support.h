#pragma once

#include "rig/test-environment.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace fetchtest
{
// A stereo 16-bit WAV of a sine, seconds long.
inline juce::MemoryBlock sineWav (double seconds, double rate = 48000.0)
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream (block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 2, 16, {}, 0));
        const int frames = (int)(seconds * rate);
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
            buffer.setSample (0, i,
                              0.3f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float)i / (float)rate)),
                buffer.setSample (1, i, buffer.getSample (0, i));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }
    return block;
}

// Runs a program to its end and gives its standard output; empty when it failed.
inline juce::String runTool (const juce::StringArray& args)
{
    juce::ChildProcess child;
    if (!child.start (args, juce::ChildProcess::wantStdOut))
        return {};
    auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    return child.getExitCode() == 0 ? text : juce::String();
}

// A file in folder that runs script as a shell program.
inline juce::File writeScript (const juce::File& file, const juce::String& script)
{
    file.replaceWithText ("#!/bin/sh\n" + script, false, false, "\n");
    file.setExecutePermission (true);
    return file;
}
} // namespace fetchtest
