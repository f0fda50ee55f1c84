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
    EXPECT_EQ (slots[9].bounds, juce::Rectangle<int> (8, 34 + 3, 70, 26)); // "Master" opens the second row

    layoutDeviceButtons (slots, 690, 0);
    auto names = shownNames (slots);
    EXPECT_TRUE (names.contains ("Looper"));
    EXPECT_FALSE (names.contains ("Filter"));
    EXPECT_TRUE (names.contains ("MIDI"));

    layoutDeviceButtons (slots, 560, 0);
    names = shownNames (slots);
    for (const char* dropped : {"Looper", "Sampler", "Filter", "MIDI", "Vocoder"})
        EXPECT_FALSE (names.contains (dropped)) << dropped;
    for (const char* kept : {"Mixer", "Tempo", "Tuner", "Drums", "Master", "EQ", "Glitch"})
        EXPECT_TRUE (names.contains (kept)) << kept;

    layoutDeviceButtons (slots, 100, 0);
    names = shownNames (slots);
    EXPECT_EQ (names, juce::StringArray ({"Mixer", "Tempo", "Tuner", "Master"}));
}

TEST (ToolColumnRows, TempoRowShrinksTheLaterControlsFirst)
{
    // Room for everything: 8 px margins, the knob as wide as the row is high.
    auto row = layoutTempoRow ({0, 0, 700, 44}, 80, 200);
    EXPECT_EQ (row.tempoBox, juce::Rectangle<int> (8, 8, 52, 28));
    EXPECT_EQ (row.tapButton, juce::Rectangle<int> (68, 8, 48, 28));
    EXPECT_EQ (row.metronome, juce::Rectangle<int> (126, 8, 28, 28));
    EXPECT_EQ (row.beats.getX(), 170);
    EXPECT_EQ (row.slash, juce::Rectangle<int> (210, 8, 14, 28));
    EXPECT_EQ (row.unit.getRight(), 264);
    EXPECT_EQ (row.countIn, juce::Rectangle<int> (284, 8, 80, 28));
    EXPECT_EQ (row.recordingTick, juce::Rectangle<int> (380, 8, 200, 28));

    // A narrow section: the tempo box keeps its 52 px, the tap button shrinks,
    // and what has no room left gets nothing.
    row = layoutTempoRow ({0, 0, 100, 44}, 80, 200);
    EXPECT_EQ (row.tempoBox.getWidth(), 52);
    EXPECT_EQ (row.tapButton.getWidth(), 24);
    EXPECT_EQ (row.metronome.getWidth(), 0);
    EXPECT_EQ (row.recordingTick.getWidth(), 0);
    EXPECT_EQ (layoutTempoRow ({0, 0, 40, 44}, 80, 200).tempoBox.getWidth(), 24);
    EXPECT_EQ (tickBoxWidthFor (50), 76);
}

TEST (ToolColumnRows, ClipTableMinimumAndFillingColumn)
{
    struct Case
    {
        int rows, minimum;
    };
    // Header 24, rows 32: four rows and the header is 152.
    const Case cases[] = {{0, 24}, {1, 56}, {3, 120}, {4, 152}, {40, 152}};
    for (const auto& c : cases)
        EXPECT_EQ (clipTableMinimumHeight (c.rows, 32, 24), c.minimum) << c.rows;
    // With tiny rows the 120 px floor holds, unless every row is shown in less.
    EXPECT_EQ (clipTableMinimumHeight (50, 10, 20), 120);
    EXPECT_EQ (clipTableMinimumHeight (5, 10, 20), 70);

    EXPECT_EQ (fillingLastColumnWidth (900, 10, 1, 500), 388);
    EXPECT_EQ (fillingLastColumnWidth (600, 10, 1, 500), 200);
}

// Every device button but Tempo (which hints itself) has a hover hint of its own.
TEST (DeviceButtons, EveryButtonHasItsHoverHint)
{
    juce::StringArray hints;
    for (const auto& slot : deviceButtonSlots())
    {
        const juce::String hint (deviceButtonHint (slot.module));
        if (slot.module == Module::tempo)
        {
            EXPECT_TRUE (hint.isEmpty());
            continue;
        }
        EXPECT_TRUE (hint.isNotEmpty()) << slot.name;
        EXPECT_FALSE (hints.contains (hint)) << slot.name;
        hints.add (hint);
    }
}
