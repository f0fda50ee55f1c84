/*
 * Works out where the tool column's buttons and the tempo row's parts go, and how large the clip
 * table should be, using numbers and rectangles only. deviceButtonSlots builds the button table;
 * layoutDeviceButtons then hides every entry and marks and places those that fit. It works through
 * pointers into the caller's vector, so that vector must not be resized meanwhile.
 */
#include "main/tool-column-layout.h"

#include "main/module-table.h"

#include <algorithm>

namespace
{
// Both counts rely on the table order in deviceButtonSlots: entries 0 to 8 (Mixer to Looper) form
// the first row, 9 to 18 (Master to Filter) the second, and the rest are never shown. Moving a
// table entry can therefore change its row or hide it.
constexpr int firstRowCount = 9;
constexpr int shownCount = 19;
constexpr int gap = 8;
constexpr int margin = 8;
constexpr int rowHeight = 32;
constexpr int buttonHeight = 26;

// Each button adds its width and a gap, and the gap after the last is taken off again. Widths 62
// and 70 give 16 + 70 + 78 - 8 = 156.
int rowWidth (const std::vector<DeviceButtonSlot*>& row)
{
    int total = 2 * margin;
    for (const auto* slot : row)
        total += slot->width + gap;
    return total - (row.empty() ? 0 : gap);
}

void placeRow (const std::vector<DeviceButtonSlot*>& row, int y)
{
    int x = margin;
    for (auto* slot : row)
    {
        slot->visible = true;
        slot->bounds = {x, y + (rowHeight - buttonHeight) / 2, slot->width, buttonHeight};
        x += slot->width + gap;
    }
}

// Drops the named buttons, in this order, until the row fits.
void dropUntilFits (std::vector<DeviceButtonSlot*>& row, std::initializer_list<const char*> order, int columnWidth)
{
    // The width is tested before each drop, so no more buttons go than needed. Buttons missing
    // from the list, such as Mixer or Master, stay even when the row is still too wide.
    for (const char* name : order)
    {
        if (rowWidth (row) <= columnWidth)
            return;
        row.erase (std::remove_if (row.begin(), row.end(),
                                   [name] (const DeviceButtonSlot* s) { return juce::String (s->name) == name; }),
                   row.end());
    }
}
} // namespace

std::vector<DeviceButtonSlot> deviceButtonSlots()
{
    struct Entry
    {
        const char* name;
        int module, width;
    };
    const Entry table[] = {
        {"Mixer", Module::mixer, 62},     {"Tempo", Module::tempo, 70},
        {"Tuner", Module::tuner, 62},     {"Spectrum", Module::spectrum, 86},
        {"Seq", Module::seq, 42},         {"Piano", Module::piano, 66},
        {"Drums", Module::drums, 62},     {"Sampler", Module::sampler, 78},
        {"Looper", Module::looper, 64},   {"Master", Module::master, 70},
        {"EQ", Module::eq, 42},           {"Dynamics", Module::dynamics, 96},
        {"FX", Module::fx, 42},           {"Edit", Module::edit, 48},
        {"Color", Module::color, 58},     {"Glitch", Module::glitch, 66},
        {"Vocoder", Module::vocoder, 84}, {"MIDI", Module::midi, 50},
        {"Filter", Module::filter, 56},   {"Synth", Module::synth, 62},
        {"Arrange", Module::arrange, 74},
    };
    std::vector<DeviceButtonSlot> slots;
    for (const auto& e : table)
    {
        DeviceButtonSlot slot{e.name, e.module, e.width, false, {}};
        slots.push_back (slot);
    }
    return slots;
}

// The vector must hold at least shownCount entries in the order deviceButtonSlots gives.
int layoutDeviceButtons (std::vector<DeviceButtonSlot>& slots, int columnWidth, int top)
{
    int allWidths = 0;
    for (auto& slot : slots)
    {
        slot.visible = false;
        slot.bounds = {};
    }
    for (int i = 0; i < shownCount; ++i)
        allWidths += slots[(size_t)i].width;

    std::vector<DeviceButtonSlot*> first, second;
    for (int i = 0; i < shownCount; ++i)
        (i < firstRowCount ? first : second).push_back (&slots[(size_t)i]);

    // The shown widths add up to 1204, so one row needs 1204 + 19 * 8 + 16 = 1372. This counts a
    // gap after the last button too, 8 more than rowWidth would give.
    if (columnWidth >= allWidths + shownCount * gap + 2 * margin)
    {
        first.insert (first.end(), second.begin(), second.end());
        placeRow (first, top);
        return rowHeight;
    }

    dropUntilFits (first, {"Looper", "Sampler", "Drums", "Piano", "Seq", "Spectrum"}, columnWidth);
    dropUntilFits (second, {"Filter", "MIDI", "Vocoder", "Glitch", "Color", "Edit", "FX", "Dynamics", "EQ"},
                   columnWidth);
    placeRow (first, top);
    placeRow (second, top + rowHeight + 2);
    return 2 * rowHeight + 2;
}

TempoRowLayout layoutTempoRow (juce::Rectangle<int> section, int countInWidth, int recordingTickWidth)
{
    auto row = section.withZeroOrigin().reduced (8);
    const int rowHeight = row.getHeight();
    // Cuts a piece off the left of what remains, limited to the width left, so parts that no
    // longer fit get zero width. Calls whose result is ignored are the spaces between parts.
    const auto take = [&row] (int width) { return row.removeFromLeft (juce::jlimit (0, row.getWidth(), width)); };

    TempoRowLayout r;
    r.tempoBox = take (52);
    take (8);
    r.tapButton = take (48);
    take (10);
    r.metronome = take (rowHeight);
    take (16);
    r.beats = take (40);
    r.slash = take (14);
    r.unit = take (40);
    take (20);
    r.countIn = take (countInWidth);
    take (16);
    r.recordingTick = take (recordingTickWidth);
    return r;
}

int clipTableMinimumHeight (int rowCount, int rowHeight, int headerHeight)
{
    if (rowCount <= 0)
        return headerHeight;
    // With rows of 24 and a header of 28, three rows need 100 and get 100, while ten rows are held
    // to 4 * 24 + 28 = 124.
    return std::min (std::max (120, 4 * rowHeight + headerHeight), headerHeight + rowCount * rowHeight);
}

int fillingLastColumnWidth (int tableWidth, int scrollBarWidth, int outline, int otherVisibleColumns)
{
    return std::max (200, tableWidth - scrollBarWidth - 2 * outline - otherVisibleColumns);
}
