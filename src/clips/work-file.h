#pragma once

#include "clips/clip-record.h"

#include <functional>
#include <set>

// The work file (".jx"): a stored ZIP holding "project.json" first, then "audio/" + one
// entry per clip, copied byte for byte from the clips' session WAVs.

// One audio entry to write: the session WAV and its archive path "audio/" + entry name.
struct WorkFileEntry
{
    juce::File source;
    juce::String path;
};

// What a save takes to the disk pool: the document and the audio entries in list order.
struct WorkProject
{
    juce::var root; // {"format": "tundrel-work", "version": 1, "clips": [...]}
    std::vector<WorkFileEntry> entries;
    int clipsWithAudio = 0;
    int leftOut = 0;   // clips with audio whose session WAV is missing
    int pastLimit = 0; // clips with audio past the most a work file holds (ClipListFile::maxClips)
};

// Reads the clip list, touches no file but to ask whether WAVs exist. It holds at most as many
// clips as a work file's reader reads back (ClipListFile::maxClips); the rest are counted apart.
WorkProject buildWorkProject (const std::vector<ClipRecord>& clips);

// The document text: JSON in the multi-line layout with CRLF line ends, 15 decimals at most.
juce::String workProjectText (const juce::var& root);

// Entry names as stored by other tools: backslashes become slashes, leading slashes go.
juce::String normaliseEntryName (const juce::String& name);
// A plain file name that stays in its folder: not empty, not "." or "..", no separator,
// no "..", no drive colon and no control character.
bool isBareEntryName (const juce::String& name);
// The last path component of a stored "audio" text (either separator); empty when none.
juce::String audioNameFromPath (const juce::String& path);

// How a clip object becomes a ClipRecord. Runs on the reading thread.
struct WorkClipReading
{
    // A "savedFile" is kept only when it is an existing file inside one of these folders
    // (saved-file-rule.h), the clip list's rule.
    juce::Array<juce::File> savedFileFolders;
    WorkClipReading(); // the clip subsystem's own quick reading and info rows

    // The quick tempo and key reading and the info rows; left empty they do nothing.
    std::function<void (ClipRecord&)> analyzeClip;
    std::function<void (ClipRecord&)> rebuildInfoRows;
};

// Builds one clip from its object and decoded audio; adds the final id to takenIds. Its texts are
// held to a clip's limits (clip-text-limits.h); textsCut, when given, says whether one was cut.
ClipRecord readWorkClip (const juce::DynamicObject& object, SharedAudioBuffer audio, double sampleRate,
                         std::set<juce::String>& takenIds, const WorkClipReading& reading, bool* textsCut = nullptr);
