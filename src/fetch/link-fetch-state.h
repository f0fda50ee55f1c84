#pragma once

#include "fetch/fetch-tool.h"
#include "page/capture-assembler.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace fetch
{
// The main window's bookkeeping of link fetches (message thread only): which link
// runs, how many fetches are open, and the progress shown in the status line.
class LinkFetchState
{
public:
    // False for a link that is not http(s), the link of the latest running fetch,
    // or a link whose sound is already downloading into a row.
    bool canStart (const juce::String& link, bool linkIsDownloadingIntoARow) const;
    void noteStarted (const juce::String& link);

    // The status sentence for a progress value, when one is due:
    // "Fetching audio, 42%." once per percentage, "Preparing the audio." once for -1.
    std::optional<juce::String> progressSentence (bool video, double value);

    // A fetch ended. False when its result is to be dropped: the grabs were cancelled
    // since it started (generationAtStart is toolCancelGeneration as it was then).
    bool noteFinished (const juce::String& link, int generationAtStart);

    // Cancelling the grabs forgets every running fetch.
    void noteCancelled();

    int pendingCount() const noexcept { return pendingFetchCount; }
    double progress() const noexcept { return fetchProgress; }
    const juce::String& activeLink() const noexcept { return activeFetchLink; }

private:
    juce::String activeFetchLink;
    int pendingFetchCount = 0;
    double fetchProgress = -1.0;
    int fetchPercentShown = -1;
};

// "fetch-" + 32 lower-case hex digits of a random UUID.
juce::String newFetchRowId();

// Where a fetched video goes: "Downloads" beside the executable in a portable
// installation, else the clip export folder.
juce::File fetchDestination (bool portable, const juce::File& exeFolder, const juce::File& exportFolder);

// The record a finished sound fetch hands to the capture road: the whole file as
// chunk 0 of 1, ended, read as an encoded file.
page::CaptureInfo captureInfoForFetch (const juce::String& rowId, const juce::String& link, const FetchResult& result,
                                       const juce::String& pageDescription);

// The status sentence of a finished fetch that brought no clip or file.
juce::String fetchFailureSentence (bool video, const FetchResult& result);
// The name a failed sound fetch's row takes, so the row says what it was for: the link's last
// path part ("gone.wav"), else its host, else "fetch".
juce::String failedFetchRowName (const juce::String& link);
// "Saved the video into " + folder name + ": " + file name.
juce::String videoSavedSentence (const juce::File& video);
} // namespace fetch
