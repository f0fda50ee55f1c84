#include "clips/clip-list-file.h"
#include "clips/clip-list-versions.h"

#include "app/atomic-file.h"
#include "app/json-fields.h"
#include "clips/clip-analysis.h"
#include "clips/clip-text-limits.h"
#include "clips/saved-file-rule.h"
#include "platform/untrusted-input.h"

#include <algorithm>
#include <unordered_map>

#include <filesystem>

using cliplist::clipListVersion;
using cliplist::noteSeen;
using cliplist::versionOf;

namespace
{
juce::String legacyClipName (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension().replace ("_", " ").trim();
    return name.isEmpty() ? juce::String ("clip") : name;
}

bool isWholeListText (const juce::String& text)
{
    return parseUntrustedJson (text).isObject();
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
