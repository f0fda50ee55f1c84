#include "ui/module-table.h"
#include "ui/tool-column-layout.h"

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

TEST (DeviceButtons, OneRowFrom1372PixelsElseTwoAndTheButtonsLeftOffOnMoreRows)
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

    const auto at = [&slots] (const char* name)
    {
        for (const auto& s : slots)
            if (juce::String (s.name) == name)
                return s.bounds;
        return juce::Rectangle<int>();
    };

    // Each width: the buttons the first two rows leave off, and the rows in all. Every one of the
    // 19 stays within the column, on a row of its own width, overlapping no other.
    struct Case
    {
        int width;
        std::vector<const char*> leftOff;
        int rows;
    };
    const Case cases[] = {
        {700, {}, 2},
        {690, {"Filter"}, 3},
        {560, {"Sampler", "Looper", "Vocoder", "MIDI", "Filter"}, 3},
        {300,
         {"Spectrum", "Seq", "Piano", "Drums", "Sampler", "Looper", "Edit", "Color", "Glitch", "Vocoder", "MIDI",
          "Filter"},
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const int height = layoutDeviceButtons (slots, c.width, 0);
        if (c.rows > 0)
            EXPECT_EQ (height, c.rows * 34 - 2);
        EXPECT_EQ (shownNames (slots).size(), 19);
        for (int i = 0; i < 19; ++i)
        {
            const auto b = slots[(size_t)i].bounds;
            EXPECT_TRUE (juce::Rectangle<int> (0, 0, c.width, height).contains (b)) << slots[(size_t)i].name;
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE (b.intersects (slots[(size_t)j].bounds))
                    << slots[(size_t)i].name << " " << slots[(size_t)j].name;
        }
        for (const char* name : c.leftOff)
            EXPECT_GE (at (name).getY(), 2 * 34) << name;
        for (const char* name : {"Mixer", "Tempo", "Tuner", "Master"})
            EXPECT_LT (at (name).getY(), 2 * 34) << name;
    }
    // The buttons left off keep their table order.
    layoutDeviceButtons (slots, 560, 0);
    EXPECT_LT (at ("Sampler").getX(), at ("Looper").getX());
    EXPECT_LT (at ("Vocoder").getX(), at ("MIDI").getX());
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
