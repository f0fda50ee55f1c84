/*
 * Tells whether earlier runs ended without removing their marker file. A marker carries its
 * process id in its name and the process start time in its text, and it is stale when that same
 * process no longer runs. The writer and the reader share one label for the start time line.
 */
#include "app/run-markers.h"

#include "app/atomic-file.h"

#include "platform/process-info.h"
#include "platform/untrusted-input.h"

namespace
{
const juce::String startTicksLabel ("process-start ");

std::uint64_t recordedStartTicks (const juce::File& marker)
{
    juce::StringArray lines;
    lines.addLines (textOfFile (marker));
    // The first line with the label wins, so the text passed to writeRunMarker must not hold a
    // line that begins with it.
    for (const auto& line : lines)
        if (line.startsWith (startTicksLabel))
            return static_cast<std::uint64_t> (line.substring (startTicksLabel.length()).getLargeIntValue());
    return 0;
}
} // namespace

juce::String runMarkerName (int processId)
{
    return "running-" + juce::String (processId) + ".txt";
}

int runMarkerProcessId (const juce::File& marker)
{
    const auto name = marker.getFileNameWithoutExtension();
    if (!name.contains ("running-"))
        return 0;

    // "running-4321.txt" gives 4321. The digits end at the first other character, so
    // "running-12a.txt" gives 12, and text before "running-" is passed over.
    const auto digits =
        name.fromFirstOccurrenceOf ("running-", false, false).initialSectionContainingOnly ("0123456789");
    // Nine digits at most keep the id within an int; 0 stands for no usable id.
    if (digits.isEmpty() || digits.length() > 9)
        return 0;
    return digits.getIntValue();
}

bool isStaleRunMarker (const juce::File& marker)
{
    // A marker without a usable id cannot belong to a live process, so "running-abc.txt" is stale
    // and is removed with the rest.
    const int pid = runMarkerProcessId (marker);
    if (pid < 1)
        return true;
    return !platform::isSameProcessRunning (pid, recordedStartTicks (marker));
}

bool removeStaleRunMarkers (const juce::File& logsFolder)
{
    bool found = false;
    for (const auto& marker : logsFolder.findChildFiles (juce::File::findFiles, false, "running-*.txt"))
    {
        if (isStaleRunMarker (marker))
        {
            // Set before the deletion and whatever its result: the answer is that a stale marker
            // was there, not that it is gone.
            found = true;
            marker.deleteFile();
        }
    }
    return found;
}

bool writeRunMarker (const juce::File& marker, const juce::String& startedText)
{
    // The ticks are this process's own, so the marker's name should carry this process's id too;
    // otherwise the later check compares them with another process.
    const auto ticks = platform::processStartTime (platform::currentProcessId());
    return replaceFileAtomically (marker, startedText + "\n" + startTicksLabel + juce::String ((juce::int64)ticks),
                                  ownerOnlyFileMode, false);
}
