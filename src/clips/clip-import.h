#pragma once

#include "clips/clip-record.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <vector>

// Sound files into the clip list: one ready clip per readable file, appended at the end.
// The plan and the finish run on the message thread; the decoding between them may run on
// a pool thread (it touches no clip of the list).

// "import-" and the path's 64-bit text hash in lower-case hex, so a file is known again.
juce::String importClipId (const juce::File& file);

// The Quality text: "WAV 24-bit 48kHz", "MP3 192k 44.1kHz".
juce::String formatQualityName (const juce::String& formatName, juce::int64 fileBytes, double seconds, double rate,
                                int bitsPerSample, bool isFloat, const juce::String& fileName);

// The longest sound an import takes, by the length its header declares.
constexpr double maxImportSeconds = 3600.0;

// The clip made from one file; false when no decoder reads it, or when its header declares
// more than an hour (refused before anything is allocated).
bool makeImportedClip (const juce::File& file, juce::AudioFormatManager& formats, ClipRecord& clip);

struct ImportOutcome
{
    int imported = 0, duplicates = 0, unreadable = 0;
    int rowToShow = -1; // the first duplicate's or new clip's row
    juce::String status;
};

// One chosen file as the plan on the message thread found it.
struct ImportEntry
{
    enum class Kind
    {
        unreadable, // no path, or a folder
        duplicate,  // a clip of that path is in the list already
        decode
    };
    juce::File file;
    juce::String id;
    Kind kind = Kind::unreadable;
};
std::vector<ImportEntry> planSoundImport (const std::vector<ClipRecord>& clips, const juce::StringArray& paths);

// Appends the decoded clips in the order of the plan (decoded holds one slot per entry, set
// for every file that was read) and sums up. A clip whose id arrived meanwhile counts as a
// duplicate.
ImportOutcome finishSoundImport (std::vector<ClipRecord>& clips, const std::vector<ImportEntry>& entries,
                                 std::vector<std::optional<ClipRecord>>& decoded);

// All three steps on the calling thread.
ImportOutcome importSoundFiles (std::vector<ClipRecord>& clips, const juce::StringArray& paths,
                                juce::AudioFormatManager& formats);
