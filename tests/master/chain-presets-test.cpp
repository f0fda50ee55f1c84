/*
 * Pins down the text form, defaults and editing rules of the master chain, and the words its knobs
 * show. A chain is a MasterSettings whose first slotCount slots are in use; a slot holds a kind,
 * an on flag and twelve floats, and values[0] carries the mode for the kinds that have one. The
 * same settings pass through writeMasterChain and parseMasterSettings, so these strings are the
 * format that stored chains depend on. Knob specs are worked out from a slot's current values and
 * must be fetched again once the mode or a switch value changes.
 */
#include "master/chain-knobs.h"
#include "master/chain-presets.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// An unknown name gives an empty string, so a renamed preset fails the text comparison.
juce::String presetText (const juce::String& name)
{
    for (const auto& p : masterChainPresets())
        if (p.name == name)
            return writeMasterChain (p.settings);
    return {};
}
} // namespace

TEST (ChainPresets, BuiltInChainsAndTheirTexts)
{
    const auto presets = masterChainPresets();
    // Asserted, not expected: the loop below indexes six presets.
    ASSERT_EQ (presets.size(), 6u);
    const char* names[] = {"Clean", "Warm tape", "Vintage", "Loud", "Wide", "Podcast"};
    const float targets[] = {-14, -14, -14, -9, -14, -16};
    const int counts[] = {1, 3, 4, 3, 2, 4};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (presets[(size_t)i].name, names[i]);
        EXPECT_TRUE (presets[(size_t)i].settings.on);
        EXPECT_FLOAT_EQ (presets[(size_t)i].settings.lufsTarget, targets[i]);
        EXPECT_EQ (presets[(size_t)i].settings.slotCount, counts[i]);
        EXPECT_EQ (presets[(size_t)i].settings.slots[counts[i] - 1].kind, 4) << "every preset ends in a Limiter";
    }
    // After the tag come the on flag, the target and the imager, then one field per slot as
    // kind:on:values. A slot writes all twelve values, unused ones as 0, so the Limiter here is
    // 0;-1 and ten zeros.
    EXPECT_EQ (presetText ("Clean"), "chain2|1|-14|img:0:1:0:0.5:8:0|4:1:0;-1;0;0;0;0;0;0;0;0;0;0");
    EXPECT_EQ (presetText ("Loud"), "chain2|1|-9|img:0:1:0:0.5:8:0|1:1:1;-18;2;20;150;0;0.6;0.55;0.5;0;0;0|"
                                    "2:1:2;0.25;4000;0;0;0;0;0;0;0;0;0|4:1:6;-0.5;0;0;0;0;0;0;0;0;0;0");
}

TEST (ChainPresets, NewBlocksAndModeChanges)
{
    struct Case
    {
        ChainSlot slot;
        // Only the leading values are listed; the check below takes the rest up to twelve as 0.
        std::vector<float> values;
    };
    auto mode = [] (int kind, void (ChainSlot::*set) (int) noexcept, int m)
    {
        ChainSlot s;
        s.kind = kind;
        // Filled with 9 so that a value the mode change fails to reset shows up, even where 0 is
        // expected.
        std::fill (std::begin (s.values), std::end (s.values), 9.0f);
        (s.*set) (m);
        return s;
    };
    // Modes out of range are clamped: dynamics 7 gives the values of mode 3 and -1 those of mode
    // 0, while effects 9 becomes 2 and -3 becomes 0. A mode change also differs from a new block:
    // makeChainSlot (5) starts with 1, 0.15 after its mode, setFxMode with 0, 0.2.
    const std::vector<Case> cases{
        {makeChainSlot (0), {0, 100, 0, 1000, 0.8f, 0, 8000}},
        {makeChainSlot (1), {0, -18, 2, 20, 150}},
        {makeChainSlot (2), {1, 0.3f, 0.5f, 0.2f}},
        {makeChainSlot (3), {1}},
        {makeChainSlot (4), {0, -1}},
        {makeChainSlot (5), {0, 1, 0.15f, 0.55f, 0.35f, 0.12f, 0.45f, 0.2f, 1, 0.35f, 0, 0.62f}},
        {mode (1, &ChainSlot::setDynamicsMode, 1), {1}},
        {mode (1, &ChainSlot::setDynamicsMode, 2), {2, -30, 6000, 6}},
        {mode (1, &ChainSlot::setDynamicsMode, 3), {3, -50, 0, 2, 120}},
        {mode (1, &ChainSlot::setDynamicsMode, 7), {3, -50, 0, 2, 120}},
        {mode (1, &ChainSlot::setDynamicsMode, -1), {}},
        {mode (2, &ChainSlot::setColorMode, 0), {0, 0.4f, 0.5f, 0.5f, 0.5f, 0, 2, 1}},
        {mode (2, &ChainSlot::setColorMode, 2), {2, 0.3f, 3500}},
        {mode (2, &ChainSlot::setColorMode, 3), {3, 0.47f, 0.35f, 0.7f, 1, 0, 0}},
        {mode (2, &ChainSlot::setColorMode, 6), {6, 0.3f, 3500}},
        {mode (5, &ChainSlot::setFxMode, 1), {1, 0, 0.2f, 0.55f, 0.35f, 0.12f, 0.45f, 0.2f, 1, 0.35f, 1, 0.62f}},
        {mode (5, &ChainSlot::setFxMode, 9), {2, 0, 0.2f, 0.55f, 0.35f, 0.12f, 0.45f, 0.2f, 1, 0.35f, 0, 0.62f}},
        {mode (5, &ChainSlot::setFxMode, -3), {0, 0, 0.2f, 0.55f, 0.35f, 0.12f, 0.45f, 0.2f, 1, 0.35f, 0, 0.62f}},
    };
    for (size_t c = 0; c < cases.size(); ++c)
    {
        EXPECT_TRUE (cases[c].slot.on);
        for (int v = 0; v < 12; ++v)
            EXPECT_FLOAT_EQ (cases[c].slot.values[v],
                             v < (int)cases[c].values.size() ? cases[c].values[(size_t)v] : 0.0f)
                << "case " << c << " value " << v + 1;
    }
    ChainSlot d;
    // The stored float is rounded, not cut, and then clamped: 2.5 reads as mode 3 and -4 as mode
    // 0.
    d.values[0] = 2.5f;
    EXPECT_EQ (d.dynamicsMode(), 3);
    d.values[0] = -4.0f;
    EXPECT_EQ (d.dynamicsMode(), 0);
}

TEST (ChainPresets, MoveSlotShiftsTheBlocksBetween)
{
    MasterSettings m;
    m.slotCount = 4;
    // Each slot carries its starting index, so order() spells the arrangement as digits.
    for (int i = 0; i < 4; ++i)
        m.slots[i].values[0] = (float)i;
    auto order = [&]
    {
        juce::String s;
        for (int i = 0; i < m.slotCount; ++i)
            s << (int)m.slots[i].values[0];
        return s;
    };
    // The moved block lands on the target index and those between shift by one: 0 leaves the front
    // of 0123 and gives 1230.
    m.moveSlot (0, 3);
    EXPECT_EQ (order(), "1230");
    m.moveSlot (3, 0);
    EXPECT_EQ (order(), "0123");
    m.moveSlot (2, 1);
    EXPECT_EQ (order(), "0213");
    // Moving a slot onto itself changes nothing, nor does an index below 0 or equal to slotCount,
    // here 4.
    for (auto [from, to] : {std::pair{1, 1}, {-1, 2}, {0, 4}, {4, 0}})
    {
        m.moveSlot (from, to);
        EXPECT_EQ (order(), "0213");
    }
}

TEST (ChainPresets, SavedPresetsTextAndNames)
{
    EXPECT_EQ (writeSavedPresetsText ({}), "");
    EXPECT_EQ (writeSavedPresetsText ({{"A", "chain2|1"}, {"B", "x"}}), "A\tchain2|1\nB\tx");

    // CR LF, a lone CR and a lone LF all end a line. The first tab parts name from text, so later
    // tabs stay in the text; a line without a tab is dropped, but an empty name or text is kept.
    const auto read = parseSavedPresetsText ("no tab here\r\nA\tx\ty\rB\t\n\tz");
    ASSERT_EQ (read.size(), 3u);
    EXPECT_EQ (read[0].name, "A");
    EXPECT_EQ (read[0].text, "x\ty");
    EXPECT_EQ (read[1].name, "B");
    EXPECT_EQ (read[1].text, "");
    EXPECT_EQ (read[2].name, "");
    EXPECT_EQ (read[2].text, "z");

    // Tabs and line breaks would split an entry in the saved text, so they are taken out, not
    // turned into spaces; the ends are trimmed and the length stops at 48.
    EXPECT_EQ (cleanPresetName ("  My\tchain\r\n "), "Mychain");
    EXPECT_EQ (cleanPresetName (" \t\n"), "");
    EXPECT_EQ (cleanPresetName (juce::String::repeatedString ("x", 60)).length(), 48);
}

TEST (ChainPresets, RandomChainsSurviveTheirText)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> value (-20000.0f, 20000.0f);
    for (int round = 0; round < 300; ++round)
    {
        MasterSettings m;
        m.on = rng() % 2 == 0;
        m.lufsTarget = -30.0f + (float)(rng() % 2400) / 100.0f;
        m.imager.on = rng() % 2 == 0;
        m.imager.width = (float)(rng() % 200) / 100.0f;
        m.imager.mode = (int)(rng() % 2);
        m.slotCount = (int)(rng() % 9);
        for (int i = 0; i < m.slotCount; ++i)
        {
            m.slots[i].kind = (int)(rng() % 6);
            m.slots[i].on = rng() % 2 == 0;
            // Rounded to two decimals first, so the text is not asked to carry more digits than it
            // holds.
            for (auto& v : m.slots[i].values)
                v = std::stof (juce::String (value (rng), 2).toStdString());
        }
        const auto text = writeMasterChain (m);
        const auto back = parseMasterSettings (text);
        // Writing the parsed chain again must give the identical text, which also covers the flags
        // and imager fields not compared below.
        ASSERT_EQ (writeMasterChain (back), text);
        ASSERT_EQ (back.slotCount, m.slotCount);
        // The tolerance is relative: 0.2 at 20000, and none at all for 0.
        for (int i = 0; i < m.slotCount; ++i)
            for (int v = 0; v < 12; ++v)
                ASSERT_NEAR (back.slots[i].values[v], m.slots[i].values[v], std::abs (m.slots[i].values[v]) * 1e-5f);
    }
}

TEST (ChainKnobs, SetsAndTexts)
{
    auto labels = [] (const ChainSlot& s)
    {
        juce::StringArray l;
        for (const auto& k : chainKnobSpecs (s))
            l.add (k.label);
        return l.joinIntoString (",");
    };
    ChainSlot s = makeChainSlot (0);
    EXPECT_EQ (labels (s), "Low,Low at,Mid,Mid at,Width,High,High at");
    EXPECT_EQ (labels (makeChainSlot (4)), "Gain,Ceiling");
    s = makeChainSlot (2);
    s.values[0] = 2.0f;
    EXPECT_EQ (labels (s), "Amount,From");
    // Mode 5 shows the same knobs as mode 2.
    s.values[0] = 5.0f;
    EXPECT_EQ (labels (s), "Amount,From");

    // Default Reverb texts; Decay is the time its Hall tail takes to fall 60 dB.
    const auto reverb = makeChainSlot (5);
    juce::StringArray texts;
    // A knob's place in the list is not its place in the slot; valueIndex links the two.
    for (const auto& k : chainKnobSpecs (reverb))
        texts.add (k.formatValue (reverb.values[k.valueIndex]));
    EXPECT_EQ (texts.joinIntoString (","), "15 %,55 %,1.7 s,4 ms,35 %,42 Hz,100 %");

    ChainSlot delay = reverb;
    delay.setFxMode (1);
    auto knobs = chainKnobSpecs (delay);
    ASSERT_EQ (knobs.size(), 3u);
    EXPECT_EQ (knobs[1].formatValue (delay.values[knobs[1].valueIndex]), "1/4");
    // values[10] picks what the second knob edits: at 1, as setFxMode (1) leaves it, a note
    // length; at 0, a time kept in values[11].
    delay.values[10] = 0.0f;
    knobs = chainKnobSpecs (delay);
    EXPECT_EQ (knobs[1].valueIndex, 11);
    EXPECT_EQ (knobs[1].formatValue (0.62f), "111 ms");

    ChainSlot crush;
    crush.kind = 2;
    crush.setColorMode (3);
    knobs = chainKnobSpecs (crush);
    // Knob values run from 0 to 1 and the text shows the resulting setting: 1 to 16 bit here, Full
    // to 1/64 for the next knob.
    EXPECT_EQ (knobs[0].formatValue (0.47f), "8 bit");
    EXPECT_EQ (knobs[0].formatValue (0.0f), "1 bit");
    EXPECT_EQ (knobs[0].formatValue (1.0f), "16 bit");
    EXPECT_EQ (knobs[1].formatValue (0.35f), "1/4");
    EXPECT_EQ (knobs[1].formatValue (0.0f), "Full");
    EXPECT_EQ (knobs[1].formatValue (1.0f), "1/64");
    EXPECT_EQ (knobs[2].formatValue (0.7f), "5.02 kHz");

    // Only a positive level gets a sign; zero has none.
    EXPECT_EQ (formatKnobDb (3), "+3.0 dB");
    EXPECT_EQ (formatKnobDb (-0.5f), "-0.5 dB");
    EXPECT_EQ (formatKnobDb (0), "0.0 dB");
    // Two decimals at 4 kHz, one at 12 kHz, and whole hertz below 1 kHz.
    EXPECT_EQ (formatKnobHz (4000), "4.00 kHz");
    EXPECT_EQ (formatKnobHz (12000), "12.0 kHz");
    EXPECT_EQ (formatKnobHz (120.4f), "120 Hz");
    EXPECT_EQ (formatKnobPercent (0.35f), "35 %");
    // A level of -70 counts as silence and shows a dash.
    EXPECT_EQ (formatLevelOrDash (-70), "-");
    EXPECT_EQ (formatLevelOrDash (-14.26f), "-14.3");
}
