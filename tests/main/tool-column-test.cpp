#include "main/module-table.h"
#include "main/tool-column-layout.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray shownNames (const std::vector<DeviceButtonSlot>& slots)
{
    juce::StringArray names;
    for (const auto& s : slots)
        if (s.visible)
            names.add (s.name);
    return names;
}
} // namespace

TEST (DeviceButtons, OneRowFrom1372PixelsElseTwoThatDropInOrder)
{
    auto slots = deviceButtonSlots();
    EXPECT_EQ (layoutDeviceButtons (slots, 1372, 10), 32);
    EXPECT_EQ (shownNames (slots).size(), 19);
    EXPECT_EQ (slots[0].bounds, juce::Rectangle<int> (8, 13, 62, 26));
    EXPECT_EQ (slots[18].bounds.getRight(), 8 + 1204 + 18 * 8);
    EXPECT_FALSE (shownNames (slots).contains ("Synth"));
    EXPECT_FALSE (shownNames (slots).contains ("Arrange"));

    EXPECT_EQ (layoutDeviceButtons (slots, 1371, 0), 66);
    EXPECT_EQ (slots[9].bounds, juce::Rectangle<int> (8, 34 + 3, 70, 26));   // "Master" opens the second row

    layoutDeviceButtons (slots, 690, 0);
    auto names = shownNames (slots);
    EXPECT_TRUE (names.contains ("Looper"));
    EXPECT_FALSE (names.contains ("Filter"));
    EXPECT_TRUE (names.contains ("MIDI"));

    layoutDeviceButtons (slots, 560, 0);
    names = shownNames (slots);
    for (const char* dropped : { "Looper", "Sampler", "Filter", "MIDI", "Vocoder" })
        EXPECT_FALSE (names.contains (dropped)) << dropped;
    for (const char* kept : { "Mixer", "Tempo", "Tuner", "Drums", "Master", "EQ", "Glitch" })
        EXPECT_TRUE (names.contains (kept)) << kept;

    layoutDeviceButtons (slots, 100, 0);
    names = shownNames (slots);
    EXPECT_EQ (names, juce::StringArray ({ "Mixer", "Tempo", "Tuner", "Master" }));
}
