/*
 * Checks the clip table's logic without a table on screen: the texts of its cells and how typed
 * text is parsed, the commands behind its menu and cells, moving rows, and sorting dropped files.
 * ClipCommands works directly on a vector of clips and an UndoHistory that the test owns, so the
 * effects are read from those two and from the returned status. Commands that insert or remove
 * rows also take the current row as a reference and keep it on a valid clip. Parsers report
 * success as a bool and write their result through reference parameters.
 */
#include "clips/clip-table-commands.h"
#include "clips/clip-table-ops.h"
#include "clips/clip-table-text.h"

#include "analysis/sound-file-writers.h"
#include "app/shared-audio.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
// Both channels hold the same sine at half level. lengthSeconds is derived from frames and rate,
// so a test picks the duration through the frame count: 96000 frames at 48 kHz are 2 seconds.
ClipRecord clipWithAudio (const juce::String& id, const juce::String& name, int frames, double rate = 48000.0)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.audio = makeSharedBuffer (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (ch, i, (float)std::sin (i * 0.01) * 0.5f);
    clip.sampleRate = rate;
    clip.channels = 2;
    clip.lengthSeconds = frames / rate;
    clip.state = ClipState::ready;
    return clip;
}

// Keeps the order of the list, so one comparison checks which clips remain and where they stand.
juce::StringArray idsOf (const std::vector<ClipRecord>& clips)
{
    juce::StringArray ids;
    for (const auto& c : clips)
        ids.add (c.id);
    return ids;
}
} // namespace

TEST (ClipControlsText, NumbersAndRates)
{
    // Tempos outside 40 to 240 show nothing, with 240 itself still inside. 119.86 would be 119.9
    // at one decimal but lies 0.14 from a whole number and snaps to 120, while 119.84 is 0.16 away
    // and stays 119.8.
    const std::pair<double, const char*> tempos[] = {{39.9, ""},      {240.0, "240"},    {240.01, ""},
                                                     {119.86, "120"}, {119.84, "119.8"}, {0.0, ""}};
    for (auto [bpm, text] : tempos)
        EXPECT_EQ (formatBpm (bpm), text) << bpm;

    // Up to three decimals of a kilohertz are kept and trailing zeros dropped: 11025 gives 11.025,
    // 22050 gives 22.05, and 8000.4 rounds to plain 8.
    const std::pair<double, const char*> rates[] = {{44100.0, "44.1kHz"},  {48000.0, "48kHz"},     {8000.4, "8kHz"},
                                                    {22050.0, "22.05kHz"}, {11025.0, "11.025kHz"}, {0.0, ""}};
    for (auto [rate, text] : rates)
        EXPECT_EQ (formatThousandths (rate), text) << rate;

    // 441000 frames at 44.1 kHz are exactly 10 seconds, shown with one decimal. Shorter lengths
    // get two, and the choice is made before rounding, which is why the slightly shorter crop
    // below reads 10.00 and not 10.0.
    auto clip = clipWithAudio ("c1", "Ten", 441000, 44100.0);
    EXPECT_EQ (formatClipLength (clip), "10.0 s");
    clip.cropEnd = 440956; // 9.999 s rounds to 10.00 with two decimals
    EXPECT_EQ (formatClipLength (clip), "10.00 s");
    // A length text on the clip wins over the computed length, even with a crop set.
    clip.lengthText = "about ten";
    EXPECT_EQ (formatClipLength (clip), "about ten");

    double value = 0.0;
    EXPECT_TRUE (parseBpmText (" 128 BPM ", value));
    EXPECT_DOUBLE_EQ (value, 128.0);
    EXPECT_FALSE (parseBpmText ("fast", value));
    // 300 is a readable number but lies outside the tempo range, so it is refused just like a
    // word.
    EXPECT_FALSE (parseBpmText ("300", value));
    EXPECT_TRUE (parseLengthText ("2.5 s", value));
    EXPECT_DOUBLE_EQ (value, 2.5);
    EXPECT_FALSE (parseLengthText ("long", value));
    EXPECT_TRUE (parseRateText ("44.1 kHz", value));
    EXPECT_DOUBLE_EQ (value, 44100.0);
    EXPECT_FALSE (parseRateText ("fast", value));
    int bits = 0;
    bool isFloat = false;
    EXPECT_TRUE (parseBitDepthText ("32-bit float", bits, isFloat));
    EXPECT_EQ (bits, 32);
    EXPECT_TRUE (isFloat);
    EXPECT_TRUE (parseBitDepthText ("24 bit", bits, isFloat));
    EXPECT_EQ (bits, 24);
    EXPECT_FALSE (parseBitDepthText ("12", bits, isFloat));
}

// The typed rate and depth texts: a rate is hertz unless it says k or kHz, within 8 to
// 192 kHz; only 32 bits may be float, and only when the text says so.
TEST (ClipControlsText, RateAndBitDepthTexts)
{
    // -1 marks a text that must be refused. Both limits are inclusive, so 8000 and 192k pass while
    // 7999 and 192001 do not. A bare 44.1 means 44.1 hertz and is far too low, although the same
    // number with a k is accepted.
    const std::pair<const char*, double> rates[] = {
        {"44.1k", 44100.0}, {"44.1 kHz", 44100.0}, {"44100hz", 44100.0}, {" 48000 Hz ", 48000.0}, {"8000", 8000.0},
        {"192k", 192000.0}, {"96KHZ", 96000.0},    {"7999", -1.0},       {"192001", -1.0},        {"1000", -1.0},
        {"768000", -1.0},   {"44.1", -1.0},        {"48", -1.0},         {"khz", -1.0},           {"", -1.0},
    };
    for (auto [text, expected] : rates)
    {
        double rate = 0.0;
        EXPECT_EQ (parseRateText (text, rate), expected > 0.0) << text;
        if (expected > 0.0)
        {
            EXPECT_DOUBLE_EQ (rate, expected) << text;
        }
    }

    struct Depth
    {
        const char* text;
        int bits; // 0: not a depth
        bool isFloat;
    };
    // Asking for float at 24 bits is not an error: the depth is taken and the float part ignored.
    // 8 and 64 are numbers but not depths that are offered, and a text without a number is
    // refused.
    const Depth depths[] = {
        {"32", 32, false},
        {"32-bit", 32, false},
        {"32 Bit", 32, false},
        {"32f", 32, true},
        {"32 float", 32, true},
        {"32-bit float", 32, true},
        {"24-bit float", 24, false},
        {"24f", 24, false},
        {"16", 16, false},
        {"8-bit", 0, false},
        {"64", 0, false},
        {"float", 0, false},
        {"", 0, false},
    };
    for (const auto& d : depths)
    {
        // Both outputs start with values the parser should not return: -1 for the bits and the
        // opposite of the expected flag. A parser that forgot to write one of them would fail, and
        // after a refusal the -1 must still be there.
        int bits = -1;
        bool isFloat = !d.isFloat;
        EXPECT_EQ (parseBitDepthText (d.text, bits, isFloat), d.bits > 0) << d.text;
        if (d.bits > 0)
        {
            EXPECT_EQ (bits, d.bits) << d.text;
            EXPECT_EQ (isFloat, d.isFloat) << d.text;
        }
        else
            EXPECT_EQ (bits, -1) << d.text << ": an invalid depth writes nothing";
    }
}

TEST (ClipControlsText, RowShowsTheClipsMetadata)
{
    auto clip = clipWithAudio ("c1", "Kick", 96000);
    clip.kind = "short";
    clip.key = "Am";
    clip.bpm = 127.96;
    clip.bitDepth = 32;
    clip.bitFloat = true;
    clip.quality = "WAV 32f 48kHz";
    // Called for its effect on the clip: the test never sets the Length, Rate and Bit rows that it
    // looks up among the file tags further down.
    clipInfoRows (clip);
    EXPECT_FALSE (clipHasExtraMetadata (clip)); // the reading alone is no extra metadata
    setFileTag (clip.fileTags, "Description", "A dry\r\nkick");
    setFileTag (clip.fileTags, "Artist", "Me");

    // Pairs of column number and expected text for the clip in row 3. Column 7 counts rows from
    // one, hence 4. The tempo 127.96 snaps to 128, the line break of two characters becomes two
    // spaces, and the unknown column 12 gives an empty text.
    const std::pair<int, const char*> cells[] = {{7, "4"},     {1, "Kick"},         {11, "WAV 32f 48kHz"},
                                                 {2, "short"}, {3, "2.00 s"},       {6, "128"},
                                                 {5, "Am"},    {4, "48kHz"},        {8, "32f"},
                                                 {9, "Yes"},   {10, "A dry  kick"}, {12, ""}};
    for (auto [column, text] : cells)
        EXPECT_EQ (clipCellText (clip, 3, column), text) << column;

    // The reading rows follow the clip's own fields.
    const auto tag = [&clip] (const juce::String& label)
    {
        for (const auto& t : clip.fileTags)
            if (t.label == label)
                return t.value;
        return juce::String ("<none>");
    };
    // These values come from the clip's 96000 frames, its rate and its bit fields, so the rows
    // agree with the cells checked above.
    EXPECT_EQ (tag ("Length"), "2.00 s");
    EXPECT_EQ (tag ("Rate"), "48kHz");
    EXPECT_EQ (tag ("Bit"), "32f");

    // The labels are now in lower case, yet they must replace the tags set as Artist and
    // Description. If they were added as new tags, the old values would remain and column 9 would
    // still say Yes. A value of blanks counts as empty.
    setFileTag (clip.fileTags, "artist", "  ");
    setFileTag (clip.fileTags, "description", "");
    EXPECT_EQ (clipCellText (clip, 0, 9), "No");
    EXPECT_TRUE (looksLikeFailure ("Could not open x"));
    EXPECT_TRUE (looksLikeFailure ("write ERROR"));
    EXPECT_FALSE (looksLikeFailure ("saved"));
}

// One list and one history run through the whole test, so the undo counts add up from step to step
// and show which commands leave a record.
TEST (ClipControlsCommands, RenameAndDuplicateNames)
{
    std::vector<ClipRecord> clips{clipWithAudio ("a", "Kick", 4800)};
    clips[0].pageTitle = "Drums";
    clips[0].pageUrl = "https://example.com/kick";
    UndoHistory history;
    ClipCommands commands (clips, history);
    int current = 0;

    auto result = commands.duplicateClips ({"a"}, current);
    EXPECT_EQ (result.status, "Duplicated Kick 2.");
    // The name Kick 2 is taken by now, so the second copy becomes Kick 3. It is inserted directly
    // below the source and pushes the earlier copy down to index 2.
    result = commands.duplicateClips ({"a"}, current);
    EXPECT_EQ (result.status, "Duplicated Kick 3.");
    ASSERT_EQ (clips.size(), 3u);
    EXPECT_EQ (clips[1].name, "Kick 3"); // right below its source
    EXPECT_EQ (clips[2].name, "Kick 2");
    EXPECT_EQ (current, 0);
    EXPECT_EQ (history.undoCount(), 0u); // duplicate leaves no undo record

    // The name is trimmed before it is stored, and the description is rebuilt from name, page
    // title and page address.
    result = commands.renameClip ("a", "   Snare   ");
    EXPECT_EQ (result.status, "Renamed to Snare");
    EXPECT_EQ (clips[0].name, "Snare");
    EXPECT_EQ (clips[0].description, "Snare | Drums | https://example.com/kick");
    EXPECT_EQ (history.undoCount(), 1u);

    // Renaming to the same name changes nothing, shows no status and adds no undo step, so an undo
    // never appears to do nothing.
    result = commands.renameClip ("a", "Snare");
    EXPECT_FALSE (result.changed);
    EXPECT_TRUE (result.status.isEmpty());
    EXPECT_EQ (history.undoCount(), 1u);
    EXPECT_EQ (commands.renameClip ("a", "  ").status, "Type a name for the clip");
    // 130 characters are cut to 120. This is an accepted rename, so it adds the second undo step.
    commands.renameClip ("a", juce::String::repeatedString ("x", 130));
    EXPECT_EQ (clips[0].name.length(), 120);

    juce::String status;
    // The first undo takes back the long name and the second takes back Snare. Two are enough
    // because the unchanged and the blank rename left no record.
    ASSERT_TRUE (history.undo (clips, status));
    ASSERT_TRUE (history.undo (clips, status));
    EXPECT_EQ (clips[0].name, "Kick");

    // A clip still being captured cannot be copied, and an id that is not in the list is skipped.
    // With nothing left to copy the status is the same as for an empty selection.
    clips.push_back (ClipRecord());
    clips.back().id = "capturing";
    clips.back().state = ClipState::capturing;
    EXPECT_EQ (commands.duplicateClips ({"capturing", "gone"}, current).status, "Select a clip to duplicate.");
    EXPECT_EQ (commands.duplicateClips ({}, current).status, "Select a clip to duplicate.");
}

TEST (ClipControlsCommands, DuplicatesOfTwoRowsLandBelowEachAndKeepTheCurrentClip)
{
    std::vector<ClipRecord> clips;
    for (auto* id : {"a", "b", "c", "d", "e"})
        clips.push_back (clipWithAudio (id, juce::String (id).toUpperCase(), 480));
    UndoHistory history;
    ClipCommands commands (clips, history);
    int current = 3; // "d"
    // The ids come in reverse order, but each copy still lands below its own source: a, b, B 2, c,
    // d, D 2, e. The current index has to move from 3 to 4 to stay on d, because one copy went in
    // above it.
    const auto result = commands.duplicateClips ({"d", "b"}, current);
    EXPECT_EQ (result.status, "Duplicated 2 clips.");
    EXPECT_EQ (clips[2].name, "B 2");
    EXPECT_EQ (clips[5].name, "D 2");
    EXPECT_EQ (clips[(size_t)current].id, "d");
    EXPECT_EQ (result.newIds.size(), 2);
    EXPECT_EQ (clips[2].audio, clips[1].audio); // the copy holds its source's sound
}

TEST (ClipControlsCommands, CropOfOneToThreeSecondsAndItsUndo)
{
    // Five seconds of sound with the range from second 1 to second 3, so the crop must leave 2 *
    // 48000 = 96000 frames.
    std::vector<ClipRecord> clips{clipWithAudio ("a", "Loop", 5 * 48000)};
    clips[0].cropStart = 48000;
    clips[0].cropEnd = 3 * 48000;
    clips[0].savedFile = "/nowhere/loop.wav";
    // The old buffer and its first kept sample are remembered before the crop, because afterwards
    // the clip points at a new buffer. This second holder also allows checking that the old sound
    // was not written to.
    const auto original = clips[0].audio;
    const float firstKept = original->getSample (0, 48000);
    UndoHistory history;
    ClipCommands commands (clips, history);

    const auto result = commands.cropClips ({"a"}, {});
    EXPECT_EQ (result.status,
               "Cropped Loop: the loop, Edit, and its devices are in the sound now. Undo brings it back.");
    EXPECT_EQ (clips[0].audio->getNumSamples(), 96000);
    EXPECT_FLOAT_EQ (clips[0].audio->getSample (0, 0), firstKept);
    // The range is now the whole sound, so the crop fields return to their unset values, with -1
    // for no end. The path of the saved file is cleared too, as that file does not hold the
    // cropped sound.
    EXPECT_EQ (clips[0].cropStart, 0);
    EXPECT_EQ (clips[0].cropEnd, -1);
    EXPECT_DOUBLE_EQ (clips[0].lengthSeconds, 2.0);
    EXPECT_EQ (clips[0].kind, "short");
    EXPECT_TRUE (clips[0].savedFile.isEmpty());
    EXPECT_EQ (original->getNumSamples(), 5 * 48000); // the old buffer is untouched
    EXPECT_EQ (history.undoCount(), 1u);

    juce::String status;
    ASSERT_TRUE (history.undo (clips, status));
    // Undo brings back the same buffer, not an equal copy, together with the crop range that was
    // set on it.
    EXPECT_EQ (clips[0].audio, original);
    EXPECT_EQ (clips[0].cropStart, 48000);
    EXPECT_EQ (clips[0].cropEnd, 3 * 48000);

    std::vector<ClipRecord> whole{clipWithAudio ("w", "Whole", 4800)};
    ClipCommands wholeCommands (whole, history);
    EXPECT_EQ (wholeCommands.cropClips ({"w"}, {}).status,
               "Nothing to crop: no loop set, no Edit changes, and no devices on.");
    EXPECT_EQ (wholeCommands.cropClips ({}, {}).status, "Select a clip to crop.");
    // A clip that is being saved must not have its sound exchanged, so the crop is refused even
    // though a crop start now gives it something to do.
    whole[0].state = ClipState::saving;
    whole[0].cropStart = 10;
    EXPECT_FALSE (wholeCommands.cropClips ({"w"}, {}).changed);
}

// What the row menu reads to offer "Crop clip" agrees, case by case, with the rule that rendered
// each clip first, and with what a crop then does; it renders nothing.
TEST (ClipControlsCommands, SomethingToCropIsReadWithoutARender)
{
    // Each case starts from a plain clip and applies one change, so the expected answer depends on
    // that change alone. The last three combine a real edit with a state or a missing sound that
    // must still prevent a crop.
    const struct
    {
        const char* what;
        std::function<void (ClipRecord&)> make;
        bool expected;
    } cases[] = {
        {"a whole clip", [] (ClipRecord&) {}, false},
        {"a crop range", [] (ClipRecord& c) { c.cropStart = 100; }, true},
        {"a shorter end", [] (ClipRecord& c) { c.cropEnd = 4000; }, true},
        {"a pitch", [] (ClipRecord& c) { c.pitch = 3; }, true},
        {"a fade", [] (ClipRecord& c) { c.fadeIn = 100; }, true},
        {"the limiter on", [] (ClipRecord& c) { c.devices.limiter.limitOn = true; }, true},
        {"the drive on", [] (ClipRecord& c) { c.devices.drive.driveOn = true; }, true},
        {"a crop range while capturing", [] (ClipRecord& c) { c.cropStart = 100, c.state = ClipState::capturing; },
         false},
        {"a pitch while saving", [] (ClipRecord& c) { c.pitch = 3, c.state = ClipState::saving; }, false},
        {"no audio", [] (ClipRecord& c) { c.audio = nullptr, c.pitch = 3; }, false},
    };
    for (const auto& test : cases)
    {
        std::vector<ClipRecord> clips{clipWithAudio ("a", "Loop", 4800)};
        test.make (clips[0]);
        const ClipRenderContext context;
        const auto& clip = clips[0];
        EXPECT_EQ (clipHasSomethingToCrop (clip, context), test.expected) << test.what;
        // The long way to the same answer: the clip must have sound and be idle, and then a range,
        // an edit or a running device is enough. The render comes last in the condition, so it
        // happens only when the cheaper checks have not decided.
        const bool rendered =
            clip.audio != nullptr && clip.state != ClipState::capturing && clip.state != ClipState::saving &&
            (clip.hasAudioRange() || clipHasEditChanges (clip) || jobRunsDevices (renderClipWithEdits (clip, context)));
        EXPECT_EQ (rendered, test.expected) << test.what << ": the rule with a render";
        UndoHistory history;
        ClipCommands commands (clips, history);
        // The crop runs last because it changes the clip that both earlier checks read through a
        // reference into the same vector.
        EXPECT_EQ (commands.cropClips ({"a"}, context).changed, test.expected) << test.what << ": the crop";
    }
}

TEST (ClipControlsCommands, CellFields)
{
    std::vector<ClipRecord> clips{clipWithAudio ("a", "Pad", 10 * 48000)};
    clips[0].cropStart = 1000;
    UndoHistory history;
    ClipCommands commands (clips, history);

    // Column 3 takes a length in seconds and moves the crop end: 1000 + 2.5 * 48000 = 121000. It
    // counts from the crop start, not from the start of the sound.
    EXPECT_EQ (commands.setClipField ("a", 3, "2.5").status, "Length saved in metadata.");
    EXPECT_EQ (clips[0].cropEnd, 121000);
    EXPECT_DOUBLE_EQ (clips[0].lengthSeconds, 2.5);
    // A text that is not a number is kept as the shown length and leaves the crop end where it
    // was.
    EXPECT_EQ (commands.setClipField ("a", 3, "a while").status, "Length saved in metadata.");
    EXPECT_EQ (clips[0].lengthText, "a while");
    EXPECT_EQ (clips[0].cropEnd, 121000);

    // Unlike the length, a tempo must be a number in range. A refused text leaves the stored tempo
    // alone and the status names the limits.
    EXPECT_EQ (commands.setClipField ("a", 6, "fast").status, "Type a tempo from 40 to 240.");
    EXPECT_DOUBLE_EQ (clips[0].bpm, 0.0);
    commands.setClipField ("a", 6, "96");
    EXPECT_DOUBLE_EQ (clips[0].bpm, 96.0);
    EXPECT_TRUE (clips[0].bpmEdited);

    // Typing Loop also sets the loop flag, and kindEdited records that the kind was set by hand,
    // as bpmEdited does for the tempo.
    commands.setClipField ("a", 2, "Loop");
    EXPECT_TRUE (clips[0].loop);
    EXPECT_TRUE (clips[0].kindEdited);
    commands.setClipField ("a", 10, "Warm\npad");
    EXPECT_EQ (clipDescription (clips[0]), "Warm pad");
    commands.setClipField ("a", 8, "24-bit");
    EXPECT_EQ (clips[0].bitDepth, 24);

    // A new rate resamples the sound instead of relabelling it: 480000 frames become about 441000,
    // so the duration stays the same. Two frames of tolerance allow for rounding.
    const auto before = clips[0].audio->getNumSamples();
    commands.setClipField ("a", 4, "44.1 kHz");
    EXPECT_DOUBLE_EQ (clips[0].sampleRate, 44100.0);
    EXPECT_NEAR (clips[0].audio->getNumSamples(), before * 44100.0 / 48000.0, 2.0);
    // Seven edits above were accepted and one was refused; at least six of them must have left an
    // undo step.
    EXPECT_GE (history.undoCount(), 6u);
}

TEST (ClipControlsCommands, RemoveAndClear)
{
    std::vector<ClipRecord> clips;
    for (auto* id : {"a", "b", "c"})
        clips.push_back (clipWithAudio (id, id, 480));
    UndoHistory history;
    ClipCommands commands (clips, history);
    juce::StringArray deleted;
    // Stands in for deleting session files and notes the ids it is called with. The check further
    // down expects one call per removed clip, in list order.
    const auto remember = [&deleted] (const ClipRecord& c) { deleted.add (c.id); };
    int current = 2;
    EXPECT_EQ (commands.removeClips ({"a", "b"}, current, remember).status, "Removed 2 clips from the list");
    // The current clip c stood at index 2. With both rows above it gone it is at 0, so the index
    // follows the clip.
    EXPECT_EQ (current, 0);
    EXPECT_EQ (idsOf (clips), juce::StringArray ({"c"}));
    EXPECT_EQ (commands.removeClips ({"c"}, current, remember).status, "Removed from the list");
    EXPECT_EQ (deleted, juce::StringArray ({"a", "b", "c"}));
    EXPECT_FALSE (commands.clearClips (remember).changed); // an empty list shows nothing
}

TEST (ClipControlsMoves, BlocksMoveToTheirBoundary)
{
    struct Case
    {
        juce::StringArray ids;
        int boundary;
        const char* expected;
    };
    // A boundary is a gap in the list before the move, from 0 above A to 4 below D. Moving A to 3
    // puts it between C and D, and the id that is not in the list is ignored. Several clips keep
    // their order. A boundary inside or at the edge of the moved block changes nothing, and 5 lies
    // past the end and is refused.
    const Case cases[] = {
        {{"B"}, 0, "BACD"},      {{"A", "C"}, 4, "BDAC"}, {{"B", "C"}, 1, "ABCD"},    {{"B", "C"}, 2, "ABCD"},
        {{"B", "C"}, 3, "ABCD"}, {{"D"}, 0, "DABC"},      {{"A", "gone"}, 3, "BCAD"}, {{"A"}, 5, "ABCD"},
    };
    for (const auto& c : cases)
    {
        std::vector<ClipRecord> clips;
        for (auto* id : {"A", "B", "C", "D"})
            clips.push_back (clipWithAudio (id, id, 10));
        const bool moved = moveClipsToBoundary (clips, c.ids, c.boundary);
        EXPECT_EQ (idsOf (clips).joinIntoString (""), c.expected) << c.ids.joinIntoString (",") << " to " << c.boundary;
        // The return value must say whether the order really changed, so a drop in place can be
        // told from a move.
        EXPECT_EQ (moved, juce::String (c.expected) != "ABCD");
    }
    EXPECT_EQ (movedClipsStatus (1), "Moved the sample.");
    EXPECT_EQ (movedClipsStatus (2), "Moved 2 samples.");

    // Header 24 px, rows 20 px: 11 px into the first row points below it, 10 px above it.
    EXPECT_EQ (clipDropBoundary (24 + 11, 400, 24, 0, 20, 4), 1);
    // Exactly half a row still counts as the upper half; the boundary changes just past the
    // middle.
    EXPECT_EQ (clipDropBoundary (24 + 10, 400, 24, 0, 20, 4), 0);
    // A position inside the header is no drop target and gives -1. Below the last row the result
    // is held at the row count: 390 - 24 = 366 px would be past row 18, but with four rows the
    // answer is 4.
    EXPECT_EQ (clipDropBoundary (10, 400, 24, 0, 20, 4), -1);
    EXPECT_EQ (clipDropBoundary (390, 400, 24, 0, 20, 4), 4);
    EXPECT_EQ (clipDropBoundary (24 + 5, 400, 24, 40, 20, 4), 2); // scrolled two rows down
}

TEST (ClipControlsDrops, FoldersAndPaths)
{
    rig::TempFolder temp;
    const auto folder = temp / "sounds";
    folder.createDirectory();
    // The content is a single letter, so the files can be sorted into sounds and videos by their
    // extension alone. The upper case MP4 shows that its case does not matter.
    for (auto* name : {"take 10.wav", "take 9.wav", "notes.txt", "clip.MP4"})
        folder.getChildFile (name).replaceWithText ("x");
    folder.getChildFile ("sub").createDirectory();

    // Natural order inside a folder; text files and subfolders stay out.
    const auto inFolder = collectDroppedFiles ({folder.getFullPathName()});
    // Plain text order would put take 10 before take 9, so this order shows that the digits are
    // compared as a number.
    ASSERT_EQ (inFolder.sounds.size(), 2);
    EXPECT_TRUE (inFolder.sounds[0].endsWith ("take 9.wav"));
    EXPECT_TRUE (inFolder.sounds[1].endsWith ("take 10.wav"));
    EXPECT_EQ (inFolder.videos.size(), 1);

    // A file dropped with its folder comes once; paths compare ignoring case.
    const auto nine = folder.getChildFile ("take 9.wav").getFullPathName();
    // The same file arrives three times: in upper case, through its folder and under its real
    // name. The first spelling is the one kept, and take 10 is the single new sound the folder
    // adds.
    const auto dropped = collectDroppedFiles ({nine.toUpperCase(), folder.getFullPathName(), nine});
    ASSERT_EQ (dropped.sounds.size(), 2);
    EXPECT_EQ (dropped.sounds[0], nine.toUpperCase());
    EXPECT_TRUE (dropped.sounds[1].endsWith ("take 10.wav"));
    EXPECT_TRUE (isInterestingFileDrop ({"/x/a.FLAC"}));
    // The dot in the second path belongs to the folder x.d, so the file b has no extension and
    // must not be taken for a sound.
    EXPECT_FALSE (isInterestingFileDrop ({"/x/a.txt", "/x.d/b"}));
}
