/*
 * Keeps the clip table's columns in order and maps the export format menu to format indexes. Both
 * column functions go through placeColumn, which touches the header only where something differs.
 */
#include "main/clip-columns.h"

namespace
{
// Makes the column visible and puts it at a visible position; true when it moved or showed.
bool placeColumn (juce::TableHeaderComponent& header, int columnId, int visiblePosition)
{
    bool changed = false;
    if (! header.isColumnVisible (columnId))
    {
        header.setColumnVisible (columnId, true);
        changed = true;
    }
    // Checked after showing, since a hidden column has no visible index.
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
    // Number is settled at 0 before name goes to 1. The call stands left of || so that it runs
    // even when changed is already true.
    for (auto [id, position] : { std::pair<int, int> { ClipColumn::number, 0 }, { ClipColumn::name, 1 } })
        if (header.getIndexOfColumnId (id, false) >= 0)
            changed = placeColumn (header, id, position) || changed;
    return changed;
}

void resetClipColumns (juce::TableHeaderComponent& header)
{
    // Entry i of ids pairs with entry i of widths, and i is also the visible position.
    const int ids[] = { 7, 1, 11, 2, 3, 6, 5, 4, 8, 9, 10 };
    const int widths[] = { 44, 190, 132, 72, 68, 58, 54, 68, 52, 86, 200 };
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
    // Ids 2 to 6 become 1 to 5; any other id, such as 0 for no selection, becomes 0.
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
