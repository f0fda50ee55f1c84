/*
 * Turns chosen paths into clips at the end of the list in three steps. The plan sorts the paths
 * into refused, repeated and to be decoded; decoding fills one slot per entry, matched by index;
 * the finish appends the clips and words the status. A single file goes to a reader found for it,
 * then to one found by its content, then to the converter if there is one, and its size is judged
 * before its samples are read. The id made from the path ties the steps together: the plan marks
 * repeats by it, and the finish looks it up again because the list may have changed meanwhile.
 */
#include "clips/clip-import.h"

#include "analysis/mp3-gapless.h"
#include "analysis/sound-file-writers.h"
#include "analysis/tag-readers.h"
#include "app/audio-formats.h"
#include "app/shared-audio.h"
#include "clips/clip-analysis.h"
#include "clips/clip-table-text.h"
#include "platform/mpg123-audio-format.h"
#include "platform/regular-file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

juce::String importClipId (const juce::File& file)
{
    // The path alone is hashed, not the contents. A file changed in place keeps its id and counts
    // as a duplicate, while a copy in another folder gets an id of its own.
    return "import-" + clipTextHashHex (file.getFullPathName());
}

juce::String formatQualityName (const juce::String& formatName, juce::int64 fileBytes, double seconds, double rate,
                                int bitsPerSample, bool isFloat, const juce::String& fileName, double knownBitRate)
{
    const auto lower = formatName.toLowerCase();
    juce::String name;
    // The first substring found wins, so the order of these tests matters. A name that none of
    // them knows keeps its first word, which is how WMA, AC-3 or WebM from convertedFormatName
    // come through unchanged.
    if (lower.contains ("mp2") || lower.contains ("mp1"))
        name = lower.contains ("mp2") ? "MP2" : "MP1";
    else if (lower.contains ("mp3") || lower.contains ("mpeg"))
        name = "MP3";
    else if (lower.contains ("ogg") || lower.contains ("vorbis"))
        name = "OGG";
    else if (lower.contains ("opus"))
        name = "Opus";
    else if (lower.contains ("flac"))
        name = "FLAC";
    else if (lower.contains ("aiff"))
        name = "AIFF";
    else if (lower.contains ("wavpack") || lower.contains ("wave64"))
        name = formatName.upToFirstOccurrenceOf (" ", false, false); // no WAV, though their names hold one
    else if (lower.contains ("wav"))
        name = "WAV";
    else if (lower.contains ("windows media") || lower.contains ("aac") || lower.contains ("m4a") ||
             lower.contains ("mp4"))
        name = "AAC";
    else
        name = formatName.upToFirstOccurrenceOf (" ", false, false);

    auto text = name;
    const bool lossy = name == "MP3" || name == "MP2" || name == "MP1" || name == "OGG" || name == "Opus" ||
                       name == "AAC" || name == "WMA" || name == "AC-3";
    if (lossy)
    {
        // A known rate goes first because the file's size also counts its tags. Without one,
        // 96,000 bytes over 4 s give 96000 * 8 / 4 / 1000 = 192, shown as "192k". A length of 0.05
        // s or less shows no rate, since the division would mostly measure the headers.
        if (knownBitRate > 0.0)
            text << " " << juce::String ((juce::int64)std::nearbyint (knownBitRate / 1000.0)) << "k";
        else if (seconds > 0.05 && fileBytes != 0)
            text << " " << juce::String ((juce::int64)std::nearbyint ((double)fileBytes * 8.0 / seconds / 1000.0))
                 << "k";
    }
    else if (bitsPerSample > 0)
        text << " " << bitsPerSample << (isFloat ? "f" : "-bit");

    const auto khz = formatThousandths (rate);
    if (khz.isNotEmpty())
        text << " " << khz;
    const auto lowerFile = fileName.toLowerCase();
    // The dot makes the mark count only at the end of a part of the name: "kick-lq.mp3" is a
    // preview, "kick-lqx.mp3" is not.
    if (lowerFile.contains ("-lq."))
        text << " LQ preview";
    else if (lowerFile.contains ("-hq."))
        text << " HQ preview";
    return text.trim();
}

juce::String convertedFormatName (const juce::String& container, const juce::String& codec, const juce::File& file)
{
    static const std::pair<const char*, const char*> codecs[] = {
        {"aac", "AAC"},   {"opus", "Opus"}, {"vorbis", "Ogg-Vorbis"}, {"mp3", "MP3"},
        {"flac", "FLAC"}, {"alac", "ALAC"}, {"wmav", "WMA"},          {"ac3", "AC-3"}};
    // The codec is compared by its beginning, so wmav1 and wmav2 both give WMA. A PCM codec
    // matches no row and the container names the sound instead.
    for (const auto& [prefix, name] : codecs)
        if (codec.startsWithIgnoreCase (prefix))
            return name;
    const auto extension = file.getFileExtension().toLowerCase();
    // ffmpeg gives a family of containers as one list, such as "mov,mp4,m4a,3gp". Its first word
    // picks the family here, and the file's extension then picks the member.
    const auto kind = container.toLowerCase().upToFirstOccurrenceOf (",", false, false);
    if (kind == "mov")
        return extension == ".m4a" ? "M4A" : extension == ".mp4" ? "MP4" : extension == ".3gp" ? "3GP" : "MOV";
    if (kind == "matroska")
        return extension == ".webm" ? "WebM" : "MKV";
    static const std::pair<const char*, const char*> containers[] = {
        {"w64", "Wave64"}, {"wv", "WavPack"}, {"caf", "CAF"}, {"asf", "WMA"}, {"avi", "AVI"}};
    for (const auto& [id, name] : containers)
        if (kind == id)
            return name;
    return kind.toUpperCase();
}

namespace
{
// Gives back false in every case, so a caller can store its reason and leave in one return
// statement. The reason is dropped when no place for it was given.
bool refuse (juce::String* refusal, const juce::String& why)
{
    if (refusal != nullptr)
        *refusal = why;
    return false;
}

// "1:05:18" for a length in seconds.
juce::String clockText (double seconds)
{
    // Rounding comes before the split into hours, minutes and seconds, so 3599.6 s reads "1:00:00"
    // and no field can show 60.
    const auto whole = (juce::int64)std::llround (seconds);
    return juce::String (whole / 3600) + ":" + juce::String ((whole / 60) % 60).paddedLeft ('0', 2) + ":" +
           juce::String (whole % 60).paddedLeft ('0', 2);
}

// "172,800,000".
juce::String withThousands (juce::int64 n)
{
    auto digits = juce::String (n);
    // Works from the right, where a comma put in does not shift the places still to come:
    // "172800000" becomes "172800,000" at 6 and "172,800,000" at 3. It expects n to be 0 or more,
    // as a minus sign would count as a digit.
    for (int at = digits.length() - 3; at > 0; at -= 3)
        digits = digits.substring (0, at) + "," + digits.substring (at);
    return digits;
}

// "3.81 s", "4:05", "1:00:00": a length in seconds as a reader of the status takes it in.
juce::String spanText (double seconds)
{
    // From 59.995 on, two decimals would round to "60.00 s", so such a length goes on to the next
    // form and reads "1:00".
    if (seconds < 59.995)
        return juce::String (seconds, 2) + " s";
    const auto whole = (juce::int64)std::llround (seconds);
    // The rounded value is compared, not the raw one, so 3599.6 s becomes "1:00:00" and not
    // "60:00".
    return whole < 3600 ? juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2)
                        : clockText (seconds);
}

// What a damaged or cut file gave, as a clause: "it was cut short, and 2.14 s of its 4.00 s came
// in"; empty for a file read whole.
juce::String troubleClause (const SoundReadReport& read, double rate)
{
    const bool damaged = read.damagedSpans > 0;
    // A rate that is not above 0 also gives no clause, because every length below is a division by
    // it.
    if (!(damaged || read.cutShort) || !(rate > 0.0))
        return {};
    juce::String clause = damaged && read.cutShort ? "it is damaged and cut short"
                          : damaged                ? "it is damaged"
                                                   : "it was cut short";
    // Frames filled with silence are part of framesRead, so they are taken off to leave what was
    // really decoded.
    const auto heard = read.framesRead - read.silencedFrames;
    const auto came = spanText ((double)heard / rate);
    if (read.namedFrames > heard)
    {
        const auto named = spanText ((double)read.namedFrames / rate);
        // When both lengths round to the same text, the missing frames are counted instead. At 48
        // kHz, 191,900 of 192,000 frames would read "4.00 s of its 4.00 s", so it says "all but
        // 100 frames of its 4.00 s".
        clause << ", and " << (came == named ? "all but " + withThousands (read.namedFrames - heard) + " frames" : came)
               << " of its " << named << " came in";
    }
    else
        clause << ", and " << came << " came in";
    if (read.silencedFrames > 0)
        clause << ", with " << spanText ((double)read.silencedFrames / rate)
               << " it could not decode left silent in its place";
    return clause;
}

// The first 64 KiB of an MPEG audio file after the ID3v2 tags at its start, however long; where
// they start in tagsEnd.
juce::MemoryBlock mpegBytesAfterTags (const juce::File& file, juce::int64& tagsEnd)
{
    tagsEnd = 0;
    juce::MemoryBlock bytes;
    auto stream = platform::openRegularFile (file);
    if (stream == nullptr)
        return bytes;
    juce::int64 at = 0;
    // Several tags may follow one another. The walk ends at the first place without "ID3", at a
    // failed seek, or after 16 tags, so a file made of nothing but tags cannot hold it up for
    // long.
    for (int tags = 0; tags < 16 && stream->setPosition (at); ++tags)
    {
        juce::uint8 h[10];
        if (stream->read (h, 10) != 10 || std::memcmp (h, "ID3", 3) != 0)
            break;
        // An ID3v2 size has seven bits in each of four bytes, and leaves out the tag's own 10-byte
        // header. Bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, and the next tag or the sound then
        // starts 267 bytes further on.
        const juce::int64 size =
            ((juce::int64) (h[6] & 0x7f) << 21) | ((h[7] & 0x7f) << 14) | ((h[8] & 0x7f) << 7) | (h[9] & 0x7f);
        at += 10 + size + ((h[5] & 0x10) != 0 ? 10 : 0); // a footer repeats the header
    }
    if (stream->setPosition (at))
        stream->readIntoMemoryBlock (bytes, 65536);
    tagsEnd = at;
    return bytes;
}

// Both ways of reading a file end here. The callers have checked that rate is above 0, as the
// length is divided by it. A bitRate of 0 means unknown, and formatQualityName then works one out
// from the file's size.
ClipRecord makeClip (const juce::File& file, const SharedAudioBuffer& audio, double rate, int bits, bool isFloat,
                     const juce::String& formatName, const juce::StringPairArray* metadata, double bitRate = 0.0)
{
    ClipRecord made;
    made.id = importClipId (file);
    made.name = file.getFileNameWithoutExtension().replaceCharacter ('_', ' ').trim();
    // A file called "___.wav" has nothing left once its underscores are spaces and trimmed away.
    if (made.name.isEmpty())
        made.name = "clip";
    made.description = made.name;
    made.state = ClipState::ready;
    made.sampleRate = rate;
    made.bitDepth = bits;
    made.bitFloat = isFloat;
    made.channels = std::max (1, audio->getNumChannels());
    made.lengthSeconds = audio->getNumSamples() / rate;
    made.quality = formatQualityName (formatName, file.getSize(), made.lengthSeconds, made.sampleRate, made.bitDepth,
                                      made.bitFloat, file.getFileName(), bitRate);
    made.kind = clipLengthKind (false, made.lengthSeconds);
    made.audio = audio;
    made.cropStart = 0;
    // The crop begins as the whole sound, its end being one past the last sample.
    made.cropEnd = audio->getNumSamples();
    made.fileTags = readFileTags (file, metadata, made.name);
    readQuickTempoAndKey (made);
    return made;
}

// Through the converter, for a file no reader of the program takes.
bool convertedClip (const juce::File& file, const ImportOptions& options, juce::int64 room, ClipRecord& clip,
                    juce::String* refusal)
{
    auto converted = options.convert (file, room);
    // Tested before the missing audio below, so that a sound too large for the room is refused
    // with the budget's reason and not as a failed conversion.
    if (converted.neededBytes > room)
        return refuse (refusal, options.budget.reason (converted.neededBytes, options.heldBytes));
    if (converted.audio == nullptr || converted.audio->getNumSamples() == 0 || !(converted.sampleRate > 0.0))
    {
        return refuse (refusal, whyNotConverted (converted, file));
    }
    // No bit rate is handed on, so the Quality text of a lossy sound takes it from the file's size
    // and length. The clip is written only here, after the last refusal, and stays as it was when
    // the conversion fails.
    clip = makeClip (
        file, converted.audio, converted.sampleRate, converted.bitsPerSample, converted.isFloat,
        convertedFormatName (converted.formatName.upToFirstOccurrenceOf (" ", false, false), converted.codec, file),
        nullptr);
    return true;
}
} // namespace

bool makeImportedClip (const juce::File& file, juce::AudioFormatManager& formats, ClipRecord& clip,
                       const ImportOptions& options, juce::String* remark)
{
    if (file.getFullPathName().isEmpty() || !file.exists())
        return refuse (remark, "there is no such file");
    if (file.isDirectory())
        return refuse (remark, "it is a folder");
    // Asked before anything is opened, because reading from a pipe or a device may wait without
    // end.
    if (!platform::isRegularFile (file))
        return refuse (remark, "it is no regular file");
    if (file.getSize() == 0)
        return refuse (remark, "the file is empty");

    // Worked out once from what the clips already hold, so the converter and the reader are bound
    // by the same limit.
    const auto room = options.budget.roomForOneSound (options.heldBytes);
    auto reader = createFileReader (formats, file);
    bool byContent = false;
    // Remembered for the remark at the end, which tells the user when the name and the contents do
    // not agree.
    if (reader == nullptr && (reader = createReaderByContent (formats, file)) != nullptr)
        byContent = true;
    if (reader == nullptr)
    {
        // No reader has given a reason of its own at this point, so the converter's verdict is
        // final, with its reason in remark.
        if (options.convert)
            return convertedClip (file, options, room, clip, remark);
        return refuse (remark, whyNoReader (file));
    }
    // A file the program's reader takes but finds no sound in may still be read by the converter;
    // when neither does, the reader's reason stands.
    const auto orConverted = [&] (const juce::String& why)
    {
        if (options.convert && convertedClip (file, options, room, clip, remark))
            return true;
        // This writes over the reason that a failed conversion has just left in remark, which is
        // how the reader's own comes to stand.
        return refuse (remark, why);
    };
    if (!(reader->sampleRate > 0.0) || reader->numChannels < 1)
        return orConverted (noReadableSoundClause);
    if (reader->numChannels > (unsigned int)maxSharedAudioChannels)
        return refuse (remark, "it has " + juce::String (reader->numChannels) + " channels, and at most " +
                                   juce::String (maxSharedAudioChannels) + " can be read");

    // JUCE's MP3 reader counts frames of 1152 samples and keeps the encoder's gap; the
    // program's own MPEG reader needs neither correction.
    const bool mp3 = reader->getFormatName().containsIgnoreCase ("mp3");
    // A Layer III frame of MPEG-2 holds 576 samples, half of what JUCE's reader counts. The true
    // number is needed already here, since the limits below are judged by the corrected length.
    const int samplesPerFrame = mp3 ? readMp3SamplesPerFrame (file) : defaultSamplesPerFrame;
    const auto frames = framesTheReaderCanGive (*reader, samplesPerFrame);
    if (frames < 1)
        return orConverted (whyNoFrames (file));
    // The limits on channels, length and memory refuse at once and do not turn to the converter:
    // there is sound in the file, only too much of it. This one counts frames, not time, so at 96
    // kHz it is reached after half an hour.
    if (frames > maxSharedAudioSamples)
        return refuse (remark, "it is " + clockText ((double)frames / reader->sampleRate) +
                                   " long, and a sound may hold at most " + withThousands (maxSharedAudioSamples) +
                                   " frames (an hour at 48 kHz)");
    // Uses the length from the header, so a sound that does not fit is turned away before its
    // samples take up memory.
    if (const auto needed = soundBytes ((int)reader->numChannels, frames); needed > room)
        return refuse (remark, options.budget.reason (needed, options.heldBytes));

    juce::String failure;
    SoundReadReport read;
    // Both ways take the same limits and fill the same report, so nothing further down depends on
    // where the samples are kept.
    auto audio =
        options.soundFolder != juce::File()
            ? readAudioIntoFiles (*reader, options.soundFolder, samplesPerFrame, maxSharedAudioSamples, &failure, &read)
            : readAudioShared (*reader, samplesPerFrame, maxSharedAudioSamples, &failure, &read);
    if (audio == nullptr || audio->getNumSamples() == 0)
        return orConverted (noReadableSoundClause);
    // The first bytes tell what a header frame or an extended format chunk says beyond the reader.
    juce::MemoryBlock head;
    if (auto stream = platform::openRegularFile (file))
        stream->readIntoMemoryBlock (head, 65536);
    // The encoder's delay and padding that the file names are not part of the sound.
    if (mp3)
        audio = trimMp3Gapless (audio, head.getData(), head.getSize());
    // The rate from the reading stands for other formats. For MPEG audio it is replaced below by
    // what the stream's own frames say.
    double bitRate = read.bitRate;
    auto formatName = reader->getFormatName();
    if (reader->getFormatName() == platform::Mpg123AudioFormat::formatName || mp3)
    {
        // However long the tags before it, the stream is judged by its own first frames.
        juce::int64 tagsEnd = 0;
        // The bytes in head will not do here: a cover picture in the tags can be larger than its
        // 64 KiB and leave no frame of sound in it.
        const auto stream = mpegBytesAfterTags (file, tagsEnd);
        bool fromHeaderFrame = false;
        bitRate = readMp3BitRate (stream.getData(), stream.getSize(), &fromHeaderFrame);
        // Without a header frame that names it, a VBR stream's rate is its frames' over all of them,
        // not its first frame's.
        if (auto whole = platform::openRegularFile (file);
            whole != nullptr && !fromHeaderFrame && bitRate > 0 && whole->setPosition (tagsEnd))
            if (const int average = readMpegAverageBitRate (*whole); average > 0)
                bitRate = average;
        if (const int layer = readMpegLayer (stream.getData(), stream.getSize()); layer == 1 || layer == 2)
            formatName = layer == 2 ? "MP2" : "MP1";
    }
    // A WAV of 12 bits in 16-bit words holds 12.
    int bits = (int)reader->bitsPerSample;
    // A count of 0, or one not below the reader's own, changes nothing. The reader's name is
    // checked as well, so that the figure is used for a WAV alone.
    if (const int valid = wavValidBits (head.getData(), head.getSize());
        valid > 0 && valid < bits && reader->getFormatName().startsWithIgnoreCase ("WAV"))
        bits = valid;
    // An MP3 has been trimmed by now, so the length, the crop and any rate worked out from them
    // leave out the encoder's gap.
    clip = makeClip (file, audio, reader->sampleRate, bits, reader->usesFloatingPointData, formatName,
                     &reader->metadataValues, bitRate);
    // The speakers a WAV's extended format names for its channels, where they are not the usual ones.
    const auto named = (juce::uint32)reader->metadataValues.getValue ("ChannelMask", "0").getLargeIntValue();
    if (namesOtherSpeakers (audio->getNumChannels(), named))
        clip.speakerMask = named;
    // A file that was read sets remark too, to an empty text when there is nothing to tell.
    // finishSoundImport relies on that and shows whatever is not empty.
    if (remark != nullptr)
    {
        juce::StringArray clauses;
        // An MPEG stream's layer is told from its first frame after its tags, however long. A name
        // that says what the file holds (an .mp2 of Layer II, which no reader takes by its name) is
        // not a misnamed file.
        const bool mpegLayer = formatName == "MP1" || formatName == "MP2";
        const auto held =
            mpegLayer ? formatName : describeSoundBytes (head.getData(), juce::jmin ((size_t)4096, head.getSize()));
        // An AIFF-C is an AIFF by its bytes, under either name.
        const bool aiff = held.startsWith ("AIFF") && file.hasFileExtension ("aif;aiff;aifc");
        // Layer II sound found by content in "a.mp2" adds no clause, since "mp2" is its extension,
        // while the same bytes in "a.wav" give "it holds MP2 sound, read as such".
        if (byContent && !aiff && !file.hasFileExtension (held.toLowerCase()))
            clauses.add ("it holds " + held + " sound, read as such");
        clauses.add (troubleClause (read, reader->sampleRate));
        // troubleClause gives an empty text for a file read whole, which would otherwise leave a
        // stray "; " in the remark.
        clauses.removeEmptyStrings();
        *remark = clauses.joinIntoString ("; ");
    }
    return true;
}

std::vector<ImportEntry> planSoundImport (const std::vector<ClipRecord>& clips, const juce::StringArray& paths)
{
    std::vector<ImportEntry> entries;
    // The ids met so far in this call. A path chosen twice is decoded at its first place and is a
    // duplicate at the second.
    std::set<juce::String> planned;
    for (const auto& path : paths)
    {
        ImportEntry entry;
        // juce::File expects a full path and would resolve a relative one against the working
        // folder, so other text becomes an empty File, which stands for "no usable path" below.
        entry.file = path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        entry.name = entry.file != juce::File() ? entry.file.getFileName() : path.trim();
        if (entry.file == juce::File() || entry.file.isDirectory())
        {
            // Only the reason is set, as the entry's kind is unreadable from the start.
            entry.refusal = entry.file.isDirectory() ? "it is a folder"
                            : path.trim().isEmpty()  ? "no file was named"
                                                     : "the path is not a full one";
            if (entry.name.isEmpty())
                entry.name = "(no name)";
            entries.push_back (entry);
            continue;
        }
        // Whether the file exists is not asked here. A missing one is planned like the others and
        // refused by makeImportedClip with a reason of its own.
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
// With 2 imported, 1 duplicate and 1 empty file this gives "Imported 2 sounds. 1 was already in
// the list. 1 file could not be read. x.wav: the file is empty".
juce::String importStatus (const ImportOutcome& out, const juce::StringArray& remarks)
{
    // Which files could not be read and why, or were read otherwise than named, one after the other.
    const auto why =
        remarks.isEmpty() ? juce::String() : ". " + remarks.joinIntoString (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    // A duplicate is no failure: the status speaks of failure alone only when there was neither a
    // new sound nor a listed one.
    if (out.imported + out.duplicates == 0)
        return (out.unreadable == 1 ? "Could not read that file" : "Could not read those files") + why;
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
    return status + why;
}
} // namespace

ImportOutcome finishSoundImport (std::vector<ClipRecord>& clips, const std::vector<ImportEntry>& entries,
                                 std::vector<DecodedImport>& decoded)
{
    ImportOutcome out;
    if (entries.empty())
        return out;
    // Searches the list as it stands at each call, including clips appended earlier in the loop,
    // which is how the second mention of a file finds the first.
    const auto rowOf = [&clips] (const juce::String& id)
    {
        for (int i = 0; i < (int)clips.size(); ++i)
            if (clips[(size_t)i].id == id)
                return i;
        return -1;
    };
    juce::StringArray remarks;
    // Counts the file and names it in one step, so the number and the remarks agree. An entry that
    // was never decoded because keepGoing stopped the work has an empty reason and gets the
    // general wording.
    const auto unreadable = [&] (const ImportEntry& entry, const juce::String& why)
    {
        ++out.unreadable;
        remarks.add (entry.name + ": " + (why.isNotEmpty() ? why : juce::String ("it could not be read")));
    };
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        // decoded may be shorter than entries, and an entry beyond its end is treated like one
        // with an empty slot.
        auto* slot = i < decoded.size() ? &decoded[i] : nullptr;
        auto* clip = slot != nullptr && slot->clip.has_value() ? &*slot->clip : nullptr;
        const auto why = slot != nullptr ? slot->remark : juce::String();
        if (entry.kind == ImportEntry::Kind::unreadable)
        {
            unreadable (entry, entry.refusal);
            continue;
        }
        // Comes before the search of the list, so a file that failed to decode is reported as
        // unreadable even if its id has turned up there meanwhile.
        if (entry.kind == ImportEntry::Kind::decode && clip == nullptr)
        {
            unreadable (entry, why);
            continue;
        }
        if (const int row = rowOf (entry.id); row >= 0)
        {
            // This takes in both planned duplicates and decoded clips whose id arrived in the
            // meantime. Such a clip is not appended and stays in its slot.
            ++out.duplicates;
            if (out.rowToShow < 0)
                out.rowToShow = row;
            continue;
        }
        if (clip == nullptr)
        {
            // Planned as a repeat of a file of this import that could not be read after all.
            unreadable (entry, why);
            continue;
        }
        clips.push_back (std::move (*clip));
        // Moving the clip out leaves the optional set, so it is emptied to keep a spent clip from
        // being taken for a decoded one.
        slot->clip.reset();
        if (why.isNotEmpty())
            remarks.add (entry.name + ": " + why);
        if (out.rowToShow < 0)
            out.rowToShow = (int)clips.size() - 1;
        ++out.imported;
    }
    out.status = importStatus (out, remarks);
    out.remarked = !remarks.isEmpty();
    return out;
}

// options comes by value because heldBytes grows during the work, and the caller's own copy must
// not change.
std::vector<DecodedImport> decodeSoundImport (const std::vector<ImportEntry>& entries,
                                              juce::AudioFormatManager& formats, ImportOptions options,
                                              const std::function<bool()>& keepGoing,
                                              const std::function<void()>& afterEach)
{
    // One slot for every entry, also for those skipped or never reached, since finishSoundImport
    // matches the two by index.
    std::vector<DecodedImport> decoded (entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Skipped entries neither ask keepGoing nor call afterEach, so a count kept by afterEach
        // runs over the files to be decoded only.
        if (entries[i].kind != ImportEntry::Kind::decode)
            continue;
        if (keepGoing && !keepGoing())
            break;
        ClipRecord clip;
        if (makeImportedClip (entries[i].file, formats, clip, options, &decoded[i].remark))
        {
            // These clips join the list only at the finish, so each must be counted here to lessen
            // the room for the next. It is done before the move below, while clip still has its
            // audio.
            options.heldBytes += soundBytes (clip.audio->getNumChannels(), clip.audio->getNumSamples());
            decoded[i].clip = std::move (clip);
        }
        if (afterEach)
            afterEach();
    }
    return decoded;
}

ImportOutcome importSoundFiles (std::vector<ClipRecord>& clips, const juce::StringArray& paths,
                                juce::AudioFormatManager& formats, const ImportOptions& options)
{
    if (paths.isEmpty())
        return {};
    const auto entries = planSoundImport (clips, paths);
    auto decoded = decodeSoundImport (entries, formats, options);
    // Needs the same entries that were decoded, in the same order.
    return finishSoundImport (clips, entries, decoded);
}
