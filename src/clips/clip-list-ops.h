#pragma once

#include "clips/clip-record.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

// List operations that need no component: the main component frames them with undo,
// saving and the status line.

// The clip with this id, or null (also for an empty id).
ClipRecord* findClipById (std::vector<ClipRecord>& clips, const juce::String& id);

// The clip of each id in ids order (the first clip of an id; null where none has it), found in
// one pass over the list.
std::vector<ClipRecord*> findClipsById (std::vector<ClipRecord>& clips, const juce::StringArray& ids);

// Inserts at a position clamped to 0..size; the current row follows its clip.
void insertClip (std::vector<ClipRecord>& clips, int position, ClipRecord clip, int& currentRow);

// "Kick" -> "Kick 2", "Take 7" -> "Take 8", the first name no clip of the list has.
juce::String duplicateClipName (const std::vector<ClipRecord>& clips, const juce::String& name);
// The names of many copies at once: each the one duplicateClipName gives against the list and the
// copies named before it, found without trying again a number found taken.
class DuplicateNamer
{
public:
    explicit DuplicateNamer (const std::vector<ClipRecord>& clips);
    juce::String take (const juce::String& name);

private:
    std::unordered_set<juce::String> taken;
    std::unordered_map<juce::String, juce::int64> resumeAt; // by base and first number
};
// A copy with a "copy-" id and no saved file that shares the source's sound and session WAV.
ClipRecord makeClipDuplicate (const ClipRecord& source, const juce::String& newName);

// The trimmed name in lower case, the letters and digits of any script kept, other runs as "_";
// at most 80 characters and 200 bytes of UTF-8; "clip" when empty.
juce::String safeFileStem (const juce::String& name);
// 48000 -> "48kHz", 44100 -> "44.1kHz"; empty for rates not above 0.
juce::String rateTag (double sampleRate);
// Renames the saved file after the clip's name; the extension comes from the file name only.
// A file that is a link, has no sound file's extension or lies outside the save folders (by its
// real path, keptSavedFile) stays as it is (true).
bool renameSavedFile (ClipRecord& clip, juce::String& error);
bool renameSavedFile (ClipRecord& clip, juce::String& error, const juce::Array<juce::File>& saveFolders);

// Bakes the crop range into new audio (crop only, no Edit or devices); false when nothing to do.
bool cropClipToRange (ClipRecord& clip);

// Export formats by index: 0 WAV, 1 AIFF, 2 FLAC, 3 Ogg, 4 MP3, 5 Opus.
juce::String exportExtension (int formatIndex);
// Writes the job's audio to the file in the job's format and bit depth.
SaveTarget writeClipExport (const ClipJob& job, const juce::File& file);
