#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// One device toggle button of the tool column's button rows.
struct DeviceButtonSlot
{
    const char* name;
    int module;       // the module the button opens
    int width;
    bool visible = false;
    juce::Rectangle<int> bounds;
};

// The 21 device buttons in their row order ("Synth" and "Arrange" last,
// always hidden).
std::vector<DeviceButtonSlot> deviceButtonSlots();

// Places the buttons for a column of this width from y = top: one row from
// 1372 px up, else two rows that drop buttons in a fixed order until they
// fit. Returns the height the rows take.
int layoutDeviceButtons (std::vector<DeviceButtonSlot>& slots, int columnWidth, int top);
