/*
 * Gives the sampler tests an instrument that runs without a window, along with helpers to make a
 * sine, write a WAV file and run an outside program. A test changes the piano, then renders or
 * steps so that the audio side takes the change, and reads back samples, state or the collected
 * status lines.
 */
#pragma once

#include "app/audio-formats.h"
#include "sampler/sample-piano.h"

#include <gtest/gtest.h>

#include <cmath>

namespace samplertest
{
struct TempFolder
{
    TempFolder() : folder (juce::File::createTempFile ("sampler-test")) { folder.createDirectory(); }
    ~TempFolder()
    {
        // Clears read-only flags all the way down first, since they can keep files from being
        // deleted.
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }
    juce::File folder;
};

inline juce::String run (const juce::StringArray& argv)
{
    juce::ChildProcess p;
    if (!p.start (argv, juce::ChildProcess::wantStdOut))
        return {};
    // Reads before waiting: a child that fills its output pipe would otherwise block and never
    // finish.
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    return out.trim();
}

inline bool haveTool (const char* path)
{
    return juce::File (path).existsAsFile();
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    // A JUCE file stream opens an existing file at its end, so an old file would be added to and
    // not replaced.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned)buffer.getNumChannels(), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

inline juce::AudioBuffer<float> sine (double hz, double rate, int frames, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> b (1, frames);
    for (int i = 0; i < frames; ++i)
        b.setSample (0, i, amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return b;
}

// A Sampler with its data folder and the program's audio formats, with no window.
struct Rig
{
    Rig()
    {
        registerAudioFormats (formats);
        piano.setDataFolder (temp.folder.getChildFile ("sampler"));
        piano.setFormatManager (&formats);
        piano.onStatus = [this] (const juce::String& s, StatusKind) { statuses.add (s); };
    }
    // One sample through the audio thread, which takes the keys and pedal given since its last block.
    void step() { render (1); }
    // Renders n samples in 512-frame blocks, mono out of channel 0.
    juce::AudioBuffer<float> render (int n, double rate = 48000.0, double bpm = 120.0)
    {
        juce::AudioBuffer<float> out (1, n), block (2, 512);
        for (int at = 0; at < n; at += 512)
        {
            // The last block may be short: 24000 frames are 46 blocks of 512 and one of 448.
            const int len = std::min (512, n - at);
            block.clear();
            piano.getPlayer().renderSamplePiano (block, len, rate, bpm);
            out.copyFrom (0, at, block, 0, 0, len);
        }
        return out;
    }

    // Members are built downwards and destroyed upwards, so JUCE is up before the piano and the
    // folder and format manager outlive it.
    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder temp;
    juce::AudioFormatManager formats;
    SamplePiano piano;
    juce::StringArray statuses;
};
} // namespace samplertest
