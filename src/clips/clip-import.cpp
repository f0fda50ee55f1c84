#include "clips/clip-import.h"

#include "analysis/mp3-gapless.h"
#include "analysis/tag-readers.h"
#include "app/audio-formats.h"
#include "app/shared-audio.h"
#include "clips/clip-analysis.h"
#include "clips/clip-table-text.h"

#include <algorithm>
#include <cmath>
#include <set>

juce::String importClipId (const juce::File& file)
{
    return "import-" + clipTextHashHex (file.getFullPathName());
}

juce::String formatQualityName (const juce::String& formatName, juce::int64 fileBytes, double seconds, double rate,
                                int bitsPerSample, bool isFloat, const juce::String& fileName)
{
    const auto lower = formatName.toLowerCase();
    juce::String name;
    if (lower.contains ("mp3"))
        name = "MP3";
    else if (lower.contains ("ogg") || lower.contains ("vorbis"))
        name = "OGG";
    else if (lower.contains ("opus"))
        name = "Opus";
    else if (lower.contains ("flac"))
        name = "FLAC";
    else if (lower.contains ("aiff"))
        name = "AIFF";
    else if (lower.contains ("wav"))
        name = "WAV";
    else if (lower.contains ("windows media") || lower.contains ("aac") || lower.contains ("m4a") ||
             lower.contains ("mp4"))
        name = "AAC";
    else
        name = formatName.upToFirstOccurrenceOf (" ", false, false);

    auto text = name;
    const bool lossy = name == "MP3" || name == "OGG" || name == "Opus" || name == "AAC";
    if (lossy)
    {
        if (seconds > 0.05 && fileBytes != 0)
            text << " " << juce::String ((juce::int64)std::nearbyint ((double)fileBytes * 8.0 / seconds / 1000.0))
                 << "k";
    }
    else if (bitsPerSample > 0)
        text << " " << bitsPerSample << (isFloat ? "f" : "-bit");

    const auto khz = formatThousandths (rate);
    if (khz.isNotEmpty())
        text << " " << khz;
    const auto lowerFile = fileName.toLowerCase();
    if (lowerFile.contains ("-lq."))
        text << " LQ preview";
    else if (lowerFile.contains ("-hq."))
        text << " HQ preview";
    return text.trim();
}

bool makeImportedClip (const juce::File& file, juce::AudioFormatManager& formats, ClipRecord& clip)
{
    if (file.getFullPathName().isEmpty() || !file.existsAsFile())
        return false;
    auto reader = createFileReader (formats, file);
    if (reader == nullptr || !(reader->sampleRate > 0.0) ||
        reader->lengthInSamples > (juce::int64)std::ceil (reader->sampleRate * maxImportSeconds))
        return false;
    const bool mp3 = reader->getFormatName().containsIgnoreCase ("mp3");
    auto audio = readAudioShared (*reader, mp3 ? readMp3SamplesPerFrame (file) : defaultSamplesPerFrame);
    if (audio == nullptr || audio->getNumSamples() == 0 || !(reader->sampleRate > 0.0))
        return false;
    if (mp3)
    {
        // The encoder's delay and padding that the file names are not part of the sound.
        juce::MemoryBlock head;
        if (juce::FileInputStream in (file); in.openedOk())
            in.readIntoMemoryBlock (head, 65536);
        audio = trimMp3Gapless (audio, head.getData(), head.getSize());
    }

    ClipRecord made;
    made.id = importClipId (file);
    made.name = file.getFileNameWithoutExtension().replaceCharacter ('_', ' ').trim();
    if (made.name.isEmpty())
        made.name = "clip";
    made.description = made.name;
    made.state = ClipState::ready;
    made.sampleRate = reader->sampleRate;
    made.bitDepth = (int)reader->bitsPerSample;
    made.bitFloat = reader->usesFloatingPointData;
    made.channels = std::max (1, audio->getNumChannels());
    made.lengthSeconds = audio->getNumSamples() / reader->sampleRate;
    made.quality = formatQualityName (reader->getFormatName(), file.getSize(), made.lengthSeconds, made.sampleRate,
                                      made.bitDepth, made.bitFloat, file.getFileName());
    made.kind = clipLengthKind (false, made.lengthSeconds);
    made.audio = audio;
    made.cropStart = 0;
    made.cropEnd = audio->getNumSamples();
    made.fileTags = readFileTags (file, &reader->metadataValues, made.name);
    readQuickTempoAndKey (made);
    clip = std::move (made);
    return true;
}

std::vector<ImportEntry> planSoundImport (const std::vector<ClipRecord>& clips, const juce::StringArray& paths)
{
    std::vector<ImportEntry> entries;
    std::set<juce::String> planned;
    for (const auto& path : paths)
    {
        ImportEntry entry;
        entry.file = path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        if (entry.file == juce::File() || entry.file.isDirectory())
        {
            entries.push_back (entry);
            continue;
        }
        entry.id = importClipId (entry.file);
        const bool listed =
            std::any_of (clips.begin(), clips.end(), [&] (const ClipRecord& c) { return c.id == entry.id; });
        entry.kind = listed || planned.count (entry.id) > 0 ? ImportEntry::Kind::duplicate : ImportEntry::Kind::decode;
        planned.insert (entry.id);
        entries.push_back (entry);
    }
    return entries;
}

namespace
{
juce::String importStatus (const ImportOutcome& out)
{
    if (out.imported + out.duplicates == 0)
        return "Could not read those files";
    juce::String status;
    if (out.imported > 0)
    {
        status = out.imported == 1 ? juce::String ("Imported 1 sound")
                                   : "Imported " + juce::String (out.imported) + " sounds";
        if (out.duplicates == 1)
            status << ". 1 was already in the list";
        else if (out.duplicates > 1)
            status << ". " << out.duplicates << " were already in the list";
    }
    else
        status = out.duplicates == 1 ? "That sound is already in the list" : "Those sounds are already in the list";
    if (out.unreadable == 1)
        status << ". 1 file could not be read";
    else if (out.unreadable > 1)
        status << ". " << out.unreadable << " files could not be read";
    return status;
}
} // namespace

ImportOutcome finishSoundImport (std::vector<ClipRecord>& clips, const std::vector<ImportEntry>& entries,
                                 std::vector<std::optional<ClipRecord>>& decoded)
{
    ImportOutcome out;
    if (entries.empty())
        return out;
    const auto rowOf = [&clips] (const juce::String& id)
    {
        for (int i = 0; i < (int)clips.size(); ++i)
            if (clips[(size_t)i].id == id)
                return i;
        return -1;
    };
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        auto* clip = i < decoded.size() && decoded[i].has_value() ? &*decoded[i] : nullptr;
        if (entry.kind == ImportEntry::Kind::unreadable || (entry.kind == ImportEntry::Kind::decode && clip == nullptr))
        {
            ++out.unreadable;
            continue;
        }
        if (const int row = rowOf (entry.id); row >= 0)
        {
            ++out.duplicates;
            if (out.rowToShow < 0)
                out.rowToShow = row;
            continue;
        }
        if (clip == nullptr)
        {
            // Planned as a repeat of a file of this import that could not be read after all.
            ++out.unreadable;
            continue;
        }
        clips.push_back (std::move (*clip));
        decoded[i].reset();
        if (out.rowToShow < 0)
            out.rowToShow = (int)clips.size() - 1;
        ++out.imported;
    }
    out.status = importStatus (out);
    return out;
}

ImportOutcome importSoundFiles (std::vector<ClipRecord>& clips, const juce::StringArray& paths,
                                juce::AudioFormatManager& formats)
{
    if (paths.isEmpty())
        return {};
    const auto entries = planSoundImport (clips, paths);
    std::vector<std::optional<ClipRecord>> decoded (entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind == ImportEntry::Kind::decode)
            if (ClipRecord clip; makeImportedClip (entries[i].file, formats, clip))
                decoded[i] = std::move (clip);
    return finishSoundImport (clips, entries, decoded);
}
