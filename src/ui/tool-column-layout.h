#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// One device toggle button of the tool column's button rows.
struct DeviceButtonSlot
{
    const char* name;
    int module; // the module the button opens
    int width;
    bool visible = false;
    juce::Rectangle<int> bounds;
};

// The hover hint of a device button, by the module it opens; empty for one that hints itself
// (Tempo).
const char* deviceButtonHint (int module);

// The 21 device buttons in their row order ("Synth" and "Arrange" last,
// always hidden).
std::vector<DeviceButtonSlot> deviceButtonSlots();

// Places the buttons for a column of this width from y = top: one row from
// 1372 px up, else two rows that leave buttons off in a fixed order until they
// fit, and the buttons left off on further rows. Returns the height the rows take.
int layoutDeviceButtons (std::vector<DeviceButtonSlot>& slots, int columnWidth, int top);

// The tempo section's one row, inside the section with 8 px margins. Each
// control takes its width while there is room, so the later ones shrink first.
struct TempoRowLayout
{
    juce::Rectangle<int> tempoBox, tapButton, metronome, beats, slash, unit, countIn, recordingTick;
};
TempoRowLayout layoutTempoRow (juce::Rectangle<int> section, int countInWidth, int recordingTickWidth);

// A tick box as wide as its text: the 18 px box, an 8 px gap and the text width.
constexpr int tickBoxWidthFor (int textWidth)
{
    return 18 + 8 + textWidth;
}

// What the clip list's panel tells the tool column about its table. A panel
// that does not answer gets the header-only minimum.
class ClipListSizing
{
public:
    virtual ~ClipListSizing() = default;
    // The table's minimum height without its outline (clipTableMinimumHeight).
    virtual int getClipTableMinimumHeight() const = 0;
    virtual int getClipTableOutline() const { return 1; }
};

// min(max(120, 4 rows + header), header + all rows); the header alone when
// there are no rows.
int clipTableMinimumHeight (int rowCount, int rowHeight, int headerHeight);

// The width that lets a last Description column fill the table: the table's
// width less its vertical scroll bar, both outlines and the other visible
// columns, at least 200.
int fillingLastColumnWidth (int tableWidth, int scrollBarWidth, int outline, int otherVisibleColumns);
