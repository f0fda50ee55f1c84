#include "clips/work-file-open.h"

#include "app/atomic-file.h"
#include "app/audio-formats.h"
#include "app/json-fields.h"
#include "app/run-folders.h"
#include "app/sound-budget.h"
#include "clips/clip-list-file.h"
#include "clips/clip-text-limits.h"
#include "platform/untrusted-input.h"

#include <map>
#include <unordered_set>

namespace
{
// A document larger than this is no work file; an audio entry larger than the longest
// readable sound in its widest form cannot be read either, so neither is unpacked.
constexpr juce::int64 maxProjectBytes = 256 * 1024 * 1024;
constexpr juce::int64 maxAudioEntryBytes =
    maxSharedAudioSamples * (juce::int64)maxSharedAudioChannels * 4 + 1024 * 1024;

// Each audio entry is unpacked and decoded once, whatever number of clips name it.
struct UnpackedEntry
{
    SharedAudioBuffer audio;
    double rate = 0.0;
    bool tooLarge = false;
};

// inflated counts every byte the entry gave, whether or not the copy then succeeded.
bool copyEntry (juce::ZipFile& zip, int index, const juce::File& target, juce::int64 maxBytes,
                juce::int64* inflated = nullptr)
{
    target.deleteFile();
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (in == nullptr)
        return false;
    bool ok = true;
    {
        juce::FileOutputStream out (target, 16384);
        if (!out.openedOk())
            return false;
        juce::HeapBlock<char> block (16384);
        juce::int64 total = 0;
        for (;;)
        {
            // Never more than one block past the limit, so an entry cannot inflate beyond it.
            const int got = in->read (block.get(), 16384);
            if (got <= 0)
                break;
            total += got;
            if (inflated != nullptr)
                *inflated += got;
            if (total > maxBytes || !out.write (block.get(), (size_t)got))
            {
                ok = false;
                break;
            }
        }
        out.flush();
        ok = ok && !out.getStatus().failed();
    }
    if (!ok)
        target.deleteFile();
    return ok;
}

// Deletes the per-open folder whatever path the read takes.
struct ScopedWorkFolder
{
    juce::File folder;
    ~ScopedWorkFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }
};

// Decodes within what is left of the budget, judged by the header before anything is allocated.
UnpackedEntry decodeCapped (const juce::File& file, juce::AudioFormatManager& formats, juce::int64& budgetLeft,
                            const juce::File& soundFolder)
{
    UnpackedEntry entry;
    auto reader = createFileReader (formats, file);
    if (reader == nullptr)
        return entry;
    const auto needed = decodedBytesOf (*reader);
    if (needed > budgetLeft)
    {
        entry.tooLarge = true;
        return entry;
    }
    // Checks the header against the caps and the file's size before allocating.
    entry.audio = soundFolder != juce::File() ? readAudioIntoFiles (*reader, soundFolder) : readAudioShared (*reader);
    if (entry.audio != nullptr)
    {
        entry.rate = reader->sampleRate;
        budgetLeft -= soundBytes (entry.audio->getNumChannels(), entry.audio->getNumSamples());
    }
    return entry;
}
} // namespace

namespace
{
// Whether the file ends as a ZIP archive does: its directory's end record lies within the last
// 22 bytes plus the longest comment. Anything else is no work file, and is not searched a
// megabyte back for one.
bool endsAsArchive (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return false;
    const auto size = in.getTotalLength();
    const auto tail = juce::jmin (size, (juce::int64) (22 + 65535));
    juce::MemoryBlock bytes;
    if (!in.setPosition (size - tail) || in.readIntoMemoryBlock (bytes, (ssize_t)tail) != (size_t)tail)
        return false;
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    for (size_t i = bytes.getSize() >= 22 ? bytes.getSize() - 22 + 1 : 0; i-- > 0;)
        if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 5 && b[i + 3] == 6)
            return true;
    return false;
}
} // namespace

juce::int64 WorkArchiveReader::unpackBudget (juce::int64 fileBytes, juce::int64 machineLimit) noexcept
{
    const auto fromFile = juce::jmax ((juce::int64)0, fileBytes) * unpackRatio + unpackAllowance;
    return juce::jmax ((juce::int64)0, juce::jmin (fromFile, machineLimit));
}

namespace
{
// The archive's "project.json" (-1 when none) and its audio entries by "audio/" + bare name.
struct ArchiveEntries
{
    int projectIndex = -1;
    std::map<juce::String, int> audio; // case-sensitive
};

ArchiveEntries listArchiveEntries (juce::ZipFile& zip)
{
    ArchiveEntries entries;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr)
            continue;
        const auto entryName = normaliseEntryName (entry->filename);
        if (entryName.equalsIgnoreCase ("project.json"))
            entries.projectIndex = i;
        else if (entryName.startsWith ("audio/") && isBareEntryName (entryName.substring (6)))
            entries.audio[entryName] = i;
    }
    return entries;
}

bool isWorkProject (const juce::var& root)
{
    return root.isObject() && root.getProperty (jsonfield::key ("format"), {}).isString() &&
           root.getProperty (jsonfield::key ("format"), {}).toString() == "tundrel-work" &&
           root.getProperty (jsonfield::key ("clips"), {}).getArray() != nullptr;
}

// The archive entry a clip object names, or end() when it has none.
std::map<juce::String, int>::const_iterator audioEntryOf (const juce::DynamicObject& object,
                                                          const ArchiveEntries& entries)
{
    const auto audioName = audioNameFromPath (object.getProperty (jsonfield::key ("audio")).toString());
    return isBareEntryName (audioName) ? entries.audio.find ("audio/" + audioName) : entries.audio.end();
}
} // namespace

juce::StringArray workFileClipIds (const juce::File& file)
{
    juce::StringArray ids;
    if (!file.existsAsFile())
        return ids;
    if (!endsAsArchive (file))
        return ids;
    juce::ZipFile zip (file);
    if (zip.getNumEntries() > WorkArchiveReader::maxEntries)
        return ids;
    const auto entries = listArchiveEntries (zip);
    const auto* project = entries.projectIndex >= 0 ? zip.getEntry (entries.projectIndex) : nullptr;
    if (project == nullptr || project->uncompressedSize > maxProjectBytes)
        return ids;
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (entries.projectIndex));
    if (in == nullptr)
        return ids;
    juce::MemoryBlock bytes;
    in->readIntoMemoryBlock (bytes, (ssize_t)maxProjectBytes);
    const auto text = textFromOutside (bytes);
    if (untrustedjson::refusal (text).isNotEmpty())
        return ids;
    const auto root = parseUntrustedJson (text);
    if (!isWorkProject (root))
        return ids;
    // As far as an open reads: the clip list's own bound.
    std::unordered_set<juce::String> seen;
    int clips = 0;
    for (const auto& element : *root.getProperty (jsonfield::key ("clips"), {}).getArray())
        if (const auto* object = element.getDynamicObject();
            object != nullptr && audioEntryOf (*object, entries) != entries.audio.end())
        {
            if (++clips > ClipListFile::maxClips)
                break;
            bool cut = false;
            if (const auto id =
                    cliptext::held (object->getProperty (jsonfield::key ("id")).toString(), cliptext::maxIdLength, cut);
                id.isNotEmpty() && seen.insert (id).second)
                ids.add (id);
        }
    return ids;
}

bool extractZipEntry (juce::ZipFile& zip, int index, const juce::File& target)
{
    return copyEntry (zip, index, target, std::numeric_limits<juce::int64>::max());
}

WorkReadResult WorkArchiveReader::read (const juce::File& file, const juce::String& productName) const
{
    WorkReadResult result;
    const auto name = file.getFileName();
    const auto notWorkFile = "That is not a " + productName + " work file";

    const auto base = tempRoot != juce::File() ? tempRoot : juce::File::getSpecialLocation (juce::File::tempDirectory);
    ScopedWorkFolder work;
    // The user's audio is unpacked where nobody else can look, in a folder that names this run,
    // so the next start removes what a killed open left.
    work.folder = makeRunFolder (base, workFolderPrefix);
    if (work.folder == juce::File())
    {
        result.error = "Could not open " + name;
        return result;
    }

    if (!endsAsArchive (file))
    {
        result.error = notWorkFile;
        return result;
    }
    juce::ZipFile zip (file);
    if (zip.getNumEntries() > WorkArchiveReader::maxEntries)
    {
        result.error = tooManyEntriesText (name);
        return result;
    }
    const auto entries = listArchiveEntries (zip);
    const int projectIndex = entries.projectIndex;
    const auto& audioEntries = entries.audio;
    if (projectIndex < 0)
    {
        result.error = notWorkFile;
        return result;
    }

    const auto projectFile = work.folder.getChildFile ("project.json");
    if (zip.getEntry (projectIndex)->uncompressedSize > maxProjectBytes ||
        !copyEntry (zip, projectIndex, projectFile, maxProjectBytes))
    {
        result.error = "Could not read " + name;
        return result;
    }

    // Text the parser cannot take safely is refused with its reason.
    const auto projectText = textOfFile (projectFile);
    if (const auto why = untrustedjson::refusal (projectText); why.isNotEmpty())
    {
        result.error = "Could not open " + name + ": its project " + why;
        return result;
    }
    const auto root = parseUntrustedJson (projectText);
    const auto* elements = root.getProperty (jsonfield::key ("clips"), {}).getArray();
    if (!isWorkProject (root))
    {
        result.error = notWorkFile;
        return result;
    }

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    std::set<juce::String> takenIds;
    int clipObjects = 0;

    auto machine = machineBytes;
    if (machine < 0)
    {
        const auto budget = SoundBudget::forThisMachine (base);
        machine = juce::jmin (budget.memoryForSounds(), budget.diskForSounds());
    }
    result.budgetBytes = unpackBudget (file.getSize(), machine);
    juce::int64 inflateLeft = result.budgetBytes, decodeLeft = result.budgetBytes;
    std::map<int, UnpackedEntry> unpacked; // by entry index

    int lastPercent = 0, done = 0;
    for (const auto& element : *elements)
    {
        // The clip list's own bound holds for a work file too: past it, the rest is only counted.
        if ((int)result.clips.size() >= ClipListFile::maxClips)
        {
            result.leftOver += element.isObject() ? 1 : 0;
            continue;
        }
        if (progress)
            if (const int percent = (int)(100.0 * done / elements->size()); percent > lastPercent)
            {
                lastPercent = percent;
                progress (percent / 100.0);
            }
        ++done;
        const auto* object = element.getDynamicObject();
        if (object == nullptr)
        {
            ++result.unreadable;
            continue;
        }
        ++clipObjects;

        const auto found = audioEntryOf (*object, entries);
        if (found == audioEntries.end())
        {
            ++result.unreadable;
            continue;
        }
        auto cached = unpacked.find (found->second);
        if (cached == unpacked.end())
        {
            // The entry says how large it inflates, and may not inflate any further: what it
            // declares is checked against the budget before a byte is unpacked.
            UnpackedEntry entry;
            const auto declared = zip.getEntry (found->second)->uncompressedSize;
            const auto extracted = work.folder.getChildFile (found->first.substring (6));
            if (declared > inflateLeft)
                entry.tooLarge = true;
            else if (declared <= maxAudioEntryBytes)
            {
                // Every byte inflated counts, a copy that failed or stopped at its size included:
                // entries that all inflate the same data past what they declare use the budget up.
                juce::int64 inflated = 0;
                const bool copied = copyEntry (zip, found->second, extracted, declared, &inflated);
                inflateLeft -= inflated;
                if (copied)
                    entry = decodeCapped (extracted, formats, decodeLeft, soundFolder);
            }
            extracted.deleteFile();
            cached = unpacked.emplace (found->second, std::move (entry)).first;
        }
        const auto& entry = cached->second;
        if (entry.audio == nullptr)
        {
            ++result.unreadable;
            result.tooLarge += entry.tooLarge ? 1 : 0;
            continue;
        }

        if (object->hasProperty (jsonfield::key ("image")))
            continue;
        // Clips that name one entry share its buffer, as duplicated clips do.
        bool textsCut = false;
        result.clips.push_back (readWorkClip (*object, entry.audio, entry.rate, takenIds, reading, &textsCut));
        result.textsCut += textsCut ? 1 : 0;
    }

    if (clipObjects > 0 && result.clips.empty())
    {
        result.error =
            result.tooLarge > 0 ? tooLargeText (name, result.budgetBytes) : "Could not read the clips in " + name;
        return result;
    }
    result.ok = true;
    return result;
}

juce::String openedWorkStatus (const juce::String& name, int clipCount, int unreadable, bool stored,
                               const juce::String& productName, int tooLarge, juce::int64 budgetBytes, int leftOver,
                               int textsCut)
{
    juce::String text = "Opened " + name;
    text << (clipCount == 1 ? juce::String (", 1 clip") : ", " + juce::String (clipCount) + " clips");
    if (unreadable == 1)
        text << ". 1 clip could not be read";
    else if (unreadable > 1)
        text << ". " << unreadable << " clips could not be read";
    if (tooLarge > 0)
        text << ". " << tooLargeText (name, budgetBytes).upToLastOccurrenceOf (".", false, false);
    if (leftOver > 0)
        text << ". " << tooManyClipsText (leftOver).upToLastOccurrenceOf (".", false, false);
    if (textsCut > 0)
        text << ". " << clipTextsCutText (textsCut).upToLastOccurrenceOf (".", false, false);
    if (!stored)
        text << ". Could not store it for the next time you open " << productName << ".";
    return text;
}

juce::String tooManyClipsText (int leftOver)
{
    return "Its other " + ClipListFile::countText (leftOver) + " clips were left out: the clip list holds at most " +
           ClipListFile::countText (ClipListFile::maxClips) + ".";
}

juce::String tooManyEntriesText (const juce::String& name)
{
    constexpr int n = WorkArchiveReader::maxEntries;
    return "Could not open " + name + ": it holds more than " + juce::String (n / 1000) + "," +
           juce::String (n % 1000).paddedLeft ('0', 3) + " files.";
}

juce::String tooLargeText (const juce::String& name, juce::int64 budgetBytes)
{
    return "Could not unpack all the sound in " + name + ": it would take more than the " +
           juce::File::descriptionOfSizeInBytes (budgetBytes) + " a file of its size may unpack on this computer.";
}
