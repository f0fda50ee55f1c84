/*
 * Turns a decoded sound into a filled row of the clip list. Preparing needs no list: the sound is
 * cut to the length limit, a short one loses its quiet ends, and a page's sound gets a crop.
 * Filling then finds the placeholder row by the capture's id, compares a page's sound with the
 * clips already there, and either drops the placeholder or writes the sound into it. Tags, tempo
 * and key can be read along with the preparing and go onto the row after it is filled. The row
 * must exist beforehand, since nothing here adds one.
 */
#include "clips/captured-clip.h"

#include "analysis/tag-readers.h"
#include "app/seconds-text.h"
#include "clips/clip-analysis.h"
#include "clips/clip-table-text.h"
#include "clips/clip-text-limits.h"
#include "platform/untrusted-input.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
// The two code points are the middle dot and the bullet.
const juce::String separators =
    juce::String (" :") + juce::String::charToString (0x00b7) + juce::String::charToString (0x2022) + "-|/";

// Gives -1 when no clip has the id, so the result must be tested before it is used as an index.
int rowOf (const std::vector<ClipRecord>& clips, const juce::String& id)
{
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].id == id)
            return (int)i;
    return -1;
}

// The loudest channel decides, so a sound present in one channel alone still counts as audible.
float largestMagnitudeAt (const juce::AudioBuffer<float>& audio, int index)
{
    float m = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        m = juce::jmax (m, std::abs (audio.getSample (c, index)));
    return m;
}

// The first tag with this label decides: a value that is not blank is kept, a blank one is filled,
// and a new tag is added only when there is none.
void setDescriptionTag (FileTagList& tags, const juce::String& text)
{
    for (auto& tag : tags)
        if (tag.label.equalsIgnoreCase ("Description"))
        {
            if (tag.value.trim().isEmpty())
                tag.value = text;
            return;
        }
    tags.push_back ({"Description", text});
}
} // namespace

// For "Play: Door slam" the character after "play" is a colon, so the word and ": " go.
// "Playground" stays whole because "g" is no separator. At most one leading word is removed.
juce::String cleanClipTitle (const juce::String& name)
{
    const auto trimmed = name.trim();
    const auto lower = trimmed.toLowerCase();

    for (auto word : {"play", "pause", "preview", "stop"})
    {
        const juce::String w (word);
        // Two more characters than the word are required: one for the separator and one for what
        // follows it.
        if (!lower.startsWith (w) || trimmed.length() < w.length() + 2)
            continue;
        const auto next = trimmed[w.length()];
        if (!(juce::CharacterFunctions::isWhitespace (next) || separators.containsChar (next)))
            continue;
        auto rest = trimmed.substring (w.length());
        rest = rest.trimCharactersAtStart (juce::String (" \t") + separators).trim();
        // A rest of one character is no useful title, so "Play: A" keeps its full text.
        if (rest.length() > 1)
            return rest;
    }
    return trimmed;
}

std::vector<float> compareOutline (const juce::AudioBuffer<float>& audio, double rate)
{
    std::vector<float> outline;
    const int length = audio.getNumSamples(), channels = audio.getNumChannels();
    if (length <= 0 || channels <= 0 || !(rate > 0.0))
        return outline;

    // At 44100 Hz one value averages about 5.5 samples. Below 8000 Hz the step stays at 1, so each
    // sample gives one value and nothing is stretched.
    const double step = juce::jmax (rate / 8000.0, 1.0);
    const int count = juce::jlimit (0, 16000, (int)(length / step));
    outline.resize ((size_t)count);
    for (int k = 0; k < count; ++k)
    {
        // Both bounds are computed from k and not added up, so a fractional step does not drift:
        // at 44100 Hz the first ranges are 0 to 5, 5 to 11 and 11 to 16. Each range holds at least
        // one sample, which keeps the divisor below above zero.
        const int d = (int)(k * step);
        const int e = juce::jmin (length, juce::jmax (d + 1, (int)((k + 1) * step)));
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const auto* x = audio.getReadPointer (c);
            for (int i = d; i < e; ++i)
                sum += x[i];
        }
        outline[(size_t)k] = (float)(sum / ((double)(e - d) * channels));
    }
    return outline;
}

bool isSameSound (const juce::AudioBuffer<float>& a, double rateA, const juce::AudioBuffer<float>& b, double rateB)
{
    // Written as a negated comparison so that a rate that is not a number is refused too.
    if (!(rateA > 0.0) || !(rateB > 0.0))
        return false;
    const double dA = a.getNumSamples() / rateA, dB = b.getNumSamples() / rateB;
    const double m = juce::jmax (dA, dB);
    // The 3 % rules above one second and the fixed 0.03 s below it: 10 s may differ by 0.3 s, 0.5
    // s by 0.03 s. Two empty sounds are not the same sound.
    if (!(m > 0.0) || std::abs (dA - dB) > juce::jmax (0.03 * m, 0.03))
        return false;

    const auto eA = compareOutline (a, rateA), eB = compareOutline (b, rateB);
    const int n = (int)juce::jmin (eA.size(), eB.size());
    // At 8000 values per second 64 values are 8 ms; anything shorter is too little to compare and
    // counts as different.
    if (n < 64)
        return false;

    // The lag reaches at most 240 values, 30 ms at 8000 per second, and less for short outlines:
    // 500 values allow 100. At least four fifths of the shorter outline must overlap, so a match
    // cannot rest on a small piece.
    const int maxLag = juce::jmin (n / 5, 240);
    const int minOverlap = (4 * n) / 5;
    double best = 0.0;
    for (int k = -maxLag; k <= maxLag; ++k)
    {
        // A positive k skips the first k values of b, a negative one skips those of a.
        const int startB = juce::jmax (k, 0), startA = juce::jmax (-k, 0);
        const int overlap = juce::jmin ((int)eA.size() - startA, (int)eB.size() - startB);
        if (overlap < minOverlap)
            continue;
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int i = 0; i < overlap; ++i)
        {
            const double x = eA[(size_t)(startA + i)], y = eB[(size_t)(startB + i)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        // A stretch with almost no energy would divide by nearly zero. Skipping it also means that
        // two silent sounds do not match.
        if (aa < 1.0e-9 || bb < 1.0e-9)
            continue;
        // Dividing by both energies takes the level out: the same sound at half the volume still
        // gives 1.
        best = juce::jmax (best, ab / std::sqrt (aa * bb));
    }
    return best >= 0.99;
}

SharedAudioBuffer trimQuietEnds (const SharedAudioBuffer& audio, double rate)
{
    // Null comes back as null, and a sound under 32 samples comes back as it is.
    if (audio == nullptr || audio->getNumSamples() < 32 || !(rate > 0.0))
        return audio;

    const int length = audio->getNumSamples();
    // At 48000 Hz this is 960 samples before and 5760 after.
    const int pre = (int)std::round (rate * 0.02), post = (int)std::round (rate * 0.12);

    int first = length;
    for (int i = 0; i < length; ++i)
        if (largestMagnitudeAt (*audio, i) >= 0.0005f)
        {
            first = i;
            break;
        }
    int end = first;
    for (int i = length - 1; i > first; --i)
        if (largestMagnitudeAt (*audio, i) >= 0.0005f)
        {
            end = i + 1;
            break;
        }

    const int start = juce::jmax (first - pre, 0);
    const int stop = juce::jmin (end + post, length);
    const int n = stop - start;
    // The caller gets the same buffer back, without a copy, when nothing would go or fewer than 32
    // samples would stay.
    if (n < 32 || (start == 0 && stop == length))
        return audio;

    // The fade is written into a new buffer, so whoever else holds the original keeps its samples
    // unchanged.
    auto kept = makeSharedBuffer (audio->getNumChannels(), n);
    for (int c = 0; c < audio->getNumChannels(); ++c)
        kept->copyFrom (c, 0, *audio, c, start, n);

    // A sound that reaches its own end keeps its ending; the fade is for a tail that was cut. It
    // covers at most the samples kept after the last audible one, so it leaves the audible part
    // alone.
    if (stop < length)
    {
        const int fade = juce::jmin (post, n / 2);
        for (int c = 0; c < kept->getNumChannels(); ++c)
        {
            auto* x = kept->getWritePointer (c) + (n - fade);
            // The gain runs from 1 at the first faded sample to exactly 0 at the last. A fade of
            // one sample would divide by zero, so it is set to 0 directly.
            for (int i = 0; i < fade; ++i)
                x[i] *= fade > 1 ? (float)(fade - 1 - i) / (float)(fade - 1) : 0.0f;
        }
    }
    return kept;
}

void cropToAudible (ClipRecord& clip)
{
    if (clip.audio != nullptr)
        audibleCrop (*clip.audio, clip.sampleRate, clip.cropStart, clip.cropEnd);
}

void audibleCrop (const juce::AudioBuffer<float>& audio, double rate, int& cropStart, int& cropEnd)
{
    if (rate < 1000.0)
        return;
    const int length = audio.getNumSamples();
    if (length < 64 || audio.getNumChannels() <= 0)
        return;

    const float peak = audio.getMagnitude (0, length);
    if (peak <= 0.0f)
        return;
    // One percent of the peak, held between 0.0003 and 0.003: a peak of 0.1 gives 0.001, a peak of
    // 0.5 gives 0.003, and a peak of 0.01 gives 0.0003.
    float threshold = peak * 0.01f;
    if (threshold < 0.0003f)
        threshold = 0.0003f;
    if (threshold > 0.003f)
        threshold = 0.003f;

    // When no sample passes the threshold, first stays at length. The range found below is then
    // just the 2 ms lead-in, which is under the 10 ms minimum, so the crop is left alone.
    int first = length;
    for (int i = 0; i < length; ++i)
        if (largestMagnitudeAt (audio, i) > threshold)
        {
            first = i;
            break;
        }
    int last = first;
    if (first + 1 > length - 1)
        last = length - 1;
    else
        for (int i = length - 1; i >= first + 1; --i)
            if (largestMagnitudeAt (audio, i) > threshold)
            {
                last = i;
                break;
            }

    // The crop keeps 2 ms before the first audible sample and 10 ms after the last. It is set only
    // if it removes at least 5 ms in all and leaves at least 10 ms. At 48000 Hz, audible samples
    // 1000 to 40000 give a crop from 904 to 40481.
    const int start = juce::jmax (first - (int)std::lround (rate * 0.002), 0);
    const int end = juce::jmin (last + 1 + (int)std::lround (rate * 0.01), length);
    if (start + length - end >= (int)std::lround (rate * 0.005) && end - start >= (int)std::lround (rate * 0.01))
    {
        cropStart = start;
        cropEnd = end;
    }
}

bool isPageCaptureId (const juce::String& id)
{
    // The last two tests accept any id beginning with that letter, so a new kind of id that is not
    // a page capture must begin with another one.
    return id.startsWith ("play-") || id.startsWith ("c") || id.startsWith ("u");
}

juce::String notStoredSuffix()
{
    // Starts with a full stop because it is appended to a status that has none at its end.
    return ". Could not store it for the next time you open Tundrel.";
}

PreparedSound prepareCapturedSound (const CaptureFacts& entry, SharedAudioBuffer audio, SharedMemoryBlock mp3,
                                    double maxSeconds)
{
    PreparedSound sound;
    // The result then has null audio, which fillCapture reports as dropped.
    if (audio == nullptr || audio->getNumSamples() < 1 || audio->getNumChannels() < 1 || !(entry.sampleRate > 0.0))
        return sound;

    const double rate = entry.sampleRate;
    if (maxSeconds > 0.0)
    {
        // The limit is counted in 64 bits before it is clamped to the sound's length, so a long
        // maxSeconds does not overflow an int. 30 s at 48000 Hz keep 1440000 samples.
        const auto limit = (int)juce::jlimit ((juce::int64)1, (juce::int64)audio->getNumSamples(),
                                              (juce::int64)std::llround (rate * maxSeconds));
        if (limit < audio->getNumSamples())
        {
            // Samples in files of their own stay there: the kept part is the same samples in place.
            audio = sharedSampleRange (audio, 0, limit);
            mp3.reset(); // the bytes no longer match the kept sound
            sound.cut = true;
        }
    }

    const bool fetched = entry.id.startsWith ("fetch-");
    double seconds = audio->getNumSamples() / rate;
    // The kind follows from the length before the quiet ends go; the seconds shown are measured
    // again after that.
    sound.kind = fetched ? juce::String ("LINK") : clipLengthKind (entry.loop, seconds);

    if (!fetched && seconds > 0.0 && seconds <= 3.0)
    {
        audio = trimQuietEnds (audio, rate);
        seconds = audio->getNumSamples() / rate;
    }

    sound.seconds = seconds;
    // The whole sound is the default and has to be set first, because audibleCrop leaves both
    // values as they are when it finds nothing to cut. The positions count in the trimmed audio.
    sound.cropStart = 0;
    sound.cropEnd = audio->getNumSamples();
    if (entry.pageUrl.isNotEmpty())
        audibleCrop (*audio, rate, sound.cropStart, sound.cropEnd);
    sound.audio = std::move (audio);
    sound.mp3 = std::move (mp3);
    return sound;
}

AddedCapture addCapturedClip (std::vector<ClipRecord>& clips, const CaptureFacts& entry, SharedAudioBuffer audio,
                              SharedMemoryBlock mp3, double maxSeconds)
{
    // maxSeconds goes along a second time only for the wording of the status; the cut is already
    // made.
    return addCapturedClip (clips, entry, prepareCapturedSound (entry, std::move (audio), std::move (mp3), maxSeconds),
                            maxSeconds);
}

namespace
{
using RowFill = std::function<void (ClipRecord&)>;

// The capture's outcome over the list as it stands; the list changes only through dropRow (the
// placeholder goes) and fillRow (the placeholder takes the sound).
AddedCapture fillCapture (const std::vector<ClipRecord>& clips, const CaptureFacts& entry, PreparedSound sound,
                          double maxSeconds, const std::function<void()>& dropRow,
                          const std::function<void (const RowFill&)>& fillRow)
{
    AddedCapture result;
    if (sound.audio == nullptr)
        return result;
    result.cut = sound.cut;
    const double rate = entry.sampleRate;
    const auto audio = std::move (sound.audio);
    const auto seconds = sound.seconds;
    const auto& kind = sound.kind;

    const int row = rowOf (clips, entry.id);
    // Without a placeholder, for instance after its row was removed, the sound is dropped and not
    // added as a new row.
    if (row < 0)
        return result;

    // Takes and fetches skip the state test and the comparison, so they may repeat a sound already
    // in the list.
    const bool pageCapture = isPageCaptureId (entry.id);
    if (pageCapture)
    {
        // Only the placeholder this capture began may be filled.
        const auto state = clips[(size_t)row].state;
        if (state != ClipState::capturing && state != ClipState::downloading)
            return result;

        for (size_t i = 0; i < clips.size(); ++i)
        {
            const auto& other = clips[i];
            if ((int)i == row || other.audio == nullptr || !(other.sampleRate > 0.0))
                continue;
            if (!isSameSound (*audio, rate, *other.audio, other.sampleRate))
                continue;

            // Copied before dropRow, because other refers into the list and erasing a row moves or
            // ends what it refers to.
            const auto duplicateId = other.id;
            const auto duplicateName = other.name;
            dropRow();
            result.outcome = AddedCapture::Outcome::duplicate;
            result.selectId = duplicateId;
            result.status = duplicateName.isNotEmpty()
                                ? "That sound is already in the list as \"" + duplicateName + "\". Play the next one."
                                : juce::String ("That sound is already in the list. Play the next one.");
            return result;
        }
    }

    juce::String name;
    fillRow (
        [&] (ClipRecord& clip)
        {
            // A name the user typed wins over the capture's, and an empty capture name leaves the
            // row's own.
            if (!clip.nameEdited && entry.name.isNotEmpty())
                clip.name = entry.name;
            clip.pageUrl = entry.pageUrl;
            clip.pageTitle = entry.pageTitle;
            clip.loop = entry.loop;
            clip.sampleRate = rate;
            clip.bitDepth = entry.bitDepth;
            clip.bitFloat = entry.isFloat;
            clip.kind = kind;
            if (entry.quality.isNotEmpty())
                clip.quality = entry.quality;
            else if (entry.id.startsWith ("in-"))
                clip.quality = "Recorded " + formatKilohertz (rate);
            else
                clip.quality = {};
            clip.channels = audio->getNumChannels();
            clip.lengthSeconds = seconds;
            clip.audio = audio;
            clip.cropStart = sound.cropStart;
            clip.cropEnd = sound.cropEnd;
            clip.overview.clear();
            clip.livePeaks.clear();
            clip.capturedMp3 = sound.mp3;
            clip.sessionDirty = true;
            // The tag is set before holdClipTexts runs, and the description is joined afterwards,
            // so it is built from the name, title and address as the row finally holds them.
            if (entry.description.isNotEmpty())
                setDescriptionTag (clip.fileTags, oneLine (entry.description, 2000));
            holdClipTexts (clip);
            clip.description = clip.name;
            if (clip.pageTitle.isNotEmpty())
                clip.description += " | " + clip.pageTitle;
            if (clip.pageUrl.isNotEmpty())
                clip.description += " | " + clip.pageUrl;
            clip.state = ClipState::ready;
            // Taken from the row and not from the entry, since an edited name may have been kept.
            name = clip.name;
        });

    result.outcome = AddedCapture::Outcome::added;
    result.row = row;
    // A fetched sound of 1.25 s named "Door slam" reads "Ready: Door slam (LINK, 1.25 s)".
    result.status = juce::String (pageCapture ? "Sampling: " : "Ready: ") + name + " (" + kind + ", " +
                    juce::String (seconds, 2) + " s)";
    if (result.cut)
        result.status += ". Kept the first " + maxLengthText (maxSeconds) + ".";
    // Whatever brought it (a page, a take, a link), the new clip is the one selected, shown and played.
    result.selectId = entry.id;
    return result;
}
} // namespace

AddedCapture addCapturedClip (std::vector<ClipRecord>& clips, const CaptureFacts& entry, PreparedSound sound,
                              double maxSeconds)
{
    // The row is looked up at the moment of the change. Adding to begin() is valid because
    // fillCapture returns early when the id is not found and calls this at most once.
    const auto row = [&clips, &entry] { return clips.begin() + rowOf (clips, entry.id); };
    return fillCapture (
        clips, entry, std::move (sound), maxSeconds, [&] { clips.erase (row()); },
        [&] (const RowFill& fill) { fill (*row()); });
}

AddedCapture addCapturedClip (ClipList& list, const CaptureFacts& entry, PreparedSound sound, double maxSeconds)
{
    return fillCapture (
        list.getRecords(), entry, std::move (sound), maxSeconds, [&] { list.remove (entry.id); },
        [&] (const RowFill& fill) { list.update (entry.id, fill, ClipList::Change::quiet); });
}

ReadCapture readCapturedSound (const CaptureFacts& entry, SharedAudioBuffer audio, SharedMemoryBlock mp3,
                               const juce::StringPairArray& metadata, double maxSeconds, const juce::String& clipName)
{
    ReadCapture read;
    // The tags are read before the bytes are moved into prepareCapturedSound, which drops them
    // when it cuts the sound. A shortened sound therefore still gets the tags of its file.
    if (mp3 != nullptr && mp3->getSize() > 0)
    {
        read.tags = readTagsFromMemory (mp3->getData(), mp3->getSize(), true, &metadata, clipName);
        read.tagsRead = true;
    }
    else if (metadata.size() > 0)
    {
        read.tags = readTagsFromMemory (nullptr, 0, false, &metadata, clipName);
        read.tagsRead = true;
    }
    read.sound = prepareCapturedSound (entry, std::move (audio), std::move (mp3), maxSeconds);

    // The quick reading of the kept sound, as the row will hold it.
    ClipRecord scratch;
    scratch.audio = read.sound.audio;
    scratch.sampleRate = entry.sampleRate;
    scratch.cropStart = read.sound.cropStart;
    scratch.cropEnd = read.sound.cropEnd;
    // The same test as in readQuickTempoAndKey. If the two differed, quickRead could claim a
    // reading that did not take place, and completeCapturedRow would overwrite the row's tempo and
    // key with the scratch values.
    read.quickRead = scratch.audio != nullptr && scratch.audio->getNumSamples() > 0 && scratch.sampleRate >= 1000.0;
    if (read.quickRead)
    {
        readQuickTempoAndKey (scratch);
        read.bpm = scratch.bpm;
        read.key = scratch.key;
    }
    return read;
}

void completeCapturedRow (ClipRecord& clip, ReadCapture& read)
{
    // Copied first, since the page's description may be among these tags and the next step
    // replaces them all. The file's tags are moved out of read, so a reading serves one row.
    const auto captureTags = clip.fileTags;
    if (read.tagsRead)
        clip.fileTags = std::move (read.tags);
    const auto isDescription = [] (const FileTag& tag)
    { return tag.label.equalsIgnoreCase ("Description") && tag.value.trim().isNotEmpty(); };
    if (std::none_of (clip.fileTags.begin(), clip.fileTags.end(), isDescription))
        for (const auto& tag : captureTags)
            if (isDescription (tag))
                clip.fileTags.push_back (tag);
    if (read.quickRead)
    {
        // The reading was made on a scratch record, so the edited marks of the real row are tested
        // here.
        if (!clip.bpmEdited)
            clip.bpm = read.bpm;
        if (!clip.keyEdited)
            clip.key = read.key;
    }
    // Comes last so that it works on the tags, tempo and key set above.
    clipInfoRows (clip);
}
