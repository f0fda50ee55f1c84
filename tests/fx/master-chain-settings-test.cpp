/*
 * Checks the text form of the master chain settings by parsing strings into MasterSettings and
 * writing them back. A well-formed text must survive the round trip unchanged, while malformed
 * text, out-of-range numbers and surplus slots must still give settings that can be used.
 */
#include "fx/master-chain-settings.h"

#include <gtest/gtest.h>

TEST (MasterChainSettings, ParsesTheChain2Text)
{
    const auto m = parseMasterSettings ("chain2|1|-14|img:0:1:0:0.5:8:0|4:1:3;-1;0;0;0;0;0;0;0;0;0;0");
    EXPECT_TRUE (m.on);
    EXPECT_FLOAT_EQ (m.lufsTarget, -14.0f);
    EXPECT_FALSE (m.imager.on);
    ASSERT_EQ (m.slotCount, 1);
    EXPECT_EQ (m.slots[0].kind, 4);
    EXPECT_TRUE (m.slots[0].on);
    EXPECT_FLOAT_EQ (m.slots[0].values[0], 3.0f);
    EXPECT_FLOAT_EQ (m.slots[0].values[1], -1.0f);
    EXPECT_EQ (writeMasterChain (m), "chain2|1|-14|img:0:1:0:0.5:8:0|4:1:3;-1;0;0;0;0;0;0;0;0;0;0");
}

TEST (MasterChainSettings, EdgeCases)
{
    const MasterSettings defaults;
    // A wrong tag or too few fields gives the defaults as a whole, not a partly filled result.
    for (auto text : {"", "chain1|1|-14", "chain2|1", "garbage|||"})
    {
        const auto m = parseMasterSettings (text);
        EXPECT_EQ (writeMasterChain (m), writeMasterChain (defaults)) << text;
    }

    auto m = parseMasterSettings ("chain2|1|-40");
    EXPECT_TRUE (m.on);
    EXPECT_FLOAT_EQ (m.lufsTarget, -30.0f);
    EXPECT_EQ (m.slotCount, 0);

    // The imager part has five fields instead of six, so it is dropped entirely and its leading 1
    // does not count.
    m = parseMasterSettings ("chain2|0|-14|img:1:1.5:1:0.5:8");
    EXPECT_FALSE (m.imager.on);

    // Out-of-range fields clamp one by one: width 9 to 2, delay 99 to 20, kind 7 to 5. "yes" does
    // not read as on.
    m = parseMasterSettings ("chain2|0|-14|img:1:9:1:-3:99:5|7:1:1;2|1:0:|2:yes:0");
    EXPECT_TRUE (m.imager.on);
    EXPECT_FLOAT_EQ (m.imager.width, 2.0f);
    EXPECT_FLOAT_EQ (m.imager.amount, 0.0f);
    EXPECT_FLOAT_EQ (m.imager.delayMs, 20.0f);
    EXPECT_EQ (m.imager.mode, 1);
    ASSERT_EQ (m.slotCount, 3);
    EXPECT_EQ (m.slots[0].kind, 5);
    EXPECT_TRUE (m.slots[0].on);
    EXPECT_FLOAT_EQ (m.slots[0].values[0], 1.0f);
    EXPECT_FLOAT_EQ (m.slots[0].values[1], 2.0f);
    EXPECT_FLOAT_EQ (m.slots[0].values[11], 0.0f);
    EXPECT_EQ (m.slots[1].kind, 1);
    EXPECT_FALSE (m.slots[1].on);
    EXPECT_FALSE (m.slots[2].on);

    // Each slot's first value is its index, so 7 in the last slot shows that the ninth was
    // dropped.
    juce::String nine ("chain2|1|-14");
    for (int i = 0; i < 9; ++i)
        nine << "|" << i % 6 << ":1:" << i;
    m = parseMasterSettings (nine);
    EXPECT_EQ (m.slotCount, 8);
    EXPECT_FLOAT_EQ (m.slots[7].values[0], 7.0f);

    m = parseMasterSettings ("chain2|1|nan|0:1:inf;-inf;nan;1e999");
    EXPECT_FLOAT_EQ (m.lufsTarget, -6.0f) << "text that is no number reads as 0, then clamps";
    for (auto v : m.slots[0].values)
        EXPECT_TRUE (std::isfinite (v));
}
