/*
 * Keeps the count, latest link and progress of the open fetches, and prepares what a finished one
 * leaves behind: its row, folder, record and sentences. For each fetch noteStarted comes first,
 * then progressSentence as values arrive, then noteFinished. Cancelling resets everything at once,
 * and fetches that end later are told apart by their generation number. Fetches that run side by
 * side share one progress value. There is no lock, so the calls must stay on one thread.
 */
#include "fetch/link-fetch-state.h"

#include "fetch/child-process.h"

namespace fetch
{
bool LinkFetchState::canStart (const juce::String& link, bool linkIsDownloadingIntoARow) const
{
    if (!link.startsWithIgnoreCase ("http://") && !link.startsWithIgnoreCase ("https://"))
        return false;
    return link != activeFetchLink && !linkIsDownloadingIntoARow;
}

void LinkFetchState::noteStarted (const juce::String& link)
{
    activeFetchLink = link;
    // Only the first open fetch resets the progress; one that joins others leaves the shown value
    // alone.
    if (pendingFetchCount == 0)
    {
        fetchProgress = -1.0;
        fetchPercentShown = -1;
    }
    ++pendingFetchCount;
}

std::optional<juce::String> LinkFetchState::progressSentence (bool video, double value)
{
    // Reports that arrive after the last fetch ended or was cancelled bring no sentence.
    if (pendingFetchCount == 0)
        return std::nullopt;
    const bool fraction = value >= 0.0 && value <= 1.0;
    fetchProgress = fraction ? value : -1.0;
    if (!fraction)
    {
        // -2 means the "Preparing" sentence was given, -1 that nothing was shown yet. Were they
        // the same, the first "Preparing" would be swallowed.
        if (fetchPercentShown == -2)
            return std::nullopt;
        fetchPercentShown = -2;
        return juce::String (video ? "Preparing the video." : "Preparing the audio.");
    }
    // The small addition makes up for binary rounding: 0.29 * 100.0 is just under 29 and would be
    // cut to 28.
    const int percent = juce::jlimit (0, 100, (int)(value * 100.0 + 0.0001));
    if (percent == fetchPercentShown)
        return std::nullopt;
    fetchPercentShown = percent;
    return (video ? "Downloading the video, " : "Fetching audio, ") + juce::String (percent) + "%.";
}

bool LinkFetchState::noteFinished (const juce::String& link, int generationAtStart)
{
    // Must come before the count is touched. noteCancelled has set it to zero, so lowering it for
    // an old fetch would take away one started since.
    if (toolCancelGeneration.load() != generationAtStart)
        return false;
    if (pendingFetchCount > 0)
        --pendingFetchCount;
    fetchProgress = -1.0;
    fetchPercentShown = -1;
    // A newer fetch may have put its own link here, and that one stays.
    if (activeFetchLink == link)
        activeFetchLink.clear();
    return true;
}

void LinkFetchState::noteCancelled()
{
    activeFetchLink.clear();
    pendingFetchCount = 0;
    fetchProgress = -1.0;
    fetchPercentShown = -1;
}

juce::String newFetchRowId()
{
    return "fetch-" + juce::Uuid().toString();
}

juce::File fetchDestination (bool portable, const juce::File& exeFolder, const juce::File& exportFolder)
{
    if (!portable)
        return exportFolder;
    const auto downloads = exeFolder.getChildFile ("Downloads");
    downloads.createDirectory();
    return downloads;
}

page::CaptureInfo captureInfoForFetch (const juce::String& rowId, const juce::String& link, const FetchResult& result,
                                       const juce::String& pageDescription)
{
    page::CaptureInfo info;
    info.id = rowId;
    info.name = result.title;
    info.pageUrl = link;
    info.pageTitle = "Fetch";
    info.format = "file";
    // The fetcher's description wins; the page's is used only when there is none.
    info.description = result.description.isNotEmpty() ? result.description : pageDescription.trim();
    info.ended = true;
    info.expectedCount = 1;
    info.chunks[0] = result.data;
    info.heldBytes = (juce::int64)result.data.getSize();
    return info;
}

juce::String fetchFailureSentence (bool video, const FetchResult& result)
{
    if (result.error.isNotEmpty())
        return result.error;
    return video ? "Could not download the video from that link" : "Could not fetch audio from that link";
}

juce::String failedFetchRowName (const juce::String& link)
{
    const juce::URL url (link);
    auto path = url.getSubPath (false).upToFirstOccurrenceOf ("?", false, false).trimCharactersAtEnd ("/");
    // Escapes are undone after the split, so "a%2Fb.wav" stays one part and becomes "a/b.wav".
    // With the end slashes trimmed, "/x/gone.wav/" still gives "gone.wav".
    auto name = juce::URL::removeEscapeChars (path.fromLastOccurrenceOf ("/", false, false)).trim();
    if (name.isEmpty())
        name = url.getDomain();
    return name.isNotEmpty() ? name.substring (0, 120) : juce::String ("fetch");
}

juce::String videoSavedSentence (const juce::File& video)
{
    return "Saved the video into " + video.getParentDirectory().getFileName() + ": " + video.getFileName();
}
} // namespace fetch
