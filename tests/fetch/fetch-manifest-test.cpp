// A link whose server answers with a manifest, a playlist or a concat list in place of a sound (or
// as what it is, or with a redirect or a page to a file:// address), naming a recording of the
// user's outside the fetch's own folder: neither the fetcher nor the converter it starts may read
// that recording into the clip, whether the fetch is held to the public web or may reach this
// machine.
#include "fetch/fetch-tool.h"

#include "fetch-test-support.h"
#include "rig/public-network.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using fetchtest::answerWithManifests;
using fetchtest::PrivateRecordings;
using fetchtest::toneOf;

void expectNoRecordingInTheClip (const juce::String& base, fetch::FetchReach reach)
{
    rig::TempFolder dest;
    for (const auto& path : fetchtest::manifestPaths())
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
    // Nor does a file:// link of its own.
    rig::TempFolder dest;
    const auto file = fetch::runFetchTool ("file://" + recordings.m4a.getFullPathName(), fetch::FetchReach::anywhere,
                                           60, false, {}, dest.get(), [] (const juce::String&) {}, {});
    EXPECT_TRUE (file.data.isEmpty());
    EXPECT_EQ (file.error, "Could not fetch audio from that link");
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

    // While a plain sound there comes through the proxy, the fetcher in a network of its own.
    rig::TinySite::Answer a;
    recordings.m4a.loadFileAsData (a.body);
    a.contentType = "audio/mp4";
    site.answer ("/tone.m4a", a);
    rig::TempFolder dest;
    const auto result = fetch::runFetchTool ("http://media.test:" + juce::String (site.getPort()) + "/tone.m4a",
                                             fetch::FetchReach::publicWebOnly, 60, false, {}, dest.get(),
                                             [] (const juce::String&) {}, {});
    ASSERT_EQ (result.error, "");
    EXPECT_NEAR (toneOf (result.data), 1234.0, 10.0);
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
