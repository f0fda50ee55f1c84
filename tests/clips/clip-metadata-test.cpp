/*
 * Checks the round trip between a clip's own fields and the label/value lines of the metadata
 * window. A clip built by toneClip goes through metadataWindowLines, withLine changes one line as
 * a user would, and applyMetadataLines writes the list back into a copy. The tests then read the
 * copy's fields or its rebuilt lines, which labels flattens into one string. The bool arguments
 * are results: they are read after the call, and one variable is reused across calls.
 */
#include "clips/clip-metadata.h"

#include "app/shared-audio.h"
#include "clips/clip-table-text.h"

#include <gtest/gtest.h>

namespace
{
// The length follows from the frame count, so 48000 frames at 48 kHz show as 1.00 s and 96000 as
// 2.00 s. Tempo and key are left unset, which is why a plain tone clip has no BPM or Key row.
ClipRecord toneClip (int frames, double rate = 48000.0)
{
    ClipRecord clip;
    clip.id = "c1";
    clip.name = "Kick";
    clip.audio = makeSharedBuffer (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (ch, i, 0.3f * (float)std::sin (i * 0.05));
    clip.sampleRate = rate;
    clip.channels = 2;
    clip.bitDepth = 24;
    clip.lengthSeconds = frames / rate;
    clip.cropEnd = -1;
    // The kind is worked out from lengthSeconds, so that field has to be filled first.
    clip.kind = clipLengthKind (false, clip.lengthSeconds);
    clip.state = ClipState::ready;
    return clip;
}

// One string compare covers the presence, order and value of every line. A tag's file field is
// left out and has to be checked on its own.
juce::String labels (const FileTagList& lines)
{
    juce::StringArray out;
    for (const auto& line : lines)
        out.add (line.label + "=" + line.value);
    return out.joinIntoString ("|");
}

// The list is taken by value, so the caller's lines stay as they were. The label must match
// exactly; one that is missing, such as Key on a plain tone clip, is added at the end.
FileTagList withLine (FileTagList lines, const juce::String& label, const juce::String& value)
{
    for (auto& line : lines)
        if (line.label == label)
        {
            line.value = value;
            return lines;
        }
    lines.push_back ({label, value});
    return lines;
}
} // namespace

TEST (ClipMetadata, TheWindowOpensOnTheInfoRowsAndAnEmptyDescriptionToEdit)
{
    auto clip = toneClip (48000);
    clip.bpm = 120.0;
    clip.key = "Am";
    bool changed = false;
    EXPECT_EQ (labels (metadataWindowLines (clip, false, changed)),
               "Type=short|Length=1.00 s|BPM=120|Key=Am|Rate=48kHz|Bit=24");
    EXPECT_TRUE (changed);
    EXPECT_EQ (labels (metadataWindowLines (clip, true, changed)),
               "Type=short|Length=1.00 s|BPM=120|Key=Am|Rate=48kHz|Bit=24|Description=");
    // The extra blank Description line does not count as a change to the clip.
    EXPECT_FALSE (changed);

    // After the last info row, before the file's own tags; none when one is there already.
    clip.fileTags.insert (clip.fileTags.begin(), FileTag{"Title", "Song"});
    clip.fileTags.push_back ({"Artist", "Me"});
    EXPECT_EQ (labels (metadataWindowLines (clip, true, changed)),
               "Title=Song|Type=short|Length=1.00 s|BPM=120|Key=Am|Rate=48kHz|Bit=24|Description=|Artist=Me");
    clip.fileTags.push_back ({"description", "A kick"});
    // The lower-case label already counts as a description, so no blank line is added and the nine
    // tags give nine lines.
    EXPECT_EQ (metadataWindowLines (clip, true, changed).size(), clip.fileTags.size());
}

// Each case edits one line on a fresh copy of the same two-second clip, so no case sees another's
// result.
TEST (ClipMetadata, TheInfoLinesSetTheClipsOwnFields)
{
    auto clip = toneClip (96000);
    bool changed = false;
    const auto lines = metadataWindowLines (clip, false, changed);
    bool audioChanged = false;

    struct Case
    {
        const char* label;
        const char* value;
        std::function<void (const ClipRecord&)> check;
    };
    const Case cases[] = {
        {"BPM", "128 bpm",
         [] (const ClipRecord& c)
         {
             EXPECT_DOUBLE_EQ (c.bpm, 128.0);
             EXPECT_TRUE (c.bpmEdited);
         }},
        {"BPM", "300",
         [] (const ClipRecord& c)
         {
             // 300 is not accepted as a tempo: the clip keeps its 0 and is not marked as edited.
             EXPECT_DOUBLE_EQ (c.bpm, 0.0);
             EXPECT_FALSE (c.bpmEdited);
         }},
        {"Key", "F#m",
         [] (const ClipRecord& c)
         {
             EXPECT_EQ (c.key, "F#m");
             EXPECT_TRUE (c.keyEdited);
         }},
        {"Type", "Loop",
         [] (const ClipRecord& c)
         {
             EXPECT_EQ (c.kind, "Loop");
             // Typing the kind also switches looping on.
             EXPECT_TRUE (c.loop);
             EXPECT_TRUE (c.kindEdited);
         }},
        {"Length", "1.5 s",
         [] (const ClipRecord& c)
         {
             // 1.5 s at 48000 Hz puts the crop end at frame 72000, inside the 96000 frames of the
             // clip.
             EXPECT_EQ (c.cropEnd, 72000);
             EXPECT_DOUBLE_EQ (c.lengthSeconds, 1.5);
         }},
        {"Length", "about a second", [] (const ClipRecord& c) { EXPECT_EQ (c.lengthText, "about a second"); }},
        {"Rate", "44.1 kHz",
         [] (const ClipRecord& c)
         {
             EXPECT_DOUBLE_EQ (c.sampleRate, 44100.0);
             // A valid new rate resamples the sound: 96000 * 44100 / 48000 = 88200 frames, with a
             // little room for rounding.
             EXPECT_NEAR (c.audio->getNumSamples(), 88200, 2);
         }},
        {"Bit", "32 float",
         [] (const ClipRecord& c)
         {
             EXPECT_EQ (c.bitDepth, 32);
             EXPECT_TRUE (c.bitFloat);
         }},
        {"Bit", "8-bit",
         [] (const ClipRecord& c)
         {
             // A depth that is not accepted leaves the number alone and is kept as text.
             EXPECT_EQ (c.bitDepth, 24);
             EXPECT_EQ (c.bitText, "8-bit");
         }},
    };
    for (const auto& c : cases)
    {
        auto edited = clip;
        // The clip starts with the unedited lines as its tags, so the one changed line is the only
        // difference the call can find.
        edited.fileTags = lines;
        applyMetadataLines (edited, withLine (lines, c.label, c.value), audioChanged);
        SCOPED_TRACE (juce::String (c.label) + " " + c.value);
        c.check (edited);
    }

    // A removed info line leaves its field; the lines become the tags with the rows rebuilt.
    auto edited = clip;
    edited.bpm = 100.0;
    FileTagList kept{{"Artist", "Me"}};
    applyMetadataLines (edited, kept, audioChanged);
    // The same flag went through all the cases above, including the one that resampled, so a value
    // left over from there would show here.
    EXPECT_FALSE (audioChanged);
    EXPECT_DOUBLE_EQ (edited.bpm, 100.0);
    EXPECT_EQ (labels (edited.fileTags), "Artist=Me|Type=short|Length=2.00 s|BPM=100|Rate=48kHz|Bit=24");
    EXPECT_EQ (metadataClosingStatus (edited), "Saved metadata for Kick");
    // An empty list turns the closing message from saved to cleared.
    applyMetadataLines (edited, {}, audioChanged);
    EXPECT_EQ (metadataClosingStatus (edited), "Cleared metadata for Kick");
}

// Closing the window after editing one line must not change what the other lines say:
// a 32-bit integer clip stays integer, and a rate outside 8..192 kHz is kept as typed
// without touching the sound.
TEST (ClipMetadata, AnEditKeepsTheOtherFieldsAsTheyWere)
{
    auto clip = toneClip (48000);
    clip.bitDepth = 32;
    clip.bitFloat = false;
    clip.bpm = 120.0;
    bool changed = false;
    const auto lines = metadataWindowLines (clip, false, changed);
    bool audioChanged = false;

    auto edited = clip;
    applyMetadataLines (edited, withLine (lines, "BPM", "100"), audioChanged);
    EXPECT_DOUBLE_EQ (edited.bpm, 100.0);
    EXPECT_EQ (edited.bitDepth, 32);
    EXPECT_FALSE (edited.bitFloat);
    EXPECT_EQ (formatClipBitDepth (edited), "32");
    EXPECT_EQ (labels (metadataWindowLines (edited, false, changed)),
               "Type=short|Length=1.00 s|BPM=100|Rate=48kHz|Bit=32");

    // The window gives labels and values back: a comment left as it was keeps the file's field
    // it came from, a retyped one is the user's and has none.
    auto described = clip;
    described.fileTags = {{"Comment", "What the take is", "DESCRIPTION"}, {"Comment", "A note", "DESCRIPTION"}};
    applyMetadataLines (described, {{"Comment", "What the take is"}, {"Comment", "A note, retyped"}}, audioChanged);
    // Guards the indexing below. The info rows are rebuilt into the same list, so it may hold more
    // than the two comments.
    ASSERT_GE (described.fileTags.size(), 2u);
    EXPECT_EQ (described.fileTags[0].field, "DESCRIPTION");
    EXPECT_EQ (described.fileTags[1].field, "");

    // Without a unit the number is read as hertz, so 44.1 is far too low, while "44.1 kHz" is
    // accepted in the test above. 7999 is just under the lower limit and 200k is over the upper
    // one.
    for (const char* typed : {"7999", "44.1", "200k"})
    {
        SCOPED_TRACE (typed);
        auto retyped = clip;
        applyMetadataLines (retyped, withLine (lines, "Rate", typed), audioChanged);
        EXPECT_FALSE (audioChanged);
        EXPECT_DOUBLE_EQ (retyped.sampleRate, 48000.0);
        // Compares the buffer pointers, not the samples: the copy must still share the original
        // sound.
        EXPECT_TRUE (retyped.audio == clip.audio) << "the sound was resampled";
        EXPECT_EQ (formatClipRate (retyped), typed);
    }
}
