/*
 * Moves text between a clip record and the lines the metadata window edits. On the way out the
 * clip's info rows are rebuilt and its tag list is copied for display. On the way back the
 * labelled lines are read into the clip's fields in a fixed order, the lines replace the tag list,
 * and the rows are rebuilt from the result. A length edit moves the crop end and a rate edit swaps
 * in resampled audio, so both report that the sound changed.
 */
#include "clips/clip-metadata.h"

#include "clips/clip-table-text.h"

#include <cmath>
#include <utility>

namespace
{
constexpr int maxTags = 40;

bool isInfoLabel (const juce::String& label)
{
    for (const char* info : {"Type", "Length", "BPM", "Key", "Rate", "Bit"})
        if (label.equalsIgnoreCase (info))
            return true;
    return false;
}

// The value of the first line with that label (any case); null when there is none.
const juce::String* lineValue (const FileTagList& lines, const char* label)
{
    for (const auto& line : lines)
        if (line.label.equalsIgnoreCase (label))
            return &line.value;
    return nullptr;
}

// Type is applied before Length and Rate, so a kind newly typed in the same edit has already set
// kindEdited and is left alone here.
void followLength (ClipRecord& clip)
{
    if (!clip.kindEdited && clip.kind != "LINK")
        clip.kind = clipLengthKind (clip.loop, clip.lengthSeconds);
}

void applyLength (ClipRecord& clip, const juce::String& text, bool& audioChanged)
{
    // Text equal to the formatted length counts as untouched, so the crop end is not derived again
    // from display text.
    if (text == formatClipLength (clip))
        return;
    double seconds = 0.0;
    // A readable length on a clip without audio or a rate changes nothing; only unreadable text is
    // kept, as its first 32 characters.
    if (parseLengthText (text, seconds) && clip.audio != nullptr && clip.sampleRate > 0.0)
    {
        const int samples = clip.audio->getNumSamples();
        const int start = samples > 0 ? juce::jlimit (0, samples - 1, clip.cropStart) : 0;
        // With cropStart 1000 at 48000 Hz, a length of 0.5 s asks for end 25000; a buffer of 20000
        // frames cuts that to 20000. The sum is 64-bit so that it can pass the int range before
        // the limit is applied.
        const auto wanted = (juce::int64)start + (juce::int64)std::llround (seconds * clip.sampleRate);
        const int end = (int)juce::jlimit ((juce::int64)start + 1, (juce::int64)std::max (samples, start + 1), wanted);
        clip.lengthText = {};
        clip.cropStart = start;
        clip.cropEnd = end;
        clip.lengthSeconds = (end - start) / clip.sampleRate;
        followLength (clip);
        audioChanged = true;
    }
    else if (!parseLengthText (text, seconds))
        clip.lengthText = text.substring (0, 32);
}

// Converts the audio itself to the typed rate and scales the crop with it. The result is a new
// buffer, so records sharing the old one keep their sound.
void applyRate (ClipRecord& clip, const juce::String& text, bool& audioChanged)
{
    double rate = 0.0;
    if (!parseRateText (text, rate))
    {
        if (text != formatClipRate (clip))
            clip.rateText = text.substring (0, 32);
        return;
    }
    if (clip.audio == nullptr || std::abs (rate - clip.sampleRate) < 1.0)
        return;
    auto converted = resampleShared (*clip.audio, clip.sampleRate, rate);
    // Nothing in the clip has been written yet, so a conversion that yields nothing leaves it as
    // it was.
    if (converted == nullptr || converted->getNumSamples() == 0)
        return;
    const double old = clip.sampleRate;
    const int oldSamples = clip.audio->getNumSamples();
    const int n = converted->getNumSamples();
    // Crop frames scale by rate / old: from 44100 to 48000 Hz, a start of 22050 becomes 24000.
    const int start = n < 2 ? 0 : juce::jlimit (0, n - 1, (int)std::llround (clip.cropStart * rate / old));
    const double oldEnd = clip.cropEnd < 0 ? oldSamples : clip.cropEnd;
    const int end = juce::jlimit (std::min (start + 1, n), n, (int)std::llround (rate / old * oldEnd));
    clip.cropStart = start;
    // An open end stays -1 and so still means the end of the audio; the computed end then serves
    // only for the length.
    clip.cropEnd = clip.cropEnd < 0 ? -1 : end;
    clip.audio = converted;
    clip.sampleRate = rate;
    clip.channels = std::max (1, converted->getNumChannels());
    clip.lengthSeconds = (end - start) / rate;
    clip.rateText = {};
    clip.overview.clear();
    clip.sessionDirty = true;
    followLength (clip);
    audioChanged = true;
}

void applyBits (ClipRecord& clip, const juce::String& text)
{
    int bits = 0;
    bool isFloat = false;
    if (parseBitDepthText (text, bits, isFloat))
    {
        clip.bitDepth = bits;
        clip.bitFloat = isFloat;
        clip.bitText = {};
    }
    else if (text != formatClipBitDepth (clip))
        clip.bitText = text.substring (0, 32);
}
} // namespace

bool sameMetadataLines (const FileTagList& a, const FileTagList& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].label != b[i].label || a[i].value != b[i].value)
            return false;
    return true;
}

FileTagList metadataWindowLines (ClipRecord& clip, bool editable, bool& tagsChanged)
{
    const auto before = clip.fileTags;
    clipInfoRows (clip);
    tagsChanged = !sameMetadataLines (before, clip.fileTags);

    auto lines = clip.fileTags;
    // The extra line goes into the returned copy, not the clip, and is withheld at maxTags because
    // applyMetadataLines would cut the list back.
    if (!editable || lineValue (lines, "Description") != nullptr || (int)lines.size() >= maxTags)
        return lines;
    int after = -1;
    for (int i = 0; i < (int)lines.size(); ++i)
        if (isInfoLabel (lines[(size_t)i].label))
            after = i;
    lines.insert (lines.begin() + (after + 1), FileTag{"Description", {}});
    return lines;
}

void applyMetadataLines (ClipRecord& clip, const FileTagList& lines, bool& audioChanged)
{
    audioChanged = false;
    if (const auto* type = lineValue (lines, "Type"))
    {
        const auto kind = type->trim().substring (0, 32);
        if (kind.isNotEmpty() && kind != clip.kind)
        {
            clip.kind = kind;
            clip.kindEdited = true;
            if (kind.equalsIgnoreCase ("loop"))
                clip.loop = true;
        }
    }
    if (const auto* key = lineValue (lines, "Key"))
    {
        const auto text = key->substring (0, 24);
        if (text != clip.key)
        {
            clip.key = text;
            clip.keyEdited = true;
        }
    }
    if (const auto* tempo = lineValue (lines, "BPM"))
    {
        double bpm = 0.0;
        // A clip at 120.04 whose line reads 120 differs by 0.04, so it keeps its tempo and is not
        // marked as edited.
        if (parseBpmText (*tempo, bpm) && std::abs (bpm - clip.bpm) > 0.05)
        {
            clip.bpm = bpm;
            clip.bpmEdited = true;
        }
    }
    if (const auto* length = lineValue (lines, "Length"))
        applyLength (clip, *length, audioChanged);
    // Rate comes after Length so that it rescales the crop just set, which is in frames of the old
    // rate.
    if (const auto* rate = lineValue (lines, "Rate"))
        applyRate (clip, *rate, audioChanged);
    if (const auto* bits = lineValue (lines, "Bit"))
        applyBits (clip, *bits);

    // The window shows labels and values: a line left as it was keeps the file's field it came from.
    auto kept = clip.fileTags;
    clip.fileTags = lines;
    for (auto& line : clip.fileTags)
        for (auto& old : kept)
            if (old.field.isNotEmpty() && old.label == line.label && old.value == line.value)
            {
                // Taking the field out of the old line lets it be claimed once, so two identical
                // lines each get their own.
                line.field = std::exchange (old.field, {});
                break;
            }
    if ((int)clip.fileTags.size() > maxTags)
        clip.fileTags.resize ((size_t)maxTags);
    clipInfoRows (clip);
}

juce::String metadataClosingStatus (const ClipRecord& clip)
{
    return (clipHasExtraMetadata (clip) ? "Saved metadata for " : "Cleared metadata for ") + clip.name;
}

bool refreshMetadataLines (ClipRecord& clip)
{
    const auto linesBefore = clip.fileTags;
    clipInfoRows (clip);
    if (clip.pageTitle.isNotEmpty())
        setFileTag (clip.fileTags, "Page", clip.pageTitle);
    if (clip.pageUrl.isNotEmpty())
        setFileTag (clip.fileTags, "URL", clip.pageUrl);
    if (clip.channels > 0)
        setFileTag (clip.fileTags, "Channels", juce::String (clip.channels));
    return !sameStringEntries (linesBefore, clip.fileTags);
}

// Wording follows asked when no clip was considered, but considered when none changed: asked 3,
// considered 1, updated 0 speaks of "that reading".
juce::String metadataUpdateStatus (int asked, int considered, int updated, const juce::String& lastName)
{
    if (considered == 0)
        return asked > 1 ? "Those samples are still being captured." : "That sample is still being captured.";
    if (updated == 0)
        return considered == 1 ? "Metadata already has that reading." : "Metadata already has those readings.";
    if (updated == 1)
        return "Updated metadata for " + lastName + ".";
    return "Updated metadata for " + juce::String (updated) + " clips.";
}
