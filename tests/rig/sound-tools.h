#pragma once

// Fixtures made, and sounds read back, by the independent tools (ffmpeg, ffprobe, lame, sox),
// and the loudest of a few tones in a channel, for tests of what goes in and out of files.
#include "rig/run-tool.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace rig
{
inline bool hasTools (std::initializer_list<const char*> names)
{
    for (auto* name : names)
        if (!juce::File ("/usr/bin").getChildFile (name).existsAsFile())
            return false;
    return true;
}

// Runs a tool to its end (rig::runTool): true when it exited with 0; what it wrote to its
// standard output in output.
inline bool runsOk (const juce::StringArray& arguments, juce::String* output = nullptr)
{
    const auto done = runTool (arguments);
    if (output != nullptr)
        *output = done.output;
    return done.started && !done.timedOut && done.exitCode == 0;
}

// What ffmpeg decodes of a file's first sound stream: every channel as 32-bit floats, in
// ffmpeg's channel order (that of WAV), at the stream's rate. No channels when it cannot.
struct FfmpegSound
{
    juce::AudioBuffer<float> audio;
    int rate = 0;
};

inline FfmpegSound decodeWithFfmpeg (const juce::File& file)
{
    FfmpegSound sound;
    juce::String probe;
    if (!runsOk ({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels,sample_rate",
                  "-of", "default=noprint_wrappers=1", file.getFullPathName()},
                 &probe))
        return sound;
    int channels = 0;
    for (const auto& line : juce::StringArray::fromLines (probe))
    {
        if (line.startsWith ("channels="))
            channels = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        if (line.startsWith ("sample_rate="))
            sound.rate = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
    }
    const auto raw = file.getSiblingFile (file.getFileName() + ".ffmpeg.f32");
    if (channels < 1 || !runsOk ({"ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-map", "0:a:0", "-f",
                                  "f32le", "-c:a", "pcm_f32le", raw.getFullPathName()}))
        return sound;
    juce::MemoryBlock bytes;
    raw.loadFileAsData (bytes);
    raw.deleteFile();
    const auto frames = (int)(bytes.getSize() / sizeof (float) / (size_t)channels);
    const auto* samples = static_cast<const float*> (bytes.getData());
    sound.audio.setSize (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            sound.audio.setSample (c, i, samples[(size_t)i * (size_t)channels + (size_t)c]);
    return sound;
}

// A WAV header of 16-bit mono at the rate claiming the frames, and only the first `held` of
// them written after it (a sine); the file may then be grown with a hole that takes no disk.
inline juce::File writeClaimingWav (const juce::File& file, int rate, juce::int64 claimedFrames, int held)
{
    const auto dataBytes = (juce::uint32) (claimedFrames * 2);
    file.deleteFile();
    juce::FileOutputStream out (file);
    out.write ("RIFF", 4);
    out.writeInt ((int)(dataBytes + 36));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (rate);
    out.writeInt (rate * 2);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int)dataBytes);
    for (int i = 0; i < held; ++i)
        out.writeShort ((short)(8000.0 * std::sin (i * 0.05)));
    out.flush();
    return file;
}

// The power of one frequency in a run of samples (Goertzel).
inline double tonePower (const float* x, int n, double hz, double rate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    const double k = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double s = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Which of the tones is the loudest in channel c (from a tenth of a second in, for a second);
// -1 when the channel is missing.
inline int loudestTone (const juce::AudioBuffer<float>& audio, int c, double rate, const std::vector<double>& tones)
{
    if (c >= audio.getNumChannels())
        return -1;
    const int start = juce::jmin (audio.getNumSamples(), (int)(rate / 10));
    const int n = juce::jmin (audio.getNumSamples() - start, (int)rate);
    int best = -1;
    double bestPower = 0.0;
    for (size_t t = 0; t < tones.size(); ++t)
        if (const double p = tonePower (audio.getReadPointer (c, start), n, tones[t], rate); p > bestPower)
        {
            bestPower = p;
            best = (int)t;
        }
    return best;
}
} // namespace rig
