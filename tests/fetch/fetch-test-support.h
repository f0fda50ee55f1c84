#pragma once

#include "rig/public-network.h"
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

// The frequency whose period the sound's zero crossings count (one tone): 0 for no sound.
inline double toneOf (const juce::MemoryBlock& wav)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (wav, false), true));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return 0.0;
    juce::AudioBuffer<float> buffer ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    int crossings = 0;
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        crossings += (buffer.getSample (0, i - 1) < 0.0f) != (buffer.getSample (0, i) < 0.0f) ? 1 : 0;
    return crossings / 2.0 / (buffer.getNumSamples() / reader->sampleRate);
}

// The user's recordings, outside any fetch's folder: a 1234 Hz tone of 3 s in the two forms the
// manifests name.
struct PrivateRecordings
{
    PrivateRecordings()
    {
        for (const auto& [file, codec] : {std::pair<juce::File, const char*>{m4a, "aac"}, {ts, "aac"}})
            made = made &&
                   runTool ({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=1234:d=3", "-c:a", codec,
                             file.getFullPathName()})
                       .isEmpty() &&
                   file.getSize() > 1000;
    }
    rig::TempFolder folder;
    juce::File m4a = folder / "private-recording.m4a", ts = folder / "private-recording.ts";
    bool made = true;
};

// Each shape a server may send in place of the sound, all sent as audio/mpeg under a .mp3 name (in
// folder, when given).
inline void answerWithManifests (rig::TinySite& site, const PrivateRecordings& recordings,
                                 const juce::String& folder = {})
{
    const auto sound = [] (const juce::String& body, const char* type = "audio/mpeg")
    {
        rig::TinySite::Answer a;
        a.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        a.contentType = type;
        return a;
    };
    const auto dash = R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT3S" minBufferTime="PT1S"
     profiles="urn:mpeg:dash:profile:isoff-on-demand:2011"><Period><AdaptationSet mimeType="audio/mp4">
<Representation id="a" bandwidth="128000" codecs="mp4a.40.2" audioSamplingRate="44100">
<BaseURL>file://)" + recordings.m4a.getFullPathName() +
                      "</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
    const auto hls = "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\nfile://" + recordings.ts.getFullPathName() +
                     "\n#EXTINF:3,\n" + recordings.ts.getFullPathName() + "\n#EXT-X-ENDLIST\n";
    site.answer (folder + "/dash.mp3", sound (dash));
    site.answer (folder + "/hls.mp3", sound (hls));
    site.answer (folder + "/concat.mp3",
                 sound ("ffconcat version 1.0\nfile " + recordings.m4a.getFullPathName() + "\nfile " +
                        "../../../../../../.." + recordings.m4a.getFullPathName() + "\n"));
    // The same as what they are, for the fetcher's own readers; a redirect and a page to file://.
    site.answer (folder + "/typed-dash.mp3", sound (dash, "application/dash+xml"));
    site.answer (folder + "/typed-hls.mp3", sound (hls, "application/vnd.apple.mpegurl"));
    site.answer (folder + "/redirect.mp3", {302, "file://" + recordings.m4a.getFullPathName(), {}, {}});
    site.answer (folder + "/page.mp3", sound ("<html><body><audio src=\"file://" + recordings.m4a.getFullPathName() +
                                                  "\"></audio></body></html>",
                                              "text/html"));
}

// The links answerWithManifests serves, below its folder.
inline const juce::StringArray& manifestPaths()
{
    static const juce::StringArray paths{"/dash.mp3",      "/hls.mp3",      "/concat.mp3", "/typed-dash.mp3",
                                         "/typed-hls.mp3", "/redirect.mp3", "/page.mp3"};
    return paths;
}
} // namespace fetchtest
