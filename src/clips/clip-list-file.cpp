#include "clips/clip-list-file.h"
#include "clips/clip-list-versions.h"

#include "analysis/sound-file-writers.h"
#include "app/atomic-file.h"
#include "app/audio-formats.h"
#include "app/json-fields.h"
#include "clips/clip-analysis.h"
#include "clips/clip-table-text.h"
#include "platform/untrusted-input.h"

#include <unordered_map>
#include <unordered_set>

#include <mutex>

#include <sys/stat.h>

using cliplist::clipListVersion;
using cliplist::ListVersion;
using cliplist::noteSeen;
using cliplist::versionOf;

namespace
{
const juce::String listName ("clip-list.json");

std::mutex versionsLock;
std::unordered_map<juce::String, ListVersion>& seenVersions()
{
    static std::unordered_map<juce::String, ListVersion> versions;
    return versions;
}

// True when the list there is one this process has neither read nor written, though it had
// read or written one before.
bool changedByAnother (const juce::File& list)
{
    const auto now = versionOf (list);
    if (now.size < 0)
        return false;
    const std::lock_guard<std::mutex> hold (versionsLock);
    const auto seen = seenVersions().find (list.getFullPathName());
    return seen != seenVersions().end() && !(seen->second == now);
}

// An entry as the list stores it, without where its sound lies.
juce::String entryText (const juce::var& entry)
{
    if (auto* o = entry.getDynamicObject())
    {
        juce::DynamicObject copy (*o);
        copy.removeProperty ("session");
        return juce::JSON::toString (juce::var (new juce::DynamicObject (copy)), true);
    }
    return {};
}
} // namespace

namespace cliplist
{
ListVersion versionOf (const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
        return {};
    return {(juce::int64)info.st_size, (juce::int64)info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec,
            (juce::uint64)info.st_ino};
}

void noteSeen (const juce::File& list, const ListVersion& version)
{
    const std::lock_guard<std::mutex> hold (versionsLock);
    seenVersions()[list.getFullPathName()] = version;
}
} // namespace cliplist

ClipListFile::ClipListFile (const juce::File& libraryFolder)
    : analyzeClip (readQuickTempoAndKey), rebuildInfoRows (clipInfoRows), library (libraryFolder)
{
    registerAudioFormats (formats);
}

juce::File ClipListFile::listFile() const
{
    return library.getChildFile (listName);
}

juce::File ClipListFile::tempListFile() const
{
    return library.getChildFile (listName + ".tmp");
}

bool ClipListFile::save (std::vector<ClipRecord>& clips, SaveReport* report, bool moveSamples)
{
    bool failed = false;
    juce::Array<juce::var> objects;
    SaveReport noted;

    // Clips that hold one sound (duplicates, clips of a work file that name one entry) share one
    // session WAV and one file-backed copy. A session WAV that other clips name is never written
    // over with another sound: a clip whose sound changed gets a file of its own.
    using Sound = const juce::AudioBuffer<float>*;
    std::unordered_map<juce::String, int> namedBy; // session file path -> clips that name it
    for (const auto& clip : clips)
        if (clip.sessionFile != juce::File())
            ++namedBy[clip.sessionFile.getFullPathName()];
    std::unordered_map<Sound, juce::File> heldIn;           // a sound -> the session WAV that holds it now
    std::unordered_map<juce::String, Sound> holding;        // a session WAV -> the sound this save put there
    std::unordered_map<Sound, SharedAudioBuffer> movedCopy; // a sound -> its file-backed copy made here
    const auto needsWrite = [] (const ClipRecord& clip)
    { return clip.sessionDirty || clip.sessionFile == juce::File() || !clip.sessionFile.existsAsFile(); };
    // A sound a clip holds stored already is where every clip of that sound goes (an edit undone
    // gives a clip back the sound its duplicate kept), wherever the clips stand in the list.
    for (const auto& clip : clips)
        if (clip.audio != nullptr && !needsWrite (clip))
        {
            heldIn.emplace (clip.audio.get(), clip.sessionFile);
            holding.emplace (clip.sessionFile.getFullPathName(), clip.audio.get());
        }

    // Files a changed sound left for a fresh one, and the files the list written here names.
    std::vector<juce::File> replaced;
    std::unordered_set<juce::String> listed;
    // The stored list's entries by id, read only when a changed sound could not be written.
    std::optional<std::unordered_map<juce::String, juce::var>> storedEntries;
    const auto storedEntryOf = [this, &storedEntries] (const juce::String& id) -> juce::var
    {
        if (!storedEntries.has_value())
        {
            storedEntries.emplace();
            const auto root = readRoot();
            if (auto* elements = root.getProperty (jsonfield::key ("clips"), {}).getArray();
                elements != nullptr &&
                checkedInt (root.getProperty (jsonfield::key ("version"), 0), 0) >= clipListVersion)
                for (const auto& element : *elements)
                    if (auto* o = element.getDynamicObject())
                        storedEntries->emplace (o->getProperty (jsonfield::key ("id")).toString(), element);
        }
        const auto found = storedEntries->find (id);
        if (found == storedEntries->end())
            return {};
        // Only an entry whose sound is still there.
        const auto* o = found->second.getDynamicObject();
        const auto session = sessionCandidate (*o, sessionFolder());
        return session != juce::File() && session.existsAsFile() ? found->second : juce::var();
    };

    // A save that writes many sounds at once (a work file opened, a list restored) puts them on
    // the disk with one sync before the list that names them, not a sync of each file and its
    // folder: twenty thousand of those take minutes.
    std::unordered_set<Sound> toWrite;
    for (const auto& clip : clips)
        if (clip.audio != nullptr && needsWrite (clip))
            toWrite.insert (clip.audio.get());
    const bool syncOnce = (int)toWrite.size() > manySoundsAtOnce;
    bool unsynced = false;
    // The list stores no more clips than a start reads back: the rest stay in memory, named as
    // not stored, and the stored list is never one the next start would have to cut.
    int pastBound = 0;

    for (auto& clip : clips)
    {
        if (clip.audio == nullptr || clip.audio->getNumSamples() == 0 || !(clip.sampleRate > 0.0))
            continue;
        if (objects.size() >= maxClips)
        {
            ++pastBound;
            continue;
        }
        const Sound sound = clip.audio.get();

        if (const auto held = heldIn.find (sound); held != heldIn.end() && needsWrite (clip))
        {
            clip.sessionFile = held->second;
            clip.sessionDirty = false;
        }
        else
        {
            if (clip.sessionFile == juce::File())
                clip.sessionFile = sessionFolder().getChildFile (sessionClipName (clip) + ".wav");
            const auto path = clip.sessionFile.getFullPathName();
            const auto claimed = holding.find (path);
            const bool othersName = namedBy[path] > 1 || (claimed != holding.end() && claimed->second != sound);
            // A changed sound never goes over a file that is there: the stored list names that
            // file with the clip as it was, and a kill before the new list is stored must find the
            // two together. It goes to a fresh file, and the old one only once the new list is
            // stored. Nor over a file that holds another clip's sound.
            const auto previous = clip.sessionFile;
            if (needsWrite (clip) && (othersName || (clip.sessionDirty && previous.existsAsFile())))
            {
                --namedBy[path];
                auto fresh = sessionFolder().getChildFile (sessionClipName (clip) + ".wav");
                for (int n = 2; fresh.exists() || namedBy.count (fresh.getFullPathName()) > 0; ++n)
                    fresh = sessionFolder().getChildFile (sessionClipName (clip) + "-" + juce::String (n) + ".wav");
                clip.sessionFile = fresh;
                ++namedBy[fresh.getFullPathName()];
                clip.sessionDirty = true;
                if (previous.existsAsFile())
                    replaced.push_back (previous);
            }

            if (needsWrite (clip))
            {
                juce::StringPairArray tags;
                if (clip.name.isNotEmpty())
                    tags.set ("title", clip.name);
                juce::String error;
                sessionFolder();
                if (writeWavFile (clip.sessionFile, *clip.audio, clip.sampleRate, 32, tags, error, ownerOnlyFileMode,
                                  !syncOnce))
                {
                    clip.sessionDirty = false;
                    unsynced = syncOnce;
                }
                else
                {
                    failed = true;
                    if (noted.error.isEmpty())
                        noted.error = error.isNotEmpty() ? error : "Could not write " + clip.sessionFile.getFileName();
                    // The clip stays in the list as it is stored, its earlier sound with its earlier
                    // fields, and keeps the change in memory for the next save.
                    clip.sessionFile = previous;
                    if (const auto stored = storedEntryOf (clip.id); stored.isObject())
                    {
                        objects.add (stored);
                        listed.insert (previous.getFullPathName());
                    }
                    continue;
                }
            }
            if (!clip.sessionDirty)
            {
                heldIn.emplace (sound, clip.sessionFile);
                holding[clip.sessionFile.getFullPathName()] = sound;
            }
        }
        objects.add (clipToVar (clip));
        listed.insert (clip.sessionFile.getFullPathName());
        if (!clip.sessionDirty)
        {
            noted.storedIds.insert (clip.id);
            if (isFileBacked (clip.audio))
                releaseResidentSamples (clip.audio);
            else if (moveSamples)
            {
                auto& moved = movedCopy[sound];
                if (moved == nullptr)
                    if ((moved = fileBackedCopy (*clip.audio, sessionFolder())) != nullptr)
                        noted.movedSounds.emplace_back (clip.audio, moved);
                if (moved != nullptr)
                    clip.audio = moved;
            }
        }
    }

    if (unsynced && !syncFileSystemOf (sessionFolder()))
    {
        failed = true;
        if (noted.error.isEmpty())
            noted.error = "Could not write the session sounds to the disk";
    }

    if (pastBound > 0)
    {
        failed = true;
        if (noted.error.isEmpty())
            noted.error = "Could not store every clip: the clip list holds at most " + countText (maxClips) + " clips";
    }

    const auto text = clipListText (objects);
    library.createDirectory();

    juce::String listError;
    // Another copy of the program stored its list since this one last read or wrote it: what
    // that list holds beyond this one's (a clip it added, a clip it changed) goes aside under a
    // name of its own, and the report says so, before this list takes the name.
    if (changedByAnother (listFile()))
        keepOthersList (objects, noted);
    // Nor a list larger than a start reads: the one stored stays as it is.
    if (text.getNumBytesAsUTF8() > (size_t)maxListBytes)
        listError = "Could not store the clip list: it would be larger than the " + juce::String (maxListBytes >> 20) +
                    " MB a start reads";
    else
        noted.listWritten = replaceFileAtomically (listFile(), text, ownerOnlyFileMode, true, &listError);
    if (noted.listWritten)
        noteSeen (listFile(), versionOf (listFile()));
    if (!noted.listWritten)
    {
        failed = true;
        // The list's own failure says why (the disk, the folder) better than a sound file's.
        noted.error = listError.isNotEmpty() ? listError : "Could not write " + listFile().getFileName();
    }
    // The files the changed sounds left go once the list that names the new ones is stored;
    // until then the caller keeps them for a later store.
    for (const auto& old : replaced)
        if (listed.count (old.getFullPathName()) == 0)
        {
            if (!noted.listWritten || !deleteSessionFile (old))
                noted.replacedFiles.push_back (old);
        }
    if (report != nullptr)
        *report = std::move (noted);
    return !failed;
}

void ClipListFile::keepOthersList (const juce::Array<juce::var>& objects, SaveReport& report) const
{
    const auto theirs = readRoot();
    const auto* entries = theirs.getProperty (jsonfield::key ("clips"), {}).getArray();
    if (entries == nullptr)
        return;
    std::unordered_map<juce::String, juce::String> ours;
    for (const auto& object : objects)
        ours.emplace (object.getProperty (jsonfield::key ("id"), {}).toString(), entryText (object));
    int beyond = 0;
    for (const auto& entry : *entries)
        if (entry.isObject())
        {
            const auto id = entry.getProperty (jsonfield::key ("id"), {}).toString();
            const auto mine = ours.find (id);
            if (mine == ours.end() || mine->second != entryText (entry))
                ++beyond;
        }
    if (beyond == 0)
        return;
    // A copy, not a move: the list keeps its name until this one replaces it whole.
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S");
    const auto aside = library.getChildFile ("clip-list-kept-" + stamp + ".json").getNonexistentSibling (false);
    if (!replaceFileAtomically (aside, textOfFile (listFile()), ownerOnlyFileMode, true))
    {
        report.notice = juce::String ("Another copy of Tundrel changed the clip list in ") + library.getFullPathName() +
                        ", and its list could not be kept aside: its changes to " + juce::String (beyond) +
                        (beyond == 1 ? " clip" : " clips") + " are replaced by this list.";
        return;
    }
    report.keptOthers = aside;
    report.notice = juce::String ("Another copy of Tundrel changed the clip list since this one read it: ") +
                    "its list, with " + juce::String (beyond) + (beyond == 1 ? " clip" : " clips") +
                    " this one lacks or holds otherwise, was kept as " + aside.getFileName() + " in " +
                    library.getFullPathName() + ".";
}

juce::String ClipListFile::countText (int count)
{
    auto text = juce::String (count);
    for (int at = text.length() - 3; at > 0; at -= 3)
        text = text.substring (0, at) + "," + text.substring (at);
    return text;
}
