#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The rectangles of the transport row: the 32 px square and the two time fields at the left,
// the six transport buttons (Rewind, Play, Pause, Stop, Record, Loop), the pan and width bars
// and the output volume dial. A control whose flag is false is hidden.
struct TransportRowRects
{
    juce::Rectangle<int> square, startField, endField;
    std::array<juce::Rectangle<int>, 6> buttons;
    juce::Rectangle<int> pan, width, dial;
    bool shown = false; // false for an empty row: everything hidden
    bool panShown = false, widthShown = false, dialShown = false;
};

// row: the 46 px row; timeTextWidth: the width of "600.00" in the time fields' font, whole
// pixels; widthWanted: the width bar's own shown flag.
TransportRowRects transportRowRects (juce::Rectangle<int> row, int timeTextWidth, bool widthWanted);

// The two combo boxes of the inputs and outputs row, as wide as the wider one needs.
struct IoRowRects
{
    juce::Rectangle<int> first, second;
    bool shown = false;
};
IoRowRects ioRowRects (juce::Rectangle<int> row, int firstNeed, int secondNeed);

// The widest item text of a combo box in its font, up to a whole pixel, + 52.
int comboItemTextWidth (const juce::ComboBox& box);
