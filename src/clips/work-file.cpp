#include "clips/work-file.h"

#include "app/json-fields.h"
#include "clips/clip-analysis.h"
#include "clips/clip-list-file.h"
#include "clips/clip-table-text.h"
#include "clips/clip-text-limits.h"
#include "clips/saved-file-rule.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace
{
bool holdsAudio (const ClipRecord& clip)
{
    return clip.audio != nullptr && clip.audio->getNumSamples() > 0 && clip.sampleRate > 0.0;
}

juce::String freeEntryName (const juce::String& wanted, std::set<juce::String>& taken)
{
    auto name = wanted.isEmpty() ? juce::String ("clip.wav") : wanted;
    if (taken.count (name) != 0)
    {
        const int dot = name.lastIndexOfChar ('.');
        const auto stem = dot >= 0 ? name.substring (0, dot) : name;
        const auto extension = dot >= 0 ? name.substring (dot) : juce::String();
        for (int n = 2;; ++n)
        {
            const auto candidate = stem + "-" + juce::String (n) + extension;
            if (taken.count (candidate) == 0)
            {
                name = candidate;
                break;
            }
        }
    }
    taken.insert (name);
    return name;
}

} // namespace

WorkProject buildWorkProject (const std::vector<ClipRecord>& clips)
{
    WorkProject project;
    std::set<juce::String> takenNames;
    // Clips that share a session file (one sound) share its entry: the archive holds each
    // sound once, and the names are found in time linear in the clips.
    std::unordered_map<juce::String, juce::String> entryOf; // session file path -> entry name
    juce::Array<juce::var> objects;

    for (const auto& clip : clips)
    {
        if (!holdsAudio (clip))
            continue;
        ++project.clipsWithAudio;
        // Past what a reader takes back, whether or not the list store wrote its sound.
        if (objects.size() >= ClipListFile::maxClips)
        {
            ++project.pastLimit;
            continue;
        }
        if (clip.sessionFile == juce::File() || !clip.sessionFile.existsAsFile())
        {
            ++project.leftOut;
            continue;
        }

        auto& entryName = entryOf[clip.sessionFile.getFullPathName()];
        if (entryName.isEmpty())
        {
            entryName = freeEntryName (clip.sessionFile.getFileName(), takenNames);
            project.entries.push_back ({clip.sessionFile, "audio/" + entryName});
        }

        // The clip-list form holds the same keys in the same order; its session name is
        // replaced by the archive path, written last.
        auto object = clipToVar (clip);
        if (auto* o = object.getDynamicObject())
        {
            o->removeProperty ("session");
            o->setProperty ("audio", "audio/" + entryName);
        }
        objects.add (object);
    }

    auto* root = new juce::DynamicObject();
    project.root = juce::var (root);
    root->setProperty ("format", "tundrel-work");
    root->setProperty ("version", 1);
    root->setProperty ("clips", objects);
    return project;
}

juce::String workProjectText (const juce::var& root)
{
    return jsonfield::crlfJsonText (root);
}

juce::String normaliseEntryName (const juce::String& name)
{
    // The zip reader keeps a name's bytes as they stand; bytes that are not UTF-8 would
    // lead JUCE's string functions past their end, so such a name reads as none.
    const char* bytes = name.toRawUTF8();
    if (!juce::CharPointer_UTF8::isValidString (bytes, (int)std::strlen (bytes)))
        return {};
    auto result = name.replaceCharacter ('\\', '/');
    while (result.startsWithChar ('/'))
        result = result.substring (1);
    return result;
}

bool isBareEntryName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.contains ("..") || name.containsAnyOf ("/\\:"))
        return false;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
        if (p.getAndAdvance() < 0x20)
            return false;
    return true;
}

juce::String audioNameFromPath (const juce::String& path)
{
    auto text = path.replaceCharacter ('\\', '/');
    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    return text.fromLastOccurrenceOf ("/", false, false);
}

WorkClipReading::WorkClipReading() : analyzeClip (readQuickTempoAndKey), rebuildInfoRows (clipInfoRows) {}

ClipRecord readWorkClip (const juce::DynamicObject& o, SharedAudioBuffer audio, double sampleRate,
                         std::set<juce::String>& takenIds, const WorkClipReading& reading, bool* textsCut)
{
    ClipRecord clip;
    bool cut = false;
    clip.id = o.getProperty (jsonfield::key ("id")).isVoid()
                  ? juce::String()
                  : cliptext::held (o.getProperty (jsonfield::key ("id")).toString(), cliptext::maxIdLength, cut);
    if (clip.id.isEmpty() || takenIds.count (clip.id) != 0)
        clip.id = "work-" + juce::Uuid().toString();
    takenIds.insert (clip.id);

    clip.audio = std::move (audio);
    clip.sampleRate = sampleRate;
    clip.channels = clip.audio != nullptr ? clip.audio->getNumChannels() : 0;

    readClipFields (o, clip);

    const auto saved =
        keptSavedFile (o.getProperty (jsonfield::key ("savedFile")).toString(), reading.savedFileFolders);
    const bool keepSaved = saved != juce::File();
    clip.savedFile = keepSaved ? saved.getFullPathName() : juce::String();
    clip.state = keepSaved ? ClipState::saved : ClipState::ready;
    clip.sessionFile = juce::File();
    clip.sessionDirty = true;

    readClipCrop (o, clip);
    cut = holdClipTexts (clip) || cut;
    if (textsCut != nullptr)
        *textsCut = cut;

    readClipAnalysis (o, clip, reading.analyzeClip, reading.rebuildInfoRows);
    return clip;
}
