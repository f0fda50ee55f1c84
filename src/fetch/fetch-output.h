#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// Reading what the media fetcher prints. Everything here is text from outside
// the program; nothing touches a file.
namespace fetch
{
// "3.00MiB" → 3145728; -1 for no number, a value of 0 or less, or an unknown unit.
double parseByteSize (const juce::String& text);

// A "[download]  42.0% of ~3.00MiB ..." line: the percentage 0..100, else -1.
// totalBytes gets the size after "of" (-1 when there is none).
double parseProgressLine (const juce::String& line, double& totalBytes);

// Turns the fetcher's lines into one fraction over every stream it downloads
// (a video fetch may download a picture stream, then a sound stream). Reports
// -1 once for a later step whose amount the fetcher does not tell.
class FetchProgressTracker
{
public:
    explicit FetchProgressTracker (std::function<void (double)> onProgress);

    void addLine (const juce::String& line);
    // A value above 1 counts as 1; a negative one is reported as -1, once after a fraction.
    void report (double value);

    double overall() const;
    double lastReported() const noexcept { return last; }

private:
    struct Entry
    {
        double size = -1.0;
        double fraction = 0.0;
    };
    std::vector<Entry> entries;
    double last = -2.0;
    std::function<void (double)> onProgress;
};

// What the "--print" lines and the plain path lines of one run said.
struct FetchOutputFields
{
    juce::String title;
    juce::String description;
    juce::StringArray pathLines; // in order; the caller decides which one names a file of its own
};
FetchOutputFields readFetchOutput (const juce::String& output);

// The last line that is neither empty nor a "[step]" line, at most 180 characters.
juce::String lastOutputLine (const juce::String& output);

// What the fetcher's error lines say went wrong, as the end of a sentence for the user ("the
// server refused the connection"), from its own words or from the fetch proxy's answer; empty
// when they name nothing this knows.
juce::String fetchFailureReason (const juce::String& output);
// The fetcher's first error line without its "ERROR: [extractor]" start and its plea to report
// the issue, at most 180 characters; empty when it printed none.
juce::String fetchErrorLine (const juce::String& output);

// "ExtractAudio:-t " + the length: the limit when it is above 0 and at most 1800 s, else 1800.
juce::String audioLengthArgument (double lengthLimitSeconds);

// The fetcher's arguments after its own path, the link last; no configuration file is read.
// Held, it runs behind the proxy its environment names: only formats the proxy can carry are
// chosen (heldFormatSelector) and its own downloader fetches every segment.
juce::StringArray fetchToolArguments (const juce::File& ffmpegFolder, bool video, const juce::String& container,
                                      double lengthLimitSeconds, const juce::File& workFolder, const juce::String& link,
                                      bool held = false);
} // namespace fetch
