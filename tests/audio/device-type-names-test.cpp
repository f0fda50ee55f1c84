/*
 * Pins how a driver's channel names become stereo or mono choices, and how a driver is matched to
 * the devices present. Trailing numbers decide how two names join. The choices built that way are
 * then looked up by the mask of active channels.
 */
#include "audio/device-type-names.h"

#include <gtest/gtest.h>

TEST (DeviceTypeNames, ChannelNamesSplitAndPair)
{
    struct Case
    {
        const char *a, *b, *pair;
    };
    // Equal bases, compared without case, with consecutive numbers give a range in the first
    // name's spelling: in_3 and IN_4 become in 3-4. A gap, as from 1 to 3, keeps both names whole.
    const Case cases[] = {
        {"Out 1", "Out 2", "Out 1-2"},       {"Mic 1", "Mic 2", "Mic 1-2"},
        {"in_3", "IN_4", "in 3-4"},          {"L", "R", "L + R"},
        {"Out 1", "Out 3", "Out 1 + Out 3"}, {"12", "13", "12 + 13"}, // digits only: no base
    };
    for (const auto& c : cases)
        EXPECT_EQ (pairChannelName (c.a, c.b), juce::String (c.pair)) << c.a << " / " << c.b;

    EXPECT_EQ (splitTrailingNumber ("  Line-7 ").number, 7);
    EXPECT_EQ (splitTrailingNumber ("Line7").number, -1);
    EXPECT_EQ (stripParenthesised ("In 1-2 (Driver)"), "In 1-2");
    EXPECT_EQ (stripParenthesised ("(Driver)"), "(Driver)");
    EXPECT_EQ (firstWordKey ("  XYZ-USB Audio"), "XYZUSB");
}

TEST (DeviceTypeNames, ChannelChoicesOfADevice)
{
    std::vector<ChannelChoice> list;
    buildChannelChoices ("Focus", list, {"Mic 1", "Mic 2", "L", "R", ""}, "Input");
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].name, "Mic 1-2 (Focus)");
    EXPECT_EQ (list[1].name, "L + R (Focus)");
    // The fifth channel has neither a partner nor a name, so the fallback prefix takes its 1-based
    // number: start 4 reads Input 5.
    EXPECT_EQ (list[2].name, "Input 5 (Focus)");
    EXPECT_EQ (list[2].start, 4);
    EXPECT_EQ (list[2].count, 1);

    std::vector<ChannelChoice> unnamed;
    buildChannelChoices ("Focus", unnamed, {"", ""}, "Input");
    EXPECT_EQ (unnamed[0].name, "Input 1-2 (Focus)");

    juce::BigInteger active;
    active.setRange (2, 2, true);
    EXPECT_TRUE (hasChannelRun (active, 2, 2));
    // The run must match exactly: bits 2 and 3 are set, so a single channel at 2 is not the active
    // choice.
    EXPECT_FALSE (hasChannelRun (active, 2, 1));
    EXPECT_EQ (findChannelChoice (list, true, active), 1);
    EXPECT_EQ (findChannelChoice (list, false, active), 0);
    EXPECT_EQ (findChannelChoice ({}, true, active), -1);
}

TEST (DeviceTypeNames, DriverPresence)
{
    EXPECT_TRUE (asioDriverIsPresent ("Focus", {"Speakers (focus usb)"}, {}));
    EXPECT_TRUE (asioDriverIsPresent ("XYZ USB", {"Speakers"}, {"xyz corp"}));
    EXPECT_FALSE (asioDriverIsPresent ("AB", {"Speakers"}, {"AB"})); // key too short
    EXPECT_FALSE (asioDriverIsPresent ("", {"Speakers"}, {}));
    EXPECT_TRUE (DeviceTypeNames::isAsio ("ASIO"));
    EXPECT_TRUE (DeviceTypeNames::isExclusive ("Windows Audio (Exclusive Mode)"));
    EXPECT_FALSE (DeviceTypeNames::isExclusive ("ALSA"));
}
