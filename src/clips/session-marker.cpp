/*
 * Tells a start whether an earlier run ended without cleaning up, by keeping one small marker per
 * process in a shared folder. open() sorts the markers it finds into stale and live, deletes the
 * stale ones and then writes its own. close() deletes that one again, so a marker that outlives
 * its process is the sign of an unclean end. chooseRestore takes the result of open() and picks
 * the autosave to offer.
 */
#include "clips/session-marker.h"

#include "app/atomic-file.h"
#include "clips/work-file-open.h"

#include "platform/process-info.h"
#include "platform/untrusted-input.h"

namespace
{
const juce::String sharedName (".session-open");
const juce::String startLabel ("process-start ");

// The text is a signed 64-bit number, as open() writes it, so the cast back restores the same
// bits. A marker without the line gives 0.
std::uint64_t recordedStart (const juce::File& marker)
{
    juce::StringArray lines;
    lines.addLines (textOfFile (marker));
    for (const auto& line : lines)
        if (line.startsWith (startLabel))
            return (std::uint64_t)line.substring (startLabel.length()).getLargeIntValue();
    return 0;
}

void removeMarker (const juce::File& marker)
{
    // A folder needs its own branch, since existsAsFile is false for it.
    if (marker.isDirectory())
        marker.deleteRecursively();
    else if (marker.existsAsFile())
        marker.deleteFile();
}
} // namespace

SessionMarker::SessionMarker (const juce::File& dataFolder, int processId)
    : folder (dataFolder), pid (processId > 0 ? processId : platform::currentProcessId())
{
}

juce::String SessionMarker::markerName (int processId)
{
    return sharedName + "-" + juce::String (processId);
}

int SessionMarker::markerProcessId (const juce::String& fileName)
{
    if (!fileName.startsWith (sharedName + "-"))
        return 0;
    const auto digits = fileName.substring (sharedName.length() + 1);
    // Nine digits at most keep the value inside an int. "-123" gives 123, while "-12.tmp" gives 0
    // and open() leaves such a file alone.
    if (digits.isEmpty() || digits.length() > 9 || !digits.containsOnly ("0123456789"))
        return 0;
    return digits.getIntValue();
}

juce::File SessionMarker::getFile() const
{
    return folder.getChildFile (markerName (pid));
}

bool SessionMarker::isStale (const juce::File& marker) const
{
    const int owner = markerProcessId (marker.getFileName());
    if (owner < 1)
        return true;
    // A folder holds no start time, so the id alone decides.
    if (marker.isDirectory())
        return !platform::processExists (owner);
    // The start time goes along with the id because a system hands out old ids again.
    return !platform::isSameProcessRunning (owner, recordedStart (marker));
}

SessionStart SessionMarker::open()
{
    SessionStart start;
    const auto own = getFile();

    juce::Array<juce::File> markers;
    // The search pattern below needs a dash after the name, so the shared marker is looked up
    // separately.
    if (folder.getChildFile (sharedName).exists())
        markers.add (folder.getChildFile (sharedName));
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, sharedName + "-*"))
        if (markerProcessId (child.getFileName()) > 0)
            markers.add (child);

    for (const auto& marker : markers)
    {
        if (marker == own)
        {
            // Our own id on a marker we did not write: a run that reused this pid is gone.
            start.leftBehind = true;
            removeMarker (marker);
        }
        else if (isStale (marker))
        {
            start.leftBehind = true;
            removeMarker (marker);
        }
        else
            start.otherInstanceRunning = true;
    }

    folder.createDirectory();
    // Written after the loop, or this run would find its own fresh marker and report it as left
    // behind. The label must stay the one recordedStart looks for.
    const auto ticks = platform::processStartTime (pid);
    replaceFileAtomically (own, "open\n" + startLabel + juce::String ((juce::int64)ticks) + "\n", 0600, false);
    return start;
}

bool SessionMarker::othersRunning() const
{
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, sharedName + "-*"))
        if (markerProcessId (child.getFileName()) > 0 && child != getFile() && !isStale (child))
            return true;
    return false;
}

void SessionMarker::close() const
{
    removeMarker (getFile());
}

RestoreChoice chooseRestore (const SessionStart& start, const juce::File& autosaveTarget, const juce::File& dataFolder,
                             const juce::File& libraryFolder, const juce::StringArray& listIds)
{
    RestoreChoice choice;
    if (!start.leftBehind)
        return choice;

    choice.candidate = autosaveTarget;
    if (choice.candidate == juce::File() || !choice.candidate.existsAsFile())
        choice.candidate = dataFolder.getChildFile ("Autosave.jx");
    if (!choice.candidate.existsAsFile())
        choice.candidate = libraryFolder.getChildFile ("Autosave.jx");

    // The candidate stays filled in here, so a caller has to go by offer, not by the candidate.
    if (start.otherInstanceRunning || !choice.candidate.existsAsFile())
        return choice;
    // One missing id is enough: with a and b in the list, a work file holding a and c is offered
    // for c.
    for (const auto& id : workFileClipIds (choice.candidate))
        if (!listIds.contains (id))
            choice.offer = true;
    return choice;
}
