#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace fetch
{
using StatusCallback = std::function<void (const juce::String&)>;

// Where the media fetcher and converter come from. Debian's packages on the
// search path are used when present; otherwise they are downloaded once into the
// tools folder, and kept only when the file matches the SHA-256 this build fixes.
struct FetchToolSources
{
    juce::String ytDlpUrl;
    // "sha256:" + 64 hex digits: the one file that may be kept and run. A tool without one
    // (or with anything else) is never downloaded.
    juce::String ytDlpDigest;
    // A ZIP archive holding an "ffmpeg" executable; none is built in.
    juce::String ffmpegArchiveUrl;
    juce::String ffmpegArchiveDigest;
    bool useSystemTools = true;
    juce::File toolsFolder; // empty: "fetch" in the library folder
};

// The sources this build was made with (the pinned yt-dlp release, TUNDREL_FETCH_TOOL_VERSION and
// TUNDREL_FETCH_TOOL_SHA256, and TUNDREL_CONVERTER_ARCHIVE_URL and TUNDREL_CONVERTER_ARCHIVE_SHA256).
// Their digests are the only ones a download is checked against, wherever it came from.
FetchToolSources defaultFetchToolSources();
// The sources every later tool run uses; the main window sets them from the settings.
void setFetchToolSources (const FetchToolSources& sources);
FetchToolSources getFetchToolSources();

// The tools folder, created (private to the user) when missing.
juce::File fetchToolsFolder();
// The fetcher and converter that runs use: Debian's when present, else the
// tools folder's own (which may not exist yet).
juce::File ytDlpPath();
juce::File ffmpegPath();

// What a run says when there is no converter on the search path and no address to download one.
extern const char* const converterMissing;

// Background thread: empty when both tools are ready, else the sentence to show.
// A first-use download is made by one caller at a time; the others wait for it.
juce::String ensureFetchTools (const StatusCallback& status);

// Downloads url to target (mode 0755), checked against digest ("sha256:" + 64 hex digits) before
// it takes the target's name. False with the sentence in error; the target is then left as it
// was, and nothing else is stored.
bool downloadToolFile (const juce::String& url, const juce::File& target, juce::String& error,
                       const juce::String& digest);

// Writes the first entry of a ZIP archive named "ffmpeg" (in any folder of it)
// to the tools folder's "ffmpeg". Entries whose path would lead outside the
// folder are refused. False when none was written.
bool unpackConverter (const juce::File& archive, const juce::File& toolsFolder);
} // namespace fetch
