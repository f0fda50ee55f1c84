#pragma once

#include "app/shared-audio.h"
#include "app/sound-budget.h"
#include "app/sound-file-read.h"
#include "clips/clip-record.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

// Sound files into the clip list: one ready clip per readable file, appended at the end.
// The plan and the finish run on the message thread; the decoding between them may run on
// a pool thread (it touches no clip of the list).

// "import-" and the path's 64-bit text hash in lower-case hex, so a file is known again.
juce::String importClipId (const juce::File& file);

// The Quality text: "WAV 24-bit 48kHz", "MP3 192k 44.1kHz". A lossy sound's bit rate is
// knownBitRate (bits per second) when that is above 0, else the file's bytes over its length.
juce::String formatQualityName (const juce::String& formatName, juce::int64 fileBytes, double seconds, double rate,
                                int bitsPerSample, bool isFloat, const juce::String& fileName,
                                double knownBitRate = 0.0);

// What a converted file's sound is called in its Quality text, from ffmpeg's name of its
// container ("mov", "w64", "ogg") and codec ("aac", "pcm_f32le", "opus"): the lossy codec
// ("AAC", "Opus", ...), else the container as its user knows it ("MOV", "M4A", "Wave64", ...).
juce::String convertedFormatName (const juce::String& container, const juce::String& codec, const juce::File& file);

struct ImportOptions
{
    // What this computer leaves for one more sound, and what the clips hold already. The
    // default knows no machine: only the one-sound ceiling applies.
    SoundBudget budget{0, std::numeric_limits<juce::int64>::max()};
    juce::int64 heldBytes = 0;
    // For a file no reader of the program takes; without one such files are refused.
    SoundConverter convert;
    // Where each decoded sound goes, into a file of its own a block at a time; on the heap when
    // unset or when no file can be made there.
    juce::File soundFolder;
};

// The clip made from one file. False when it cannot be read, with the reason, a clause for the
// status line ("the file is empty", "it holds no sound", ...), in remark: its length and budget
// are judged from its header (cut to the bytes it holds) before anything is allocated. A file
// read as what its bytes hold rather than as its name says is true with a remark that says so.
bool makeImportedClip (const juce::File& file, juce::AudioFormatManager& formats, ClipRecord& clip,
                       const ImportOptions& options = {}, juce::String* remark = nullptr);

struct ImportOutcome
{
    int imported = 0, duplicates = 0, unreadable = 0;
    int rowToShow = -1; // the first duplicate's or new clip's row
    juce::String status;
    // The status names files that could not be read or came in otherwise than whole (cut short,
    // damaged, read as another kind): a word to be seen even while the status line is hidden.
    bool remarked = false;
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
    juce::String name;    // the file's name, or the path as given when it names no file
    juce::String refusal; // why an unreadable entry is
};
std::vector<ImportEntry> planSoundImport (const std::vector<ClipRecord>& clips, const juce::StringArray& paths);

// What decoding one planned file gave: its clip, or why not, and makeImportedClip's remark.
struct DecodedImport
{
    std::optional<ClipRecord> clip;
    juce::String remark;
};

// Appends the decoded clips in the order of the plan (decoded holds one slot per entry, its
// clip set for every file that was read) and sums up; the status names each file that could
// not be read, with why, and each read otherwise than its name says. A clip whose id arrived
// meanwhile counts as a duplicate.
ImportOutcome finishSoundImport (std::vector<ClipRecord>& clips, const std::vector<ImportEntry>& entries,
                                 std::vector<DecodedImport>& decoded);

// Decodes the planned files in order, options.heldBytes growing by each sound read. Before each
// file keepGoing (when set) is asked, and false leaves the rest undecoded; afterEach (when set)
// follows each file decoded or refused.
std::vector<DecodedImport> decodeSoundImport (const std::vector<ImportEntry>& entries,
                                              juce::AudioFormatManager& formats, ImportOptions options,
                                              const std::function<bool()>& keepGoing = {},
                                              const std::function<void()>& afterEach = {});

// All three steps on the calling thread.
ImportOutcome importSoundFiles (std::vector<ClipRecord>& clips, const juce::StringArray& paths,
                                juce::AudioFormatManager& formats, const ImportOptions& options = {});
