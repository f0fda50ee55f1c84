/*
 * Checks the text forms of the arpeggio, XY filter and auto-tune settings, and a few display
 * names. Texts go through a parser, and the fields or the text written back show which values are
 * limited and which texts are ignored. The custom arpeggio pattern is one shared object, so its
 * test resets it before and after.
 */
#include "fx/tool-texts.h"

#include <gtest/gtest.h>

TEST (ToolTexts, CustomArpPattern)
{
    resetCustomArpPattern();
    EXPECT_EQ (writeCustomArpPattern(), "0,4,7,12,7,4,0,-1");

    // A semitone of -5 becomes -1, 20 becomes 12, and an octave shift of -3 becomes -1.
    parseCustomArpPattern ("3:1,-5,20:-3");
    auto& p = sharedCustomArpPattern();
    EXPECT_EQ (p.count.load(), 3);
    EXPECT_EQ (p.semitones[0].load(), 3);
    EXPECT_EQ (p.octaveShift[0].load(), 1);
    EXPECT_EQ (p.semitones[1].load(), -1);
    EXPECT_EQ (p.semitones[2].load(), 12);
    EXPECT_EQ (p.octaveShift[2].load(), -1);
    for (int i = 3; i < 16; ++i)
        EXPECT_EQ (p.semitones[i].load(), -1);
    EXPECT_EQ (writeCustomArpPattern(), "3:1,-1,12:-1");

    // An empty text leaves the pattern of three steps in place.
    parseCustomArpPattern ("");
    EXPECT_EQ (p.count.load(), 3);
    juce::StringArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty.add (juce::String (i % 13));
    parseCustomArpPattern (twenty.joinIntoString (","));
    EXPECT_EQ (p.count.load(), 16);
    resetCustomArpPattern();
}

TEST (ToolTexts, ClipArps)
{
    // The entry without a name and the one with only four fields are skipped. In b, pattern 9
    // becomes 7, octaves 0 becomes 1 and gate 0.01 becomes 0.15.
    const auto entries = parseClipArps ("a=1,7,5,4,1|b=1,9,9,0,0.01|=1,0,0,1,1|c=1,0,0,1");
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].first, "a");
    EXPECT_TRUE (entries[0].second.on && entries[0].second.onClip);
    EXPECT_EQ (entries[0].second.pattern, 7);
    EXPECT_EQ (entries[0].second.rate, 5);
    EXPECT_EQ (entries[0].second.octaves, 4);
    EXPECT_FLOAT_EQ (entries[0].second.gate, 1.0f);
    EXPECT_EQ (entries[1].first, "b");
    EXPECT_EQ (entries[1].second.pattern, 7);
    EXPECT_EQ (entries[1].second.octaves, 1);
    EXPECT_FLOAT_EQ (entries[1].second.gate, 0.15f);
}

TEST (ToolTexts, XyFilterAndAutoTune)
{
    XyFilterSettings xy;
    xy.colour = 3;
    xy.lfoRate = 0.9f;
    xy.lfoDepth = 0.5f;
    xy.lfoShape = 2;
    xy.lfoSync = true;
    // The eight-field form ends at the target, and its target 4 reads as 6. Colour, LFO rate and
    // shape keep their values, but sync is cleared.
    parseXyFilterState ("1,2,0,0.5,0.5,0.5,0.5,4", xy);
    EXPECT_TRUE (xy.on);
    EXPECT_EQ (xy.poles, 1);
    EXPECT_EQ (xy.target, 6);
    EXPECT_EQ (xy.colour, 3);
    EXPECT_FLOAT_EQ (xy.lfoRate, 0.9f);
    EXPECT_EQ (xy.lfoShape, 2);
    EXPECT_FALSE (xy.lfoSync);
    EXPECT_TRUE (xy.lfoOn);

    XyFilterSettings full;
    full.on = true;
    full.cutoff = 0.12345f;
    full.target = 8;
    full.lfoOn = true;
    const auto text = writeXyFilterState (full);
    EXPECT_EQ (text, "1,0,2,0.1235,0.2000,0.0000,1.0000,8,0,0.4500,0.0000,0,0,1");
    XyFilterSettings back;
    parseXyFilterState (text, back);
    EXPECT_EQ (writeXyFilterState (back), text);
    // Too few fields change nothing.
    parseXyFilterState ("1,2,3", back);
    EXPECT_EQ (writeXyFilterState (back), text);

    AutoTuneSettings tune;
    EXPECT_EQ (writeAutoTuneState (tune), "0,0,12,4095,0,0.1000,1.0000,0.2000,0,0.00");
    // Values go to the nearer limit: key 15 to 11, mask 8191 to the twelve bits of 4095, pitch -40
    // to -12.
    parseAutoTuneState ("1,15,99,8191,1,2,-1,0.5,-40,99", tune);
    EXPECT_TRUE (tune.on);
    EXPECT_EQ (tune.key, 11);
    EXPECT_EQ (tune.scale, 13);
    EXPECT_EQ (tune.noteMask, 4095);
    EXPECT_FLOAT_EQ (tune.speed, 1.0f);
    EXPECT_FLOAT_EQ (tune.amount, 0.0f);
    EXPECT_EQ (tune.pitch, -12);
    EXPECT_FLOAT_EQ (tune.inputDb, 24.0f);
    // This text is too short as well, so its leading 0 does not switch the tuning off.
    parseAutoTuneState ("0,1,2", tune);
    EXPECT_TRUE (tune.on);
}

TEST (ToolTexts, Names)
{
    EXPECT_EQ (busName (-1), "Drums");
    EXPECT_EQ (busName (3), "Piano roll");
    EXPECT_EQ (busName (9), "Vocoder");
    EXPECT_EQ (loopLengthName (false, 4.99), "short");
    EXPECT_EQ (loopLengthName (false, 5.0), "medium");
    EXPECT_EQ (loopLengthName (false, 30.0), "long");
    // NaN compares false with every limit, and the expected name is the last one.
    EXPECT_EQ (loopLengthName (false, std::nan ("")), "long");
    EXPECT_EQ (loopLengthName (true, 1.0), "loop");
}
