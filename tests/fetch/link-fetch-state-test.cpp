#include "fetch/child-process.h"
#include "fetch/link-fetch-state.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

TEST (LinkFetchState, ALinkRunsOnceAndProgressIsShownOncePerStep)
{
    fetch::LinkFetchState state;
    const juce::String link = "https://a.example/x.mp3";
    EXPECT_FALSE (state.canStart ("ftp://a.example/x.mp3", false));
    EXPECT_FALSE (state.canStart (link, true));
    ASSERT_TRUE (state.canStart (link, false));
    state.noteStarted (link);
    EXPECT_FALSE (state.canStart (link, false));

    juce::StringArray shown;
    for (double v : {0.5, 0.5004, 0.51, -1.0, -1.0, 2.0})
        if (auto s = state.progressSentence (false, v))
            shown.add (*s);
    EXPECT_EQ (shown, juce::StringArray ({"Fetching audio, 50%.", "Fetching audio, 51%.", "Preparing the audio."}));
    EXPECT_EQ (state.progress(), -1.0);

    const int generation = fetch::toolCancelGeneration.load();
    EXPECT_TRUE (state.noteFinished (link, generation));
    EXPECT_EQ (state.pendingCount(), 0);
    EXPECT_TRUE (state.canStart (link, false));
    EXPECT_FALSE (state.progressSentence (true, 0.3).has_value());

    // A fetch that ends after the grabs were cancelled is dropped.
    state.noteStarted (link);
    fetch::cancelToolRuns();
    state.noteCancelled();
    EXPECT_TRUE (state.canStart (link, false));
    EXPECT_FALSE (state.noteFinished (link, generation));
}

TEST (LinkFetchState, AFinishedSoundFetchIsOneWholeChunkAndVideosGoWhereTheUserExpects)
{
    fetch::FetchResult result;
    result.title = "Song";
    result.data.append ("RIFF....", 8);
    auto info = fetch::captureInfoForFetch ("fetch-1", "https://a.example/s", result, "  From the page ");
    EXPECT_EQ (info.description, "From the page");
    EXPECT_EQ (info.pageTitle, "Fetch");
    EXPECT_EQ (info.format, "file");
    EXPECT_TRUE (info.ended);
    EXPECT_EQ (info.expectedCount, 1);
    ASSERT_EQ (info.chunks.size(), 1u);
    EXPECT_EQ (info.chunks[0], result.data);
    result.description = "Told by the site";
    EXPECT_EQ (fetch::captureInfoForFetch ("fetch-1", "l", result, "page").description, "Told by the site");

    const auto id = fetch::newFetchRowId();
    EXPECT_TRUE (id.startsWith ("fetch-"));
    EXPECT_EQ (id.length(), 38);
    EXPECT_TRUE (id.substring (6).containsOnly ("0123456789abcdef"));

    rig::TempFolder exe, exports;
    EXPECT_EQ (fetch::fetchDestination (false, exe.get(), exports.get()), exports.get());
    EXPECT_EQ (fetch::fetchDestination (true, exe.get(), exports.get()), exe / "Downloads");
    EXPECT_TRUE ((exe / "Downloads").isDirectory());
    EXPECT_EQ (fetch::videoSavedSentence ((exe / "Downloads").getChildFile ("Song.mp4")),
               "Saved the video into Downloads: Song.mp4");
    EXPECT_EQ (fetch::fetchFailureSentence (true, {}), "Could not download the video from that link");
}
