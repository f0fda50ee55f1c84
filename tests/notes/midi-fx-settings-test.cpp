/*
 * Pins down the scale table and the MIDI effect settings built on it. Settings go to text and back
 * through a forgiving parser, give a note mask for the chosen scale, and pass through a locked
 * slot to a reader that must not wait.
 */
#include "fx/midi-fx-settings.h"

#include <gtest/gtest.h>

#include <bitset>

TEST (ScaleTable, MasksHoldTheirIntervalsAndIndicesAreClamped)
{
    const struct
    {
        int index;
        const char* name;
        std::vector<int> notes;
    } table[] = {
        {0, "Major (Ionian)", {0, 2, 4, 5, 7, 9, 11}}, {1, "Dorian", {0, 2, 3, 5, 7, 9, 10}},
        {2, "Phrygian", {0, 1, 3, 5, 7, 8, 10}},       {3, "Lydian", {0, 2, 4, 6, 7, 9, 11}},
        {4, "Mixolydian", {0, 2, 4, 5, 7, 9, 10}},     {5, "Minor (Aeolian)", {0, 2, 3, 5, 7, 8, 10}},
        {6, "Locrian", {0, 1, 3, 5, 6, 8, 10}},        {7, "Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}},
        {8, "Melodic Minor", {0, 2, 3, 5, 7, 9, 11}},  {9, "Major Pentatonic", {0, 2, 4, 7, 9}},
        {10, "Minor Pentatonic", {0, 3, 5, 7, 10}},    {11, "Blues", {0, 3, 5, 6, 7, 10}},
    };
    for (const auto& row : table)
    {
        // Bit n is the note n semitones above the key: 0, 2, 3, 5, 7, 8, 10 add up to 1 + 4 + 8 +
        // 32 + 128 + 256 + 1024 = 0x5ad.
        int mask = 0;
        for (int n : row.notes)
            mask |= 1 << n;
        EXPECT_STREQ (getScaleInfo (row.index).name, row.name);
        EXPECT_EQ (getScaleInfo (row.index).mask, mask) << row.name;
    }
    EXPECT_EQ (getScaleInfo (0).mask, 0xab5);
    EXPECT_EQ (getScaleInfo (5).mask, 0x5ad);
    EXPECT_EQ (getScaleInfo (12).mask, 0xfff);
    EXPECT_STREQ (getScaleInfo (-1).name, "Major (Ionian)");
    EXPECT_STREQ (getScaleInfo (99).name, "Custom");
    // Scale indices stop at the ends of the table, but pitch classes wrap: -1 becomes 11 and 14
    // becomes 2.
    EXPECT_EQ (pitchClassName (-1), "B");
    EXPECT_EQ (pitchClassName (14), "D");
    EXPECT_STREQ (chordTableName (14), "Power");
}

TEST (MidiFxSettings, TextReadsClampedAndShortTextsChangeNothing)
{
    MidiFxSettings s;
    EXPECT_EQ (midiFxSettingsText (s), "0,0,5,4095,0,0,0,0,0,0");

    // Ten numbers are needed: the second text is one short, and the third has no commas to split
    // at.
    for (const char* text : {"", "1,2,3,4,5,6,7,8,9", "1;2;3"})
    {
        MidiFxSettings t;
        parseMidiFxSettings (t, text);
        EXPECT_EQ (t, MidiFxSettings{}) << text;
    }

    // Numbers out of range end at the nearest limit: key 14 becomes 11, octave -7 becomes -2.
    parseMidiFxSettings (s, "1,14,20,8191,9,1,30,7,5,-7");
    EXPECT_TRUE (s.scaleOn);
    EXPECT_EQ (s.key, 11);
    EXPECT_EQ (s.scale, 13);
    EXPECT_EQ (s.customMask, 0xfff);
    EXPECT_EQ (s.outOfScale, 3);
    EXPECT_TRUE (s.chordOn);
    EXPECT_EQ (s.chord, 17);
    EXPECT_EQ (s.inversion, 3);
    EXPECT_EQ (s.voicing, 2);
    EXPECT_EQ (s.octave, -2);

    // White space before a number, text after it, empty pieces and extra pieces.
    MidiFxSettings u;
    // An empty piece keeps its place and reads as 0, so the scale goes from its default 5 to 0 and
    // 2741 still lands in the custom mask.
    parseMidiFxSettings (u, " 1,  3x,,2741,1,,4,1,1,2,99,junk");
    EXPECT_TRUE (u.scaleOn);
    EXPECT_EQ (u.key, 3);
    EXPECT_EQ (u.scale, 0);
    EXPECT_EQ (u.customMask, 2741);
    EXPECT_FALSE (u.chordOn);
    EXPECT_EQ (u.octave, 2);
    MidiFxSettings back;
    parseMidiFxSettings (back, midiFxSettingsText (u));
    EXPECT_EQ (back, u);
}

TEST (MidiFxSettings, CustomScaleUsesItsOwnMask)
{
    MidiFxSettings s;
    s.scale = 13;
    // Bit 12 is dropped and the low twelve stay, giving 0xab1; limiting the number instead would
    // give 0xfff.
    s.customMask = 0x1ab1;
    EXPECT_EQ (s.scaleMask(), 0xab1);
    s.scale = 0;
    EXPECT_EQ (s.scaleMask(), 0xab5);
}

TEST (MidiFxSettings, SlotReadsWhatWasPublishedAndSkipsWhileLocked)
{
    MidiFxSlot slot;
    MidiFxSettings s;
    s.chordOn = true;
    s.chord = 14;
    publishMidiFxSettings (slot, s);
    MidiFxSettings read;
    ASSERT_TRUE (tryReadMidiFxSettings (slot, read));
    EXPECT_EQ (read, s);
    // Held to the end of the test. SpinLock is not re-entrant, so the try fails even on this same
    // thread, and a read that waited would hang here.
    const juce::SpinLock::ScopedLockType held (slot.lock);
    MidiFxSettings untouched;
    EXPECT_FALSE (tryReadMidiFxSettings (slot, untouched));
    EXPECT_EQ (untouched, MidiFxSettings{});
}
