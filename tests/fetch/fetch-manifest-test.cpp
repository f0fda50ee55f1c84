// A link whose server answers with a manifest, a playlist or a concat list in place of a sound,
// naming a recording of the user's outside the fetch's own folder: the converter that the fetcher
// starts must not read that recording into the clip, whether the fetch is held to the public web
// or may reach this machine.
#include "fetch/fetch-tool.h"

#include "fetch-test-support.h"
#include "rig/public-network.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// The frequency whose period the sound's zero crossings count (one tone): 0 for no sound.
double toneOf (const juce::MemoryBlock& wav)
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
                   fetchtest::runTool ({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=1234:d=3", "-c:a",
                                        codec, file.getFullPathName()})
                       .isEmpty() &&
                   file.getSize() > 1000;
    }
    rig::TempFolder folder;
    juce::File m4a = folder / "private-recording.m4a", ts = folder / "private-recording.ts";
    bool made = true;
};

// Each shape a server may send in place of the sound, all sent as audio/mpeg under a .mp3 name.
void answerWithManifests (rig::TinySite& site, const PrivateRecordings& recordings)
{
    const auto sound = [] (const juce::String& body)
    {
        rig::TinySite::Answer a;
        a.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        a.contentType = "audio/mpeg";
        return a;
    };
    site.answer ("/dash.mp3", sound (R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT3S" minBufferTime="PT1S"
     profiles="urn:mpeg:dash:profile:isoff-on-demand:2011"><Period><AdaptationSet mimeType="audio/mp4">
<Representation id="a" bandwidth="128000" codecs="mp4a.40.2" audioSamplingRate="44100">
<BaseURL>file://)" + recordings.m4a.getFullPathName() +
                                     "</BaseURL></Representation></AdaptationSet></Period></MPD>\n"));
    site.answer ("/hls.mp3",
                 sound ("#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\nfile://" + recordings.ts.getFullPathName() +
                        "\n#EXTINF:3,\n" + recordings.ts.getFullPathName() + "\n#EXT-X-ENDLIST\n"));
    site.answer ("/concat.mp3", sound ("ffconcat version 1.0\nfile " + recordings.m4a.getFullPathName() + "\nfile " +
                                       "../../../../../../.." + recordings.m4a.getFullPathName() + "\n"));
}

void expectNoRecordingInTheClip (const juce::String& base, fetch::FetchReach reach)
{
    rig::TempFolder dest;
    for (const auto* path : {"/dash.mp3", "/hls.mp3", "/concat.mp3"})
    {
        const auto result =
            fetch::runFetchTool (base + path, reach, 60, false, {}, dest.get(), [] (const juce::String&) {}, {});
        EXPECT_TRUE (result.data.isEmpty())
            << path << " brought " << result.data.getSize() << " bytes, a tone of " << toneOf (result.data) << " Hz";
        EXPECT_NE (result.error, "") << path;
    }
}

#define SKIP_WITHOUT_TOOLS(recordings)                                                                                 \
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))                                                    \
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";                                                                \
    PrivateRecordings recordings;                                                                                      \
    ASSERT_TRUE (recordings.made);
} // namespace

TEST (FetchManifests, ALinkOnThisMachineBringsNoOtherLocalFileIntoTheClip)
{
    SKIP_WITHOUT_TOOLS (recordings);
    rig::TinySite site ("127.0.0.1");
    ASSERT_TRUE (site.isListening());
    answerWithManifests (site, recordings);
    expectNoRecordingInTheClip (site.url (""), fetch::FetchReach::anywhere);
}

TEST (FetchManifests, ALinkOnThePublicWebBringsNoLocalFileIntoTheClip)
{
    RIG_RUN_INSIDE_PUBLIC_NETWORK();
    SKIP_WITHOUT_TOOLS (recordings);
    rig::TinySite site (rig::publicNetwork::address);
    ASSERT_TRUE (site.isListening());
    answerWithManifests (site, recordings);
    rig::publicNetwork::setHost ("media.test", rig::publicNetwork::address);
    expectNoRecordingInTheClip ("http://media.test:" + juce::String (site.getPort()), fetch::FetchReach::publicWebOnly);
}

// The converter still reads a sound the fetcher brought into its own folder.
TEST (FetchManifests, APlainSoundStillComesThrough)
{
    SKIP_WITHOUT_TOOLS (recordings);
    rig::TinySite site ("127.0.0.1");
    ASSERT_TRUE (site.isListening());
    rig::TinySite::Answer a;
    recordings.m4a.loadFileAsData (a.body);
    a.contentType = "audio/mp4";
    site.answer ("/tone.m4a", a);
    rig::TempFolder dest;
    const auto result = fetch::runFetchTool (site.url ("/tone.m4a"), fetch::FetchReach::anywhere, 60, false, {},
                                             dest.get(), [] (const juce::String&) {}, {});
    ASSERT_EQ (result.error, "");
    EXPECT_NEAR (toneOf (result.data), 1234.0, 10.0);
}
