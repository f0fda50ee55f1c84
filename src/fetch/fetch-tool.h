#pragma once

#include "fetch/fetch-tools.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace fetch
{
// What one link fetch brought: the sound file's bytes, or a video saved into the
// destination folder, with the fetcher's title and description; or the sentence to show.
struct FetchResult
{
    juce::String title;
    juce::String description;
    juce::MemoryBlock data;
    juce::String error;
    juce::File videoFile;
};

using ProgressCallback = std::function<void (double)>;

// Where a fetch may connect. publicWebOnly runs the fetcher through a checking proxy of
// our own: no connection it or the converter makes reaches this machine or a private
// network, whatever the link redirects to or its name resolves to.
enum class FetchReach
{
    anywhere,     // the user asked for an address of this machine or a private network
    publicWebOnly // everything else, and every link a page asked for
};

// anywhere only for a link the user (or a page of this machine) asked for whose own host
// is this machine or a private network; publicWebOnly for the rest.
FetchReach reachForLink (const juce::String& link, bool askedByForeignPage);

// Background thread: fetches link (http:// or https:// only) with the media
// fetcher into a private work folder of its own, removed afterwards. A sound
// fetch is cut at lengthLimitSeconds (at most 30 minutes); a video fetch is
// converted to container ("mp4", "webm", "mkv", "mov"; empty keeps the link's
// own) and copied into destination under a name not yet taken. Only a file inside
// the run's work folder counts as what was downloaded.
FetchResult runFetchTool (const juce::String& link, FetchReach reach, double lengthLimitSeconds, bool video,
                          const juce::String& container, const juce::File& destination, const StatusCallback& status,
                          const ProgressCallback& progress);

// Converts a downloaded video to container inside workFolder: a stream copy
// first, a re-encode only when that fails and the runs were not cancelled.
// The converted file's full path, or empty text.
juce::String convertVideo (const juce::File& video, const juce::String& container, const juce::File& workFolder,
                           juce::String& output);

// The name a video is saved under in folder: the title made a legal file name
// ("video" when nothing is left) and " 2", " 3" ... while a file of that name exists.
juce::File uniqueVideoTarget (const juce::File& folder, const juce::String& title, const juce::String& extension);
} // namespace fetch
