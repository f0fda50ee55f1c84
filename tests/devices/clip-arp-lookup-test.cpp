#include "devices/bus-racks.h"

#include <gtest/gtest.h>

namespace
{
BusRacks loaded (const juce::String& clipArps)
{
    const BusRacks::ReadSetting read = [clipArps] (const juce::String& key)
    { return key == "clipArps" ? clipArps : juce::String(); };
    BusRacks racks;
    racks.load (read, BusRacks::readLegacyArp (read));
    return racks;
}
} // namespace

TEST (ClipArpLookup, FirstEntryWithTheExactId)
{
    EXPECT_EQ (loaded ({}).findClipArp ("a"), nullptr) << "an empty table finds nothing";

    // A stored text that names one id twice keeps both entries; only the first is found.
    const auto racks = loaded ("Take-1=1,3,1,2,0.500|other=0,1,2,1,0.700|Take-1=0,5,4,4,0.900");
    ASSERT_EQ (racks.getClipArps().size(), 3u);
    const auto* found = racks.findClipArp ("Take-1");
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found, &racks.getClipArps()[0].second);
    EXPECT_EQ (found->pattern, 3);
    EXPECT_TRUE (found->on);

    EXPECT_EQ (racks.findClipArp ("take-1"), nullptr) << "letter case counts";
    EXPECT_EQ (racks.findClipArp ("Take-1 "), nullptr);
    EXPECT_EQ (racks.findClipArp ("Take"), nullptr);
    EXPECT_EQ (racks.findClipArp ("missing"), nullptr);
}

TEST (ClipArpLookup, ThePanelAndThePreviewReadTheFirstEntry)
{
    auto racks = loaded ("c=1,4,3,3,0.400|c=0,6,1,1,1.000");
    const juce::String id ("c");
    EXPECT_EQ (racks.previewArpFor (&id).pattern, 4);
    EXPECT_EQ (racks.shownArpFor (&id, true).pattern, 4);

    // Storing for the clip changes its first entry and appends nothing.
    auto edited = *racks.findClipArp (id);
    edited.pattern = 2;
    racks.setClipArp (id, edited);
    EXPECT_EQ (racks.getClipArps().size(), 2u);
    EXPECT_EQ (racks.previewArpFor (&id).pattern, 2);

    // A clip without an entry plays the fallback: off, with no older arpeggio to carry over.
    const juce::String other ("C");
    EXPECT_FALSE (racks.previewArpFor (&other).on);
    racks.setClipArp (other, edited);
    EXPECT_EQ (racks.getClipArps().size(), 3u);
    EXPECT_EQ (racks.getClipArps().back().first, "C");
}
