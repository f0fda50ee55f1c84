/*
 * Sets up the clip table's header and answers small questions about the export formats.
 * addClipColumns has to run before the other header functions have anything to work on, since they
 * skip or cannot place columns the header does not hold. Restoring and resetting both rely on
 * placeColumn or keepFixedClipColumns, so a layout from outside cannot leave the two fixed columns
 * hidden or out of place.
 */
#include "window/clips/clip-columns.h"

#include "platform/untrusted-xml.h"

namespace
{
// Makes the column visible and puts it at a visible position; true when it moved or showed.
bool placeColumn (juce::TableHeaderComponent& header, int columnId, int visiblePosition)
{
    bool changed = false;
    if (!header.isColumnVisible (columnId))
    {
        header.setColumnVisible (columnId, true);
        changed = true;
    }
    // Positions count visible columns only, so the column has to be shown before its place can be
    // compared or set.
    if (header.getIndexOfColumnId (columnId, true) != visiblePosition)
    {
        header.moveColumn (columnId, visiblePosition);
        changed = true;
    }
    return changed;
}
} // namespace

bool keepFixedClipColumns (juce::TableHeaderComponent& header)
{
    bool changed = false;
    // Position 0 is settled before position 1. The call to placeColumn stands left of the || so
    // that it still runs for the second column when the first one has changed.
    for (auto [id, position] : {std::pair<int, int>{ClipColumn::number, 0}, {ClipColumn::name, 1}})
        if (header.getIndexOfColumnId (id, false) >= 0)
            changed = placeColumn (header, id, position) || changed;
    return changed;
}

void resetClipColumns (juce::TableHeaderComponent& header)
{
    // The two arrays run in parallel and repeat the order and widths in addClipColumns, so a
    // change there belongs here too. Placing from left to right keeps the columns already placed
    // where they are.
    const int ids[] = {7, 1, 11, 2, 3, 6, 5, 4, 8, 9, 10};
    const int widths[] = {44, 190, 132, 72, 68, 58, 54, 68, 52, 86, 200};
    for (int i = 0; i < 11; ++i)
    {
        if (header.getIndexOfColumnId (ids[i], false) < 0)
            continue;
        placeColumn (header, ids[i], i);
        header.setColumnWidth (ids[i], widths[i]);
    }
}

int exportFormatIndexForId (int selectedId)
{
    // Id 1 shares the fallback, as its index is 0 anyway: 2 gives 1, 6 gives 5, and 0 or 7 gives
    // 0.
    return selectedId >= 2 && selectedId <= 6 ? selectedId - 1 : 0;
}

bool formatHasBitDepth (int formatIndex)
{
    return formatIndex < 3;
}

juce::String bitDepthNote (int formatIndex)
{
    if (formatIndex == 1 || formatIndex == 2)
        return "16-bit or 24-bit. 32-bit float is written as 24-bit.";
    if (formatIndex >= 3 && formatIndex <= 5)
        return "Ogg, MP3, and Opus do not store a bit depth.";
    return {};
}

void addClipColumns (juce::TableHeaderComponent& header)
{
    struct Column
    {
        int id;
        const char* title;
        int width, minWidth, maxWidth, flags;
    };
    // 3: visible and resizable; 15: also draggable and in the header's column menu.
    static const Column columns[] = {
        {7, "#", 44, 36, 72, 3},
        {1, "Name", 190, 90, 4000, 3},
        {11, "Quality", 132, 70, 260, 15},
        {2, "Type", 72, 60, 100, 15},
        {3, "Length", 68, 56, 90, 15},
        {6, "BPM", 58, 48, 90, 15},
        {5, "Key", 54, 46, 80, 15},
        {4, "Rate", 68, 56, 90, 15},
        {8, "Bit", 52, 44, 72, 15},
        {9, "Metadata", 86, 70, 120, 15},
        {10, "Description", 200, 90, 4000, 15},
    };
    for (const auto& c : columns)
        header.addColumn (c.title, c.id, c.width, c.minWidth, c.maxWidth, c.flags);
}

juce::String restoreClipColumns (juce::TableHeaderComponent& header, const juce::String& stored, bool* unreadable)
{
    // Walked first: a layout nested deep enough ends JUCE's reader, and so every start.
    juce::String why;
    // An empty text is not an error. The flag is only ever set to true here, so the caller has to
    // start it at false.
    if (stored.isNotEmpty())
    {
        if (auto xml = parseUntrustedXml (stored, why); xml != nullptr && xml->hasTagName ("TABLELAYOUT"))
            header.restoreFromString (stored);
        else if (unreadable != nullptr)
            *unreadable = true;
    }
    // Runs after the restore because a stored layout may hide or move the fixed columns; the
    // returned text includes the correction.
    keepFixedClipColumns (header);
    return header.toString();
}
