#pragma once

#include "clips/clip-record.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>
#include <set>
#include <unordered_map>

// clip-list.json and the session WAVs: one JSON object per clip, keys in a fixed order,
// replaced in one rename so that a reader always finds a whole list. A whole
// "clip-list.json.tmp" that an earlier write left behind is read when the list is missing.

juce::var clipToVar (const ClipRecord& clip);
// The root object ("version" 2, then "clips") in the multi-line layout with CRLF line ends.
juce::String clipListText (const juce::Array<juce::var>& clipObjects);
// Reads every stored field but the audio, the saved file and the state, clamping to ranges.
void readClipFields (const juce::DynamicObject& object, ClipRecord& clip);
// Crop, length and kind from the stored crop keys, once the audio is known.
void readClipCrop (const juce::DynamicObject& object, ClipRecord& clip);
// Tempo and key, once the audio and the edited flags are known: a full reading comes back as
// stored, and so does a value the user typed; the rest gets the quick reading at once. True
// when the clip still wants its full reading.
bool readClipAnalysis (const juce::DynamicObject& object, ClipRecord& clip,
                       const std::function<void (ClipRecord&)>& quickRead,
                       const std::function<void (ClipRecord&)>& rebuildInfoRows);

// The session file name without extension: the id made file-safe, "-" and its hash in hex.
juce::String sessionClipName (const ClipRecord& clip);
// True for a plain file name that stays inside its folder (no separator, no "..").
bool isBareSessionName (const juce::String& name);

// Reads a sound file into the clip's audio, rate and channels; false leaves the clip as it was.
// With a sound folder, the samples then move into a file of their own there (fileBackedCopy),
// and stay on the heap only when that cannot be made.
bool readClipAudio (ClipRecord& clip, const juce::File& file, juce::AudioFormatManager& formats,
                    const juce::File& soundFolder = {});

class ClipListFile
{
public:
    explicit ClipListFile (const juce::File& libraryFolder);

    juce::File listFile() const;
    juce::File tempListFile() const;
    // The "session-clips" folder, created when missing.
    juce::File sessionFolder() const;
    // A save that writes more session WAVs than this syncs the disk once for all of them.
    static constexpr int manySoundsAtOnce = 8;
    // The most clips the list reads back (a work file's included), and the most bytes its file
    // may have to be read at all.
    static constexpr int maxClips = 32768;
    static constexpr juce::int64 maxListBytes = (juce::int64)256 << 20;
    // 32768 as "32,768".
    static juce::String countText (int count);

    // What one save stored.
    struct SaveReport
    {
        juce::String error;               // the first failure; empty when everything was stored
        bool listWritten = false;         // clip-list.json now lists storedIds
        std::set<juce::String> storedIds; // clips the list holds with their current sound
        // Sounds whose samples this save moved from the heap into their file: the buffer the clip
        // had, and the one that now holds the same samples.
        std::vector<std::pair<SharedAudioBuffer, SharedAudioBuffer>> movedSounds;
        // Session WAVs a changed sound left for a fresh file, still on the disk because the list
        // was not stored (or they could not be deleted): they go once a stored list names none.
        std::vector<juce::File> replacedFiles;
        // The stored list had been written by another copy of the program since this one last
        // read or wrote it, and held clips this list lacks or holds otherwise: it was kept aside
        // as this file (none when it could not be), and notice says so.
        juce::File keptOthers;
        juce::String notice;
    };

    // Writes the missing or stale session WAVs, then the list. False when a WAV or the list
    // could not be written. A changed sound goes to a fresh session WAV, never over the one the
    // stored list names, which is deleted once the new list is stored: a kill at any moment
    // leaves each clip as it was or as it is. A clip whose WAV failed keeps its stored entry.
    // A stored clip whose samples are on the heap gets them in a file of their own (with
    // moveSamples; a copy as long as the WAV), and the pages every other stored clip's readers
    // touched are given back: the clips' sound takes disk, and memory only while it is read.
    // Clips past maxClips are not stored, and a list text past maxListBytes is not written (the
    // stored one stays): the list never holds more than a start reads back.
    bool save (std::vector<ClipRecord>& clips, SaveReport* report = nullptr, bool moveSamples = true);

    struct Loaded
    {
        std::vector<ClipRecord> clips;
        bool needsSave = false;      // the caller saves at once (missing file, legacy form, restored clips)
        juce::StringArray unreadIds; // clips with only the quick reading: the full one is the caller's
        // A stored list the reader could not take whole (unreadable, too large, too many clips) is
        // moved aside to this file, never written over; notice says so, for the status line.
        juce::File keptAside;
        juce::String notice;
        int textsCut = 0; // clips whose texts were longer than a clip keeps (clip-text-limits.h)
    };
    Loaded load();
    // The clips a list kept aside (keepAside, keepOthersList) still gives, read as a start reads
    // the list: clip by clip, each with its session WAV or its listed sound; the file stays as it
    // is. None for a file that is gone, larger than maxListBytes or not a list at all.
    std::vector<ClipRecord> readKept (const juce::File& kept);

    // The ids of the clips the stored list holds with their sound (a session WAV or the saved
    // file is there), as a load would bring them back; none for a missing or unreadable list.
    // readWhole: false when a stored list is there that does not read whole.
    juce::StringArray storedIds (bool* readWhole = nullptr) const;

    // Deletes the clip's own session WAV, and only one inside the session folder.
    bool deleteSessionFile (const ClipRecord& clip) const;
    bool deleteSessionFile (const juce::File& file) const;

    // The folders a stored "savedFile" is kept in (saved-file-rule.h); the program's own when not set.
    void setSavedFileFolders (const juce::Array<juce::File>& folders) { savedFolders = folders; }

    // The quick tempo and key reading of a clip that has no full one, and the rebuild of the
    // info rows of one that has; the clip subsystem's own by default, nothing when emptied.
    std::function<void (ClipRecord&)> analyzeClip;
    std::function<void (ClipRecord&)> rebuildInfoRows;

private:
    // How far a list that did not read whole was read: clip by clip, with the clips that did not.
    struct PartRead
    {
        bool byClips = false;
        juce::StringArray unreadable;    // "clip 3 ("Kick")"
        juce::StringArray unreadMembers; // the keys of members outside the clips that did not read
        bool endedEarly = false;         // the text ends inside the list of clips
    };
    juce::var readRoot (PartRead* part = nullptr) const;
    // What a list read clip by clip lost, and what follows where it was kept: how many of its
    // clips were read (root), and for a list cut short that the clips after them are lost.
    static std::pair<juce::String, juce::String> partReadText (const PartRead& part, const juce::var& root);
    // Moves the file beside the list as "clip-list-kept-<date-time>.json"; none when it could not.
    juce::File keepAside (const juce::File& file) const;
    // Before this list replaces one another copy stored: that one is copied aside when it holds
    // a clip this list lacks or holds otherwise (report's keptOthers and notice).
    void keepOthersList (const juce::Array<juce::var>& objects, SaveReport& report) const;
    static juce::String keptAsideText (const juce::String& why, const juce::File& aside, const juce::String& after);
    // The session WAV an entry names, inside the session folder; none for an unsafe name.
    static juce::File sessionCandidate (const juce::DynamicObject& entry, const juce::File& sessionFolder);
    void loadLegacy (const juce::var& root, Loaded& loaded);
    void loadCurrent (const juce::var& root, Loaded& loaded);

    // The session file's sound into the clip, read once per load for all the clips that name it.
    bool readSessionAudio (ClipRecord& clip, const juce::File& file, const juce::File& soundFolder);
    struct SessionSound
    {
        SharedAudioBuffer audio;
        double rate = 0.0;
    };
    std::unordered_map<juce::String, SessionSound> sessionSounds;

    juce::Array<juce::File> foldersForSavedFiles() const;

    juce::File library;
    juce::AudioFormatManager formats;
    std::optional<juce::Array<juce::File>> savedFolders;
};
