#include "clips/clip-list-file.h"

#include "analysis/file-tags.h"
#include "analysis/sound-file-writers.h"
#include "app/atomic-file.h"
#include "app/audio-formats.h"
#include "app/json-fields.h"
#include "clips/clip-analysis.h"
#include "clips/clip-effect-fields.h"
#include "clips/clip-table-text.h"
#include "clips/clip-text-limits.h"
#include "clips/device-json.h"
#include "clips/saved-file-rule.h"
#include "platform/untrusted-input.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <cmath>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>

namespace
{
const juce::String listName ("clip-list.json");
constexpr int clipListVersion = 2;

bool readBool (const juce::DynamicObject& o, const juce::Identifier& key)
{
    return jsonfield::readBool (o, key);
}

double readNumber (const juce::DynamicObject& o, const juce::Identifier& key)
{
    return jsonfield::readDouble (o, key, 0.0);
}

bool isPresent (const juce::DynamicObject& o, const juce::Identifier& key)
{
    const auto& v = o.getProperty (key);
    return o.hasProperty (key) && !v.isVoid() && !v.isUndefined();
}

float readFloat (const juce::DynamicObject& o, const juce::Identifier& key, float lo, float hi)
{
    return (float)juce::jlimit ((double)lo, (double)hi, readNumber (o, key));
}

// A key with a default is read only when it is there.
float readFloatOr (const juce::DynamicObject& o, const juce::Identifier& key, float lo, float hi, float fallback,
                   bool nullGivesDefault = false)
{
    if (!o.hasProperty (key) || (nullGivesDefault && !isPresent (o, key)))
        return fallback;
    return readFloat (o, key, lo, hi);
}

// A missing or unreadable number reads as 0, limited to the range.
int readInt (const juce::DynamicObject& o, const juce::Identifier& key, int lo, int hi)
{
    return jsonfield::readInt (o, key, juce::jlimit (lo, hi, 0), lo, hi);
}

juce::String readText (const juce::DynamicObject& o, const juce::Identifier& key)
{
    return jsonfield::readString (o, key);
}

juce::var fileTagsToVar (const FileTagList& tags)
{
    juce::Array<juce::var> list;
    for (const auto& tag : tags)
        if (tag.label.isNotEmpty() && tag.value.isNotEmpty())
        {
            auto* pair = new juce::DynamicObject();
            pair->setProperty ("label", tag.label);
            pair->setProperty ("value", tag.value);
            if (tag.field.isNotEmpty())
                pair->setProperty ("field", tag.field);
            list.add (juce::var (pair));
        }
    return list;
}

FileTagList fileTagsFromVar (const juce::var& value)
{
    FileTagList tags;
    if (auto* list = value.getArray())
        for (const auto& item : *list)
            if (auto* pair = item.getDynamicObject())
            {
                // A number stored as a value reads as its text; a pair without both halves is no tag.
                auto label = pair->getProperty (jsonfield::key ("label")).toString().trim();
                auto text = pair->getProperty (jsonfield::key ("value")).toString().trim();
                if (label.isNotEmpty() && text.isNotEmpty())
                    tags.push_back ({std::move (label), std::move (text),
                                     tagFieldName (pair->getProperty (jsonfield::key ("field")).toString())});
            }
    return tags;
}

juce::String legacyClipName (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension().replace ("_", " ").trim();
    return name.isEmpty() ? juce::String ("clip") : name;
}

bool isWholeListText (const juce::String& text)
{
    return parseUntrustedJson (text).isObject();
}

// Which version of each stored list this process last read or wrote: another copy of the
// program on the same folders writes the list too, and a store that finds a version it never
// saw knows the other copy's changes are in it.
struct ListVersion
{
    juce::int64 size = -1, modified = 0;
    juce::uint64 inode = 0;
    bool operator== (const ListVersion& o) const
    {
        return size == o.size && modified == o.modified && inode == o.inode;
    }
};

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

std::mutex versionsLock;
std::unordered_map<juce::String, ListVersion>& seenVersions()
{
    static std::unordered_map<juce::String, ListVersion> versions;
    return versions;
}

void noteSeen (const juce::File& list, const ListVersion& version)
{
    const std::lock_guard<std::mutex> hold (versionsLock);
    seenVersions()[list.getFullPathName()] = version;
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

// A sound the list names by path: read wherever it lies (the user imported it from there), as
// long as it is a regular file, so a pipe or a device never holds the start. Whether a rename may
// move it is the saved-file rule's alone.
juce::File listedSound (const juce::String& storedPath)
{
    if (storedPath.isEmpty() || !juce::File::isAbsolutePath (storedPath))
        return {};
    std::error_code error;
    const juce::File file (storedPath);
    if (!std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error) || error)
        return {};
    return file;
}

// "clip 3" and, when the damaged text still shows it, its name: what the user knows it by.
juce::String unreadableClipLabel (int index, const juce::String& element)
{
    auto label = "clip " + juce::String (index + 1);
    const auto at = element.indexOf ("\"name\"");
    if (at < 0)
        return label;
    const auto after = element.substring (at + 6).trimStart();
    if (!after.startsWithChar (':'))
        return label;
    const auto value = after.substring (1).trimStart();
    const auto end = value.indexOfChar (1, '"');
    if (!value.startsWithChar ('"') || end <= 1)
        return label;
    const auto name = parseUntrustedJsonValue (value.substring (0, end + 1)).toString();
    return name.isEmpty() ? label : label + " (\"" + oneLine (name, 60) + "\")";
}

// The object outside the list, member by member when it does not read whole: a damaged member
// (a value nested past the bound) costs itself alone, and its key is told; void when no object.
juce::var readObjectByMembers (const juce::String& text, juce::StringArray& unreadMembers)
{
    auto root = parseUntrustedJson (text);
    if (root.isObject())
        return root;
    const auto members = untrustedjson::splitObjectMembers (text);
    if (!members.has_value())
        return {};
    root = juce::var (new juce::DynamicObject());
    for (const auto& member : *members)
    {
        const auto one = parseUntrustedJson ("{" + member + "}");
        if (auto* read = one.getDynamicObject(); read != nullptr && read->getProperties().size() == 1)
            root.getDynamicObject()->setProperty (read->getProperties().getName (0),
                                                  read->getProperties().getValueAt (0));
        else
        {
            const auto key = parseUntrustedJsonValue (member.upToFirstOccurrenceOf (":", false, false).trim());
            unreadMembers.add (key.isString() ? "\"" + oneLine (key.toString(), 60) + "\"" : juce::String ("?"));
        }
    }
    return root;
}

// A list that does not read whole, read clip by clip: its object with the clips that read, and
// a label for each that did not; void when not even that much reads.
juce::var readListByClips (const juce::String& text, juce::StringArray& unreadable,
                           juce::StringArray* unreadMembers = nullptr, bool* endedEarly = nullptr)
{
    for (const auto* key : {"clips", "files"})
    {
        const auto pieces = untrustedjson::splitListMember (text, key);
        if (!pieces.has_value())
            continue;
        juce::StringArray members;
        const auto root = readObjectByMembers (pieces->rest, members);
        if (!root.isObject())
            return {};
        if (unreadMembers != nullptr)
            *unreadMembers = members;
        if (endedEarly != nullptr)
            *endedEarly = pieces->endedEarly;
        juce::Array<juce::var> read;
        for (int i = 0; i < pieces->elements.size(); ++i)
        {
            const auto one = parseUntrustedJson ("[" + pieces->elements[i] + "]");
            if (one.isArray() && one.size() == 1)
                read.add (one[0]);
            else
                unreadable.add (unreadableClipLabel (i, pieces->elements[i]));
        }
        root.getDynamicObject()->setProperty (key, read);
        return root;
    }
    return {};
}
} // namespace

juce::var clipToVar (const ClipRecord& c)
{
    auto* o = new juce::DynamicObject();
    juce::var result (o);
    o->setProperty ("id", c.id);
    o->setProperty ("name", c.name);
    o->setProperty ("nameEdited", c.nameEdited);
    o->setProperty ("normalize", c.normalize);
    o->setProperty ("mono", c.mono);
    o->setProperty ("spread", c.spread);
    o->setProperty ("dither", c.dither);
    o->setProperty ("eqLow", (double)c.eqLow);
    o->setProperty ("eqHigh", (double)c.eqHigh);
    o->setProperty ("eqCurve", c.eqCurve);
    writeDeviceJson (*o, c.devices, ChainDevice::eq, DeviceJsonForm::clip);

    writeClipEqDynamics (*o, c);
    writeClipFx (*o, c);
    writeDeviceJson (*o, c.devices, ChainDevice::glitch, DeviceJsonForm::clip);
    writeDeviceJson (*o, c.devices, ChainDevice::dynamics, DeviceJsonForm::clip);
    o->setProperty ("loop", c.loop);
    o->setProperty ("fadeIn", c.fadeIn);
    o->setProperty ("fadeOut", c.fadeOut);
    o->setProperty ("pitch", c.pitch);
    o->setProperty ("fine", (double)c.fine);
    o->setProperty ("editVolume", (double)c.editVolume);
    o->setProperty ("editAttack", (double)c.editAttack);
    o->setProperty ("editDecay", (double)c.editDecay);
    o->setProperty ("editRelease", (double)c.editRelease);
    o->setProperty ("editSustain", (double)c.editSustain);
    o->setProperty ("editLength", (double)c.editLength);
    o->setProperty ("editLow", (double)c.editLow);
    o->setProperty ("editHigh", (double)c.editHigh);
    o->setProperty ("editPan", (double)c.editPan);
    o->setProperty ("editWidth", (double)c.editWidth);
    if (c.editOff)
    {
        o->setProperty ("editOff", true);
        o->setProperty ("editStash", c.editStash);
    }
    o->setProperty ("editReverse", c.editReverse);
    o->setProperty ("kind", c.kind);
    writeClipMetaEdits (*o, c);
    o->setProperty ("pageUrl", c.pageUrl);
    o->setProperty ("pageTitle", c.pageTitle);
    o->setProperty ("description", c.description);
    o->setProperty ("fileTags", fileTagsToVar (c.fileTags));
    o->setProperty ("savedFile", c.savedFile);
    o->setProperty ("cropStart", c.cropStart);
    o->setProperty ("cropEnd", c.cropEnd);
    o->setProperty ("bpm", c.bpm);
    o->setProperty ("key", c.key);
    o->setProperty ("analysisDetailed", c.analysisDetailed);
    o->setProperty ("bitDepth", c.bitDepth);
    o->setProperty ("bitFloat", c.bitFloat);
    if (c.speakerMask != 0)
        o->setProperty ("speakers", (int)c.speakerMask);
    o->setProperty ("session", c.sessionFile == juce::File() ? juce::String() : c.sessionFile.getFileName());
    return result;
}

juce::String clipListText (const juce::Array<juce::var>& clipObjects)
{
    auto* root = new juce::DynamicObject();
    juce::var holder (root);
    root->setProperty ("version", clipListVersion);
    root->setProperty ("clips", clipObjects);
    return jsonfield::crlfJsonText (holder);
}

void readClipFields (const juce::DynamicObject& o, ClipRecord& c)
{
    c.name = o.getProperty (jsonfield::key ("name")).toString().trim();
    if (!isPresent (o, jsonfield::key ("name")) || c.name.isEmpty())
        c.name = "clip";
    c.nameEdited = readBool (o, jsonfield::key ("nameEdited"));
    c.normalize = readBool (o, jsonfield::key ("normalize"));
    c.mono = readBool (o, jsonfield::key ("mono"));
    c.spread = readBool (o, jsonfield::key ("spread"));
    c.dither = readInt (o, jsonfield::key ("dither"), 0, 3);
    c.eqLow = readFloat (o, jsonfield::key ("eqLow"), 0.0f, 500.0f);
    c.eqHigh = readFloat (o, jsonfield::key ("eqHigh"), 0.0f, 14000.0f);
    c.eqCurve = o.hasProperty (jsonfield::key ("eqCurve")) ? readInt (o, jsonfield::key ("eqCurve"), 0, 2) : 1;
    const ClipRecord defaults;
    readDeviceJson (o, c.devices, ChainDevice::eq, DeviceJsonForm::clip, WhenMissing::fallback, defaults.devices);

    readClipEqDynamics (o, c);
    readClipFx (o, c);
    readDeviceJson (o, c.devices, ChainDevice::glitch, DeviceJsonForm::clip, WhenMissing::fallback, defaults.devices);
    upgradeLoadedMode (c);
    readDeviceJson (o, c.devices, ChainDevice::dynamics, DeviceJsonForm::clip, WhenMissing::fallback, defaults.devices);

    c.loop = readBool (o, jsonfield::key ("loop"));
    c.fadeIn = std::max (
        0, readInt (o, jsonfield::key ("fadeIn"), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    c.fadeOut = std::max (
        0, readInt (o, jsonfield::key ("fadeOut"), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    c.pitch = readInt (o, jsonfield::key ("pitch"), -24, 24);
    c.fine = readFloat (o, jsonfield::key ("fine"), -100.0f, 100.0f);
    c.editVolume = readFloatOr (o, jsonfield::key ("editVolume"), 0.0f, 1.0f, 1.0f);
    c.editDecay = readFloatOr (o, jsonfield::key ("editDecay"), 0.0f, 2.0f, 0.0f);
    c.editAttack = readFloatOr (o, jsonfield::key ("editAttack"), 0.0f, 2.0f, 0.0f);
    c.editRelease = readFloatOr (o, jsonfield::key ("editRelease"), 0.0f, 2.0f, 0.0f);
    c.editSustain = readFloatOr (o, jsonfield::key ("editSustain"), 0.0f, 1.0f, 1.0f);
    c.editLength = readFloatOr (o, jsonfield::key ("editLength"), 0.05f, 1.0f, 1.0f);
    c.editLow = readFloatOr (o, jsonfield::key ("editLow"), 0.0f, 1.0f, 0.0f);
    c.editHigh = readFloatOr (o, jsonfield::key ("editHigh"), 0.0f, 1.0f, 0.0f);
    c.editPan = readFloatOr (o, jsonfield::key ("editPan"), -1.0f, 1.0f, 0.0f);
    c.editWidth = readFloatOr (o, jsonfield::key ("editWidth"), 0.0f, 2.0f, 1.0f);
    c.editOff = o.hasProperty (jsonfield::key ("editOff")) && readBool (o, jsonfield::key ("editOff"));
    c.editStash = c.editOff ? readText (o, jsonfield::key ("editStash")) : juce::String();
    c.editReverse = readBool (o, jsonfield::key ("editReverse"));
    c.kind = readText (o, jsonfield::key ("kind"));

    readClipMetaEdits (o, c);

    c.pageUrl = readText (o, jsonfield::key ("pageUrl"));
    c.pageTitle = readText (o, jsonfield::key ("pageTitle"));
    c.description = readText (o, jsonfield::key ("description"));
    if (c.description.isEmpty())
        c.description = c.name;
    c.fileTags = fileTagsFromVar (o.getProperty (jsonfield::key ("fileTags")));
    c.bitDepth =
        readInt (o, jsonfield::key ("bitDepth"), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    c.bitFloat = readBool (o, jsonfield::key ("bitFloat"));
    c.speakerMask = (juce::uint32)readInt (o, jsonfield::key ("speakers"), 0, (1 << 18) - 1);
}

void readClipCrop (const juce::DynamicObject& o, ClipRecord& c)
{
    const int frames = clipAudioLength (c);
    constexpr int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    int start = std::max (0, readInt (o, jsonfield::key ("cropStart"), lo, hi));
    int end = readInt (o, jsonfield::key ("cropEnd"), lo, hi);
    if (end < 0 || end > frames)
        end = frames;
    if (end - start < 1)
    {
        start = 0;
        end = frames;
    }
    c.cropStart = start;
    c.cropEnd = end;
    c.lengthSeconds = c.sampleRate > 0.0 ? (end - start) / c.sampleRate : 0.0;
    reclassClip (c);
}

bool readClipAnalysis (const juce::DynamicObject& o, ClipRecord& c, const std::function<void (ClipRecord&)>& quickRead,
                       const std::function<void (ClipRecord&)>& rebuildInfoRows)
{
    const auto storedBpm = [&o]
    {
        const double bpm = readNumber (o, jsonfield::key ("bpm"));
        return (!std::isfinite (bpm) || bpm < 40.0 || bpm > 240.0) ? 0.0 : bpm;
    };
    if (readBool (o, jsonfield::key ("analysisDetailed")))
    {
        c.analysisDetailed = true;
        c.bpm = storedBpm();
        c.key = readText (o, jsonfield::key ("key"));
        if (rebuildInfoRows)
            rebuildInfoRows (c);
        return false;
    }
    // What the user typed is theirs whether or not a full reading ever came back.
    c.analysisDetailed = false;
    c.bpm = c.bpmEdited ? storedBpm() : 0.0;
    c.key = c.keyEdited ? readText (o, jsonfield::key ("key")) : juce::String();
    if (quickRead)
        quickRead (c);
    else if (rebuildInfoRows)
        rebuildInfoRows (c);
    return canAnalyzeClip (c) && !(c.bpmEdited && c.keyEdited);
}

juce::String sessionClipName (const ClipRecord& clip)
{
    juce::String safe;
    for (auto p = clip.id.getCharPointer(); !p.isEmpty();)
    {
        const auto ch = p.getAndAdvance();
        safe += (juce::CharacterFunctions::isLetterOrDigit (ch) || ch == '-' || ch == '_')
                    ? juce::String::charToString (ch)
                    : juce::String ("_");
    }
    if (safe.isEmpty())
        safe = "clip";
    if (safe.length() > 60)
        safe = safe.substring (0, 60);
    return safe + "-" + clipTextHashHex (clip.id);
}

bool isBareSessionName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && !name.contains ("..") && !name.containsChar ('/') &&
           !name.containsChar ('\\') && !name.containsChar (0);
}

bool readClipAudio (ClipRecord& clip, const juce::File& file, juce::AudioFormatManager& formats,
                    const juce::File& soundFolder)
{
    auto reader = createFileReader (formats, file);
    if (reader == nullptr)
        return false;
    const int frameSize =
        reader->getFormatName().containsIgnoreCase ("mp3") ? readMp3SamplesPerFrame (file) : defaultSamplesPerFrame;
    // Decoded a block at a time into its own file: no moment of a load holds the sound on the heap.
    auto audio = soundFolder != juce::File() ? readAudioIntoFiles (*reader, soundFolder, frameSize)
                                             : readAudioShared (*reader, frameSize, maxSharedAudioSamples);
    if (audio == nullptr || !(reader->sampleRate > 0.0))
        return false;
    if (soundFolder != juce::File() && !isFileBacked (audio))
        if (auto moved = fileBackedCopy (*audio, soundFolder))
            audio = std::move (moved);
    clip.sampleRate = reader->sampleRate;
    clip.channels = audio->getNumChannels();
    clip.audio = std::move (audio);
    return true;
}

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

juce::File ClipListFile::sessionFolder() const
{
    // The user's audio: a folder nobody else may enter.
    const auto folder = library.getChildFile ("session-clips");
    keepFolderPrivate (folder);
    return folder;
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

juce::var ClipListFile::readRoot (PartRead* part) const
{
    const auto file = listFile();
    if (file.getSize() > maxListBytes)
        return {};
    noteSeen (file, versionOf (file));
    juce::String text = file.existsAsFile() ? textOfFile (file) : juce::String();

    if (!file.exists() && tempListFile().existsAsFile() && tempListFile().getSize() <= maxListBytes)
    {
        const auto tempText = textOfFile (tempListFile());
        if (isWholeListText (tempText))
            text = tempText;
    }
    const auto root = parseUntrustedJson (text);
    if (root.isObject() || text.trim().isEmpty())
        return root;
    // One damaged clip costs that clip alone.
    PartRead read;
    const auto byClips = readListByClips (text, read.unreadable, &read.unreadMembers, &read.endedEarly);
    read.byClips = true;
    if (byClips.isObject() && part != nullptr)
        *part = read;
    return byClips;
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

juce::File ClipListFile::keepAside (const juce::File& file) const
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S");
    const auto aside = library.getChildFile ("clip-list-kept-" + stamp + ".json").getNonexistentSibling (false);
    if (!file.moveFileTo (aside))
        return {};
    // The list is its owner's alone, whatever mode the file it was had.
    keepFilePrivate (aside);
    return aside;
}

juce::String ClipListFile::keptAsideText (const juce::String& why, const juce::File& aside, const juce::String& after)
{
    if (aside == juce::File())
        return why + ": it could not be kept aside, and it stays as it is until the clip list folder can be written.";
    return why + ": it was kept as " + aside.getFileName() + " in " + aside.getParentDirectory().getFullPathName() +
           after;
}

juce::File ClipListFile::sessionCandidate (const juce::DynamicObject& o, const juce::File& folder)
{
    auto session = o.getProperty (jsonfield::key ("session")).toString();
    session = session.fromLastOccurrenceOf ("\\", false, false);
    return isBareSessionName (session) ? folder.getChildFile (session) : juce::File();
}

juce::StringArray ClipListFile::storedIds (bool* readWhole) const
{
    juce::StringArray ids;
    PartRead part;
    const auto root = readRoot (&part);
    if (readWhole != nullptr)
    {
        const auto file = listFile();
        *readWhole = root.isObject() ? !part.byClips : !file.existsAsFile() || file.getSize() == 0;
    }
    if (!root.isObject())
        return ids;
    int read = 0; // as far as a load reads
    const auto existing = [] (const juce::String& path) { return listedSound (path) != juce::File(); };
    if (checkedInt (root.getProperty (jsonfield::key ("version"), 0), 0) < clipListVersion)
    {
        if (auto* files = root.getProperty (jsonfield::key ("files"), {}).getArray())
            for (const auto& element : *files)
            {
                if (++read > maxClips)
                    break;
                const auto path = element.isObject() ? element.getProperty (jsonfield::key ("path"), {}).toString()
                                                     : element.toString();
                if (existing (path))
                    ids.add ("disk-" + clipTextHashHex (juce::File (path).getFullPathName()));
            }
        return ids;
    }
    const auto folder = sessionFolder();
    if (auto* elements = root.getProperty (jsonfield::key ("clips"), {}).getArray())
        for (const auto& element : *elements)
        {
            if (++read > maxClips)
                break;
            if (auto* o = element.getDynamicObject())
            {
                const auto candidate = sessionCandidate (*o, folder);
                bool cut = false;
                if ((candidate != juce::File() && candidate.existsAsFile()) ||
                    existing (o->getProperty (jsonfield::key ("savedFile")).toString()))
                    ids.add (
                        cliptext::held (o->getProperty (jsonfield::key ("id")).toString(), cliptext::maxIdLength, cut));
            }
        }
    return ids;
}

bool ClipListFile::readSessionAudio (ClipRecord& clip, const juce::File& file, const juce::File& soundFolder)
{
    auto& known = sessionSounds[file.getFullPathName()];
    if (known.audio == nullptr)
    {
        ClipRecord read;
        if (!readClipAudio (read, file, formats, soundFolder))
            return false;
        known = {read.audio, read.sampleRate};
    }
    clip.audio = known.audio;
    clip.sampleRate = known.rate;
    clip.channels = known.audio->getNumChannels();
    return true;
}

std::pair<juce::String, juce::String> ClipListFile::partReadText (const PartRead& part, const juce::var& root)
{
    const auto* elements = root.getProperty (jsonfield::key ("clips"), {}).getArray();
    if (elements == nullptr)
        elements = root.getProperty (jsonfield::key ("files"), {}).getArray();
    const int read = elements != nullptr ? elements->size() : 0;
    const auto clips = [] (int n) { return countText (n) + (n == 1 ? " clip" : " clips"); };
    auto unreadable = part.unreadable;
    // A list cut short: its last element is what was left of the clip where it ends.
    juce::String cutAt;
    if (part.endedEarly && !unreadable.isEmpty())
    {
        cutAt = unreadable[unreadable.size() - 1];
        unreadable.remove (unreadable.size() - 1);
    }
    juce::StringArray whys;
    if (part.endedEarly)
        whys.add (juce::String ("The stored clip list ends early") + (cutAt.isNotEmpty() ? ", inside " + cutAt : ""));
    if (const auto count = unreadable.size(); count > 0)
        whys.add ("Could not read " +
                  (count == 1 ? unreadable[0]
                              : clips (count) + " (" + unreadable.joinIntoString (", ", 0, std::min (count, 3)) +
                                    (count > 3 ? ", ...)" : ")")) +
                  " of the stored clip list");
    if (const auto count = part.unreadMembers.size(); count > 0)
        whys.add ("Could not read " + (count == 1 ? "the member " : countText (count) + " members (") +
                  part.unreadMembers.joinIntoString (", ", 0, std::min (count, 3)) + (count > 3 ? ", ..." : "") +
                  (count == 1 ? "" : ")") + " outside the clips of the stored clip list");
    for (int i = 1; i < whys.size(); ++i)
        whys.set (i, whys[i].substring (0, 1).toLowerCase() + whys[i].substring (1));
    const auto why = whys.joinIntoString ("; ");
    juce::String after;
    if (part.endedEarly)
        after = read == 0 ? juce::String (", and no clip before its end was read: every clip it held is lost from it.")
                          : ", and only its first " + clips (read) + (read == 1 ? " was" : " were") +
                                " read: every clip after " + (read == 1 ? "it" : "them") + " is lost from it.";
    else
        after = ", and its " + juce::String (unreadable.isEmpty() ? "" : "other ") + clips (read) +
                (read == 1 ? " was read." : " were read.");
    return {why, after};
}

ClipListFile::Loaded ClipListFile::load()
{
    Loaded loaded;
    // Clips that name one session file share its sound, read once (a list of thousands of clips
    // on one sound takes the memory of one).
    sessionSounds.clear();
    const struct Forget
    {
        std::unordered_map<juce::String, SessionSound>& sounds;
        ~Forget() { sounds.clear(); }
    } forget{sessionSounds};
    const auto file = listFile();
    PartRead part;
    const auto root = readRoot (&part);
    if (!root.isObject())
    {
        if (!file.exists() || file.isDirectory() || file.getSize() == 0)
        {
            loaded.needsSave = !file.isDirectory();
            return loaded;
        }
        // A list the reader cannot take is never written over with an empty one: it goes aside
        // under a name of its own, and the start says so.
        const auto why = file.getSize() > maxListBytes
                             ? "The stored clip list is larger than " + juce::String (maxListBytes >> 20) + " MB" +
                                   ", more than it may be"
                             : juce::String ("Could not read the stored clip list");
        loaded.keptAside = keepAside (file);
        loaded.notice = keptAsideText (why, loaded.keptAside, ", and the list starts empty.");
        loaded.needsSave = loaded.keptAside != juce::File();
        return loaded;
    }

    const bool legacy = checkedInt (root.getProperty (jsonfield::key ("version"), 0), 0) < clipListVersion;
    // A list of more clips than the list holds is read as far as that, and kept whole aside.
    if (auto* elements = root.getProperty (legacy ? "files" : "clips", {}).getArray();
        elements != nullptr && elements->size() > maxClips)
    {
        const auto total = elements->size();
        elements->removeRange (maxClips, total - maxClips);
        loaded.keptAside = keepAside (file.exists() ? file : tempListFile()); // the one read
        loaded.notice = keptAsideText ("The stored clip list holds " + countText (total) + " clips, more than the " +
                                           countText (maxClips) + " it may hold",
                                       loaded.keptAside, ", and its first " + countText (maxClips) + " were read.");
    }
    if (part.byClips)
    {
        const auto [why, after] = partReadText (part, root);
        if (loaded.keptAside == juce::File() && loaded.notice.isEmpty())
        {
            loaded.keptAside = keepAside (file.exists() ? file : tempListFile()); // the one read
            loaded.notice = keptAsideText (why, loaded.keptAside, after);
        }
        else
            loaded.notice += " " + why + ".";
    }
    if (legacy)
        loadLegacy (root, loaded);
    else
        loadCurrent (root, loaded);
    // What was read is stored at once only once the whole list is safe aside.
    if (loaded.notice.isNotEmpty())
        loaded.needsSave = loaded.keptAside != juce::File();
    if (loaded.textsCut > 0)
        loaded.notice =
            (loaded.notice.isNotEmpty() ? loaded.notice + " " : juce::String()) + clipTextsCutText (loaded.textsCut);
    return loaded;
}

std::vector<ClipRecord> ClipListFile::readKept (const juce::File& kept)
{
    if (!kept.existsAsFile() || kept.getSize() > maxListBytes)
        return {};
    sessionSounds.clear();
    const struct Forget
    {
        std::unordered_map<juce::String, SessionSound>& sounds;
        ~Forget() { sounds.clear(); }
    } forget{sessionSounds};
    const auto text = textOfFile (kept);
    auto root = parseUntrustedJson (text);
    if (!root.isObject())
    {
        juce::StringArray unreadable;
        root = readListByClips (text, unreadable);
    }
    if (!root.isObject())
        return {};
    const bool legacy = checkedInt (root.getProperty (jsonfield::key ("version"), 0), 0) < clipListVersion;
    if (auto* elements = root.getProperty (legacy ? "files" : "clips", {}).getArray();
        elements != nullptr && elements->size() > maxClips)
        elements->removeRange (maxClips, elements->size() - maxClips);
    Loaded loaded;
    if (legacy)
        loadLegacy (root, loaded);
    else
        loadCurrent (root, loaded);
    return std::move (loaded.clips);
}

juce::String ClipListFile::countText (int count)
{
    auto text = juce::String (count);
    for (int at = text.length() - 3; at > 0; at -= 3)
        text = text.substring (0, at) + "," + text.substring (at);
    return text;
}

juce::Array<juce::File> ClipListFile::foldersForSavedFiles() const
{
    return savedFolders.has_value() ? *savedFolders : savedFileFolders();
}

void ClipListFile::loadLegacy (const juce::var& root, Loaded& loaded)
{
    const auto folders = foldersForSavedFiles();
    if (auto* files = root.getProperty (jsonfield::key ("files"), {}).getArray())
        for (const auto& element : *files)
        {
            const auto path =
                element.isObject() ? element.getProperty (jsonfield::key ("path"), {}).toString() : element.toString();
            const auto storedKind =
                element.isObject() ? element.getProperty (jsonfield::key ("kind"), {}).toString() : juce::String();
            const auto source = listedSound (path);
            if (source == juce::File())
                continue;

            ClipRecord clip;
            clip.id = "disk-" + clipTextHashHex (source.getFullPathName());
            if (!readClipAudio (clip, source, formats, sessionFolder()))
                continue;
            clip.name = legacyClipName (source);
            // Its file is the clip's saved file (a rename moves it) only inside the save folders.
            const bool kept = keptSavedFile (path, folders) != juce::File();
            clip.savedFile = kept ? source.getFullPathName() : juce::String();
            clip.state = kept ? ClipState::saved : ClipState::ready;
            const int frames = clipAudioLength (clip);
            clip.lengthSeconds = frames / clip.sampleRate;
            clip.kind = storedKind == "LINK" ? juce::String ("LINK") : clipLengthKind (false, clip.lengthSeconds);
            clip.cropStart = 0;
            clip.cropEnd = frames;
            clip.description = clip.name;
            clip.sessionDirty = true;
            if (analyzeClip)
                analyzeClip (clip);
            if (canAnalyzeClip (clip))
                loaded.unreadIds.add (clip.id);
            // What the reading touched goes back before the next clip is read.
            releaseResidentSamples (clip.audio);
            loaded.clips.push_back (std::move (clip));
        }
    loaded.needsSave = true;
}

void ClipListFile::loadCurrent (const juce::var& root, Loaded& loaded)
{
    auto* elements = root.getProperty (jsonfield::key ("clips"), {}).getArray();
    if (elements == nullptr)
        return;

    // Made private once for the whole list, not once for each clip.
    const auto soundFolder = sessionFolder();
    const auto folders = foldersForSavedFiles();
    for (const auto& element : *elements)
    {
        auto* o = element.getDynamicObject();
        if (o == nullptr)
            continue;
        if (o->hasProperty (jsonfield::key ("image")) && !o->getProperty (jsonfield::key ("image")).isVoid())
            continue;

        const auto candidate = sessionCandidate (*o, soundFolder);
        const auto savedPath = o->getProperty (jsonfield::key ("savedFile")).toString();
        // The sound comes from the saved file wherever it lies; the clip keeps it as its saved file
        // (one a rename moves) only inside the save folders, as a work file's.
        const auto source = listedSound (savedPath);
        const auto saved = keptSavedFile (savedPath, folders);

        ClipRecord clip;
        clip.id = o->getProperty (jsonfield::key ("id")).toString();
        if (clip.id.isEmpty())
            clip.id =
                "disk-" + clipTextHashHex (candidate == juce::File() ? juce::String() : candidate.getFullPathName());

        if (candidate != juce::File() && candidate.existsAsFile() && readSessionAudio (clip, candidate, soundFolder))
        {
            clip.sessionFile = candidate;
            clip.sessionDirty = false;
        }
        else if (!(source != juce::File() && readClipAudio (clip, source, formats, soundFolder)))
            continue;

        readClipFields (*o, clip);
        const bool savedExists = saved != juce::File() && saved.existsAsFile();
        clip.savedFile = savedExists ? saved.getFullPathName() : juce::String();
        clip.state = savedExists ? ClipState::saved : ClipState::ready;
        readClipCrop (*o, clip);
        // A file holds no longer texts than a page may give.
        if (holdClipTexts (clip))
            ++loaded.textsCut;

        if (readClipAnalysis (*o, clip, analyzeClip, rebuildInfoRows))
            loaded.unreadIds.add (clip.id);
        releaseResidentSamples (clip.audio);

        loaded.clips.push_back (std::move (clip));
    }
    loaded.needsSave = !loaded.clips.empty();
}

bool ClipListFile::deleteSessionFile (const ClipRecord& clip) const
{
    return deleteSessionFile (clip.sessionFile);
}

bool ClipListFile::deleteSessionFile (const juce::File& file) const
{
    if (file == juce::File() || !isBareSessionName (file.getFileName()))
        return false;
    if (file.getParentDirectory() != library.getChildFile ("session-clips") || !file.existsAsFile())
        return false;
    return file.deleteFile();
}
