/*
 * Checks the clip table's column rules and a few small interface helpers directly, with no main
 * window. The column tests disturb a real JUCE table header, let the code under test repair, reset
 * or restore it, and read back order, widths and the layout text. The other tests cover export
 * format numbers and notes, the trim setting and the recoloured repeat icon.
 */
#include "ui/pane-flags.h"
#include "ui/repeat-icon.h"
#include "window/clips/clip-columns.h"

#include "rig/memory-settings.h"

#include <gtest/gtest.h>

namespace
{
const std::pair<int, const char*> columns[] = {{1, "Name"},     {2, "Type"},         {3, "Length"},  {4, "Rate"},
                                               {5, "Key"},      {6, "BPM"},          {7, "#"},       {8, "Bit"},
                                               {9, "Metadata"}, {10, "Description"}, {11, "Quality"}};

// Hidden columns are left out, so the length of the result also tells whether a column was shown
// again.
std::vector<int> visibleOrder (const juce::TableHeaderComponent& header)
{
    std::vector<int> ids;
    for (int i = 0; i < header.getNumColumns (true); ++i)
        ids.push_back (header.getColumnIdOfIndex (i, true));
    return ids;
}
} // namespace

TEST (ClipColumns, NumberAndNameStayFirst)
{
    juce::TableHeaderComponent header;
    for (const auto& [id, name] : columns)
        header.addColumn (name, id, 80);

    // Breaks both rules at once: # is hidden and Name is moved away from the front. The repair
    // reports true because it changed something, and the second call reports false because nothing
    // is left to put right.
    header.setColumnVisible (7, false);
    header.moveColumn (1, 4);
    EXPECT_TRUE (keepFixedClipColumns (header));
    auto order = visibleOrder (header);
    ASSERT_EQ (order.size(), 11u);
    EXPECT_EQ (order[0], 7);
    EXPECT_EQ (order[1], 1);
    EXPECT_FALSE (keepFixedClipColumns (header));

    // The reset must bring back the hidden Length column and undo the width of 300, as well as
    // restore the order.
    header.setColumnVisible (3, false);
    header.setColumnWidth (10, 300);
    resetClipColumns (header);
    EXPECT_EQ (visibleOrder (header), (std::vector<int>{7, 1, 11, 2, 3, 6, 5, 4, 8, 9, 10}));
    EXPECT_EQ (header.getColumnWidth (1), 190);
    EXPECT_EQ (header.getColumnWidth (10), 200);
    EXPECT_EQ (header.getColumnWidth (7), 44);
}

TEST (SaveFormat, IndexAndBitDepthNote)
{
    // The index is the id less one, so 3 gives 2 and 6 gives 5. The ids 0 and 7 lie outside that
    // range and fall back to index 0.
    EXPECT_EQ (exportFormatIndexForId (1), 0);
    EXPECT_EQ (exportFormatIndexForId (0), 0);
    EXPECT_EQ (exportFormatIndexForId (3), 2);
    EXPECT_EQ (exportFormatIndexForId (6), 5);
    EXPECT_EQ (exportFormatIndexForId (7), 0);
    EXPECT_TRUE (formatHasBitDepth (2));
    EXPECT_FALSE (formatHasBitDepth (5));
    EXPECT_TRUE (bitDepthNote (0).isEmpty());
    EXPECT_EQ (bitDepthNote (2), juce::String ("16-bit or 24-bit. 32-bit float is written as 24-bit."));
    EXPECT_EQ (bitDepthNote (5), juce::String ("Ogg, MP3, and Opus do not store a bit depth."));
}

TEST (PaneFlags, TrimBoxStoresItsInverse)
{
    MemorySettings settings;
    // The stored key has the opposite sense of the flag: trimOff set to true loads as trimOn
    // false, and switching trim on has to write false.
    settings.values.set ("trimOff", true);
    PaneFlags panes;
    panes.load (settings);
    EXPECT_FALSE (panes.trimOn);
    EXPECT_EQ (panes.setTrimOn (true, settings),
               juce::String ("Trim: drag the edges to change where a clip starts and ends."));
    EXPECT_FALSE ((bool)settings.values["trimOff"]);
    EXPECT_EQ (panes.setTrimOn (false, settings), juce::String ("Trim off: the edges stay where they are."));
}

TEST (RepeatIcon, ColouredWithAHeavierStroke)
{
    const auto text = repeatIconText (
        "<svg stroke=\"currentColor\" stroke-width=\"2\"><path stroke-width=\"2\"/></svg>", juce::Colour (0xff9197a1));
    // The colour is written as six digits without its alpha, and both stroke widths change from 2
    // to 3.4, the outer one and the one on the path.
    EXPECT_EQ (text, juce::String ("<svg stroke=\"#9197A1\" stroke-width=\"3.4\"><path stroke-width=\"3.4\"/></svg>"));
    EXPECT_NE (makeRepeatIcon (juce::Colours::white), nullptr);
}

TEST (ClipColumns, ElevenColumnsAndTheirStoredLayout)
{
    juce::TableHeaderComponent header;
    addClipColumns (header);
    ASSERT_EQ (header.getNumColumns (true), 11);
    EXPECT_EQ (header.getColumnName (11), juce::String ("Quality"));
    EXPECT_EQ (header.getColumnIdOfIndex (0, true), 7);
    EXPECT_EQ (header.getColumnIdOfIndex (10, true), 10);
    // The layout of the untouched default columns, which each unreadable text below has to come
    // back to.
    const auto added = header.toString();

    // A layout of a million references once held the start for 23 s in JUCE's reader.
    const auto references = "<TABLELAYOUT sortedCol=\"" + juce::String::repeatedString ("&amp;", 1000000) + "\"/>";
    for (const juce::String bad :
         {juce::String ("not a layout"), juce::String ("<OTHER/>"), juce::String ("<TABLELAYOUT"), references})
    {
        // Starts as false for each text, so each one has to set it itself.
        bool unreadable = false;
        // Only the first 40 characters go into a failure message, since the last text is about
        // five million characters long.
        EXPECT_EQ (restoreClipColumns (header, bad, &unreadable), added) << bad.substring (0, 40);
        EXPECT_TRUE (unreadable);
    }

    // A stored layout that hid Name and put Bit first comes back with # and Name first.
    juce::TableHeaderComponent other;
    addClipColumns (other);
    other.setColumnVisible (1, false);
    other.moveColumn (8, 0);
    other.setColumnWidth (10, 300);
    // The layout from the second header is restored into the first. Name is visible again at index
    // 1, Bit moves from the front to index 2, and the width of 300 is kept.
    const auto restored = restoreClipColumns (header, other.toString());
    EXPECT_EQ (header.getColumnIdOfIndex (0, true), 7);
    EXPECT_EQ (header.getColumnIdOfIndex (1, true), 1);
    EXPECT_EQ (header.getColumnIdOfIndex (2, true), 8);
    EXPECT_EQ (header.getColumnWidth (10), 300);
    // The returned text is the repaired layout and not the one passed in.
    EXPECT_EQ (restored, header.toString());
}
