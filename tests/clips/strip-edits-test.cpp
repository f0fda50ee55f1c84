#include "clips/strip-clip-edits.h"

#include <gtest/gtest.h>

namespace
{
ClipRecord makeClip (const juce::String& id, int frames, double rate)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Tone";
    clip.sampleRate = rate;
    clip.audio = makeSharedBuffer (2, frames);
    clip.audio->clear();
    clip.lengthSeconds = frames / rate;
    clip.lengthText = "0:10";
    reclassClip (clip);
    return clip;
}
} // namespace

TEST (StripEditsTest, CropKeepsItsMinimumLength)
{
    EXPECT_EQ (StripEdits::minimumCropLength (48000.0, 480000), 240); // 5 ms
    EXPECT_EQ (StripEdits::minimumCropLength (2000.0, 480000), 16);   // never under 16 samples
    EXPECT_EQ (StripEdits::minimumCropLength (48000.0, 100), 100);    // never past the audio

    const struct
    {
        int start, end, length;
        int expectedStart, expectedEnd;
    } cases[] = {
        {1000, 5000, 48000, 1000, 5000},     {1000, 1010, 48000, 1000, 1240}, // too short: widened from the start
        {47990, 48000, 48000, 47760, 48000},                                  // near the end: the start moves back
        {-50, 100000, 48000, 0, 48000},      {5000, 4000, 48000, 5000, 5240}, // end before start
    };
    for (const auto& c : cases)
    {
        const auto crop = StripEdits::limitCrop (c.start, c.end, c.length, 48000.0);
        EXPECT_EQ (crop.start, c.expectedStart) << c.start << ".." << c.end;
        EXPECT_EQ (crop.end, c.expectedEnd) << c.start << ".." << c.end;
    }
}

TEST (StripEditsTest, CropSetsLengthClassAndClearsTheLengthText)
{
    auto clip = makeClip ("a", 48000 * 40, 48000.0);
    EXPECT_EQ (clip.kind, "long");
    ASSERT_TRUE (StripEdits::applyCrop (clip, 48000, 48000 * 4));
    EXPECT_EQ (clip.cropStart, 48000);
    EXPECT_EQ (clip.cropEnd, 48000 * 4);
    EXPECT_DOUBLE_EQ (clip.lengthSeconds, 3.0);
    EXPECT_EQ (clip.kind, "short");
    EXPECT_TRUE (clip.lengthText.isEmpty());

    StripEdits::applyLoop (clip, true);
    EXPECT_EQ (clip.kind, "loop");
    StripEdits::applyLoop (clip, false);
    EXPECT_EQ (clip.kind, "short");

    auto link = makeClip ("b", 48000 * 40, 48000.0);
    link.kind = "LINK";
    StripEdits::applyCrop (link, 0, 48000);
    EXPECT_EQ (link.kind, "LINK");

    ClipRecord empty;
    empty.cropStart = 7;
    EXPECT_FALSE (StripEdits::applyCrop (empty, 0, 100));
    EXPECT_EQ (empty.cropStart, 7);

    StripEdits::applyFades (clip, -5, 300);
    EXPECT_EQ (clip.fadeIn, 0);
    EXPECT_EQ (clip.fadeOut, 300);
}

TEST (StripEditsTest, OneGestureGivesOneUndoRecordOnlyWhenSomethingChanged)
{
    std::vector<ClipRecord> clips{makeClip ("a", 48000, 48000.0), makeClip ("b", 48000, 48000.0)};
    UndoHistory history;
    StripEditBracket bracket;

    // A drag of many steps: one record holding the state before the drag.
    bracket.begin (clips[0]);
    EXPECT_TRUE (bracket.isOpenFor ("a"));
    for (int step = 1; step <= 30; ++step)
        StripEdits::applyCrop (clips[0], step * 100, 40000);
    EXPECT_TRUE (bracket.commit (clips, history));
    EXPECT_FALSE (bracket.isOpen());
    EXPECT_EQ (history.undoCount(), 1u);

    // Undo puts the crop back as it was before the drag.
    juce::String status;
    ASSERT_TRUE (history.undo (clips, status));
    EXPECT_EQ (clips[0].cropStart, 0);
    EXPECT_EQ (clips[0].cropEnd, -1);

    // A gesture that ends where it began records nothing.
    bracket.begin (clips[1]);
    StripEdits::applyFades (clips[1], 500, 0);
    StripEdits::applyFades (clips[1], 0, 0);
    EXPECT_FALSE (bracket.commit (clips, history));
    EXPECT_EQ (history.undoCount(), 0u);

    // The clip went away during the gesture: nothing to record.
    bracket.begin (clips[1]);
    clips.pop_back();
    EXPECT_FALSE (bracket.commit (clips, history));
    EXPECT_FALSE (bracket.commit (clips, history)); // already closed
}
