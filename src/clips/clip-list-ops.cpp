#include "clips/clip-list-ops.h"

#include "analysis/sound-file-writers.h"
#include "clips/saved-file-rule.h"
#include "clips/waveform-overview.h"
#include "platform/opus-audio-format.h"
#include "platform/unicode-letters.h"

#include <unordered_map>

void insertClip (std::vector<ClipRecord>& clips, int position, ClipRecord clip, int& currentRow)
{
    position = juce::jlimit (0, (int)clips.size(), position);
    clips.insert (clips.begin() + position, std::move (clip));
    if (currentRow >= position)
        ++currentRow;
}

namespace
{
// "Kick" -> base "Kick" from 2, "Take 7" -> base "Take" from 8.
std::pair<juce::String, juce::int64> duplicateBase (const juce::String& name)
{
    juce::String base = name.isEmpty() ? juce::String ("Clip") : name;
    juce::int64 first = 2;
    const int space = base.lastIndexOfChar (' ');
    if (space > 0)
    {
        const auto tail = base.substring (space + 1);
        if (tail.isNotEmpty() && tail.containsOnly ("0123456789") && tail.length() <= 9)
        {
            first = std::max<juce::int64> (2, tail.getLargeIntValue() + 1);
            base = base.substring (0, space);
        }
    }
    return {base, first};
}

// The first of 1000 numbers from `from` on whose name is free (`from` moved past the ones taken),
// else "<base> copy".
template <typename Taken>
juce::String freeDuplicateName (const juce::String& base, juce::int64 first, juce::int64& from, Taken&& taken)
{
    for (; from < first + 1000; ++from)
    {
        const auto candidate = base + " " + juce::String (from);
        if (!taken (candidate))
            return candidate;
    }
    return base + " copy";
}
} // namespace

juce::String duplicateClipName (const std::vector<ClipRecord>& clips, const juce::String& name)
{
    const auto [base, first] = duplicateBase (name);
    auto from = first;
    return freeDuplicateName (base, first, from,
                              [&clips] (const juce::String& candidate) {
                                  return std::any_of (clips.begin(), clips.end(),
                                                      [&] (const ClipRecord& c) { return c.name == candidate; });
                              });
}

DuplicateNamer::DuplicateNamer (const std::vector<ClipRecord>& clips)
{
    for (const auto& clip : clips)
        taken.insert (clip.name);
}

juce::String DuplicateNamer::take (const juce::String& name)
{
    const auto [base, first] = duplicateBase (name);
    auto& from = resumeAt.try_emplace (base + "\n" + juce::String (first), first).first->second;
    auto chosen = freeDuplicateName (base, first, from,
                                     [this] (const juce::String& candidate) { return taken.count (candidate) > 0; });
    taken.insert (chosen);
    return chosen;
}

ClipRecord makeClipDuplicate (const ClipRecord& source, const juce::String& newName)
{
    ClipRecord copy (source);
    copy.id = "copy-" + makeDashedUuid();
    copy.name = newName;
    copy.nameEdited = true;
    // The sound, its session WAV and its overview stay the source's: no edit writes into a sound,
    // an edit that changes one makes a new one, and the clip list's store then gives that clip a
    // file of its own while the other keeps the shared one.
    copy.savedFile = {};
    copy.state = ClipState::ready;
    copy.stateError = {};
    copy.livePeaks.clear();
    copy.analysisTicket = 0;
    if (copy.overview.empty() && copy.audio != nullptr)
        copy.overview = makeWaveformPoints (*copy.audio);
    return copy;
}

juce::String safeFileStem (const juce::String& name)
{
    // Letters and digits of any script stay (with the marks that belong to them); every run of
    // anything else, the characters a file system refuses among them, becomes one "_".
    constexpr int maxCharacters = 80;
    constexpr size_t maxBytes = 200; // of UTF-8, leaving room for the rate, a count and the extension
    juce::String out;
    int characters = 0;
    size_t bytes = 0;
    bool pendingGap = false;
    const auto trimmed = name.trim();
    for (auto p = trimmed.getCharPointer(); !p.isEmpty();)
    {
        const auto ch = p.getAndAdvance();
        const bool joins = !pendingGap && out.isNotEmpty() && platform::isJoiningMark (ch);
        if (!joins && !platform::isLetterOrDigit (ch))
        {
            pendingGap = true;
            continue;
        }
        const auto piece = (pendingGap && out.isNotEmpty() ? juce::String ("_") : juce::String()) +
                           juce::String::charToString (platform::toLowerCase (ch));
        const auto pieceBytes = piece.getNumBytesAsUTF8();
        if (characters + piece.length() > maxCharacters || bytes + pieceBytes > maxBytes)
            break;
        out += piece;
        characters += piece.length();
        bytes += pieceBytes;
        pendingGap = false;
    }
    if (out.isEmpty())
        out = "clip";
    return out;
}

juce::String rateTag (double sampleRate)
{
    if (!(sampleRate > 0.0))
        return {};
    auto khz = juce::String (sampleRate / 1000.0, 3);
    while (khz.containsChar ('.') && (khz.endsWithChar ('0') || khz.endsWithChar ('.')))
        khz = khz.dropLastCharacters (1);
    return khz + "kHz";
}

bool renameSavedFile (ClipRecord& clip, juce::String& error)
{
    return renameSavedFile (clip, error, savedFileFolders());
}

bool renameSavedFile (ClipRecord& clip, juce::String& error, const juce::Array<juce::File>& saveFolders)
{
    if (clip.savedFile.isEmpty() || !juce::File::isAbsolutePath (clip.savedFile))
        return true;
    const juce::File saved (clip.savedFile);
    // Only a sound file as the program saves them moves with the name, and only inside the
    // folders it saves into, by where the file really lies: never a link nor a document, and never
    // a file a stored list names elsewhere.
    if (!saved.existsAsFile() || saved.isSymbolicLink() || !hasSavedClipExtension (saved) ||
        keptSavedFile (clip.savedFile, saveFolders) == juce::File())
        return true;

    // The extension is taken from the file name itself, never from a dotted folder.
    const auto fileName = saved.getFileName();
    const int dot = fileName.lastIndexOfChar ('.');
    const auto extension = dot > 0 ? fileName.substring (dot) : juce::String();
    const auto stem = dot > 0 ? fileName.substring (0, dot) : fileName;

    // A number after the rate ("_2", "_3") only kept the file from another of the same name.
    auto named = stem;
    const int numberAt = stem.lastIndexOfChar ('_');
    if (numberAt > 0 && stem.substring (numberAt + 1).isNotEmpty() &&
        stem.substring (numberAt + 1).containsOnly ("0123456789") &&
        stem.substring (0, numberAt).endsWithIgnoreCase ("khz"))
        named = stem.substring (0, numberAt);

    juce::String tag;
    const int underscore = named.lastIndexOfChar ('_');
    if (underscore > 0 && named.substring (underscore + 1).endsWithIgnoreCase ("khz"))
        tag = named.substring (underscore + 1);
    else
        tag = rateTag (clip.sampleRate);

    const auto base = safeFileStem (clip.name) + (tag.isNotEmpty() ? "_" + tag : juce::String());
    // A file already named after the clip stays as it is.
    if (named == base)
        return true;
    const auto folder = saved.getParentDirectory();
    auto target = folder.getChildFile (base + extension);
    if (target.getFullPathName().equalsIgnoreCase (saved.getFullPathName()))
        return true;
    for (int n = 2; target.existsAsFile(); ++n)
        target = folder.getChildFile (base + "_" + juce::String (n) + extension);

    if (!saved.moveFileTo (target))
    {
        error = "Could not rename the saved file";
        return false;
    }
    clip.savedFile = target.getFullPathName();
    return true;
}

bool cropClipToRange (ClipRecord& clip)
{
    if (clip.audio == nullptr || clip.audio->getNumSamples() == 0 || !clip.hasAudioRange())
        return false;
    auto audio = copyClipRange (clip);
    clip.audio = audio;
    clip.cropStart = 0;
    clip.cropEnd = -1;
    clip.fadeIn = 0;
    clip.fadeOut = 0;
    clip.channels = std::max (1, audio->getNumChannels());
    if (clip.sampleRate > 0.0)
        clip.lengthSeconds = audio->getNumSamples() / clip.sampleRate;
    reclassClip (clip);
    clip.lengthText = {};
    clip.overview = makeWaveformPoints (*audio);
    clip.livePeaks.clear();
    clip.capturedMp3.reset();
    clip.savedFile = {};
    clip.sessionDirty = true;
    return true;
}

juce::String exportExtension (int formatIndex)
{
    static const char* const extensions[] = {".wav", ".aiff", ".flac", ".ogg", ".mp3", ".opus"};
    return extensions[juce::jlimit (0, 5, formatIndex)];
}

SaveTarget writeClipExport (const ClipJob& job, const juce::File& file)
{
    // JUCE lists FLAC's levels 0 to 8 as its quality options; 5 is the format's usual default.
    constexpr int flacCompressionLevel = 5;
    SaveTarget result;
    if (job.audio == nullptr || job.audio->getNumSamples() == 0 || !(job.sampleRate > 0.0))
    {
        result.error = "Clip has no audio";
        return result;
    }

    juce::StringPairArray tags;
    if (job.name.isNotEmpty())
        tags.set ("title", job.name);
    const auto& audio = *job.audio;
    bool ok = false;

    switch (juce::jlimit (0, 5, (int)job.formatIndex))
    {
    case 0:
        ok = writeWavFile (file, audio, job.sampleRate, job.bitDepth, tags, result.error);
        break;
    case 1:
    {
        juce::AiffAudioFormat aiff;
        ok = writeAudioFile (aiff, file, audio, job.sampleRate, job.bitDepth, SampleFormat::integral, 0,
                             toWriterMetadata (tags), result.error);
        break;
    }
    case 2:
    {
        juce::FlacAudioFormat flac;
        ok = writeAudioFile (flac, file, audio, job.sampleRate, std::min (24, job.bitDepth), SampleFormat::integral,
                             flacCompressionLevel, toWriterMetadata (tags), result.error);
        if (ok && job.bitDepth > 24)
            result.note = "Saved as 24-bit. This format does not store 32-bit float.";
        break;
    }
    case 3:
    {
        juce::OggVorbisAudioFormat ogg;
        ok = writeAudioFile (ogg, file, audio, job.sampleRate, 16, SampleFormat::integral, 8, toWriterMetadata (tags),
                             result.error);
        break;
    }
    case 4:
        ok = writeMp3File (file, audio, job.sampleRate, result.error);
        break;
    default:
    {
        platform::OpusAudioFormat opus;
        ok = writeAudioFile (opus, file, audio, job.sampleRate, 16, SampleFormat::integral, 2, toWriterMetadata (tags),
                             result.error);
        break;
    }
    }
    result.ok = ok;
    if (ok)
        result.file = file.getFullPathName();
    return result;
}

std::vector<ClipRecord*> findClipsById (std::vector<ClipRecord>& clips, const juce::StringArray& ids)
{
    std::unordered_map<juce::String, ClipRecord*> byId;
    byId.reserve ((size_t)ids.size());
    for (const auto& id : ids)
        if (id.isNotEmpty())
            byId.emplace (id, nullptr);
    for (auto& clip : clips)
        if (auto wanted = byId.find (clip.id); wanted != byId.end() && wanted->second == nullptr)
            wanted->second = &clip;
    std::vector<ClipRecord*> found;
    found.reserve ((size_t)ids.size());
    for (const auto& id : ids)
    {
        const auto at = byId.find (id);
        found.push_back (at != byId.end() ? at->second : nullptr);
    }
    return found;
}

ClipRecord* findClipById (std::vector<ClipRecord>& clips, const juce::String& id)
{
    if (id.isEmpty())
        return nullptr;
    for (auto& clip : clips)
        if (clip.id == id)
            return &clip;
    return nullptr;
}
