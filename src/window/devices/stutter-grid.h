#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

// The sixteen steps of a stutter pattern in six rows ("Hold", "x2", "x4", "x8", "Rev",
// "Mute"): step s is bits 4s..4s+3 of the pattern, 0 for none or the row + 1. A press paints
// (or, on a lit cell, clears) and the drag carries on along the press's row. Message thread.
class StutterGrid : public juce::Component, public juce::SettableTooltipClient
{
public:
    StutterGrid();

    uint64_t pattern = 0;

    std::function<void()> onPress;   // a stroke begins
    std::function<void()> onChange;  // the pattern changed during the stroke
    std::function<void()> onRelease; // the stroke ended
    std::function<void()> onClear;   // "Clear pattern" chosen from the menu

    static int stepValue (uint64_t pattern, int step) noexcept;
    static uint64_t withStep (uint64_t pattern, int step, int value) noexcept;
    // The step and row under a point; false outside the cells.
    bool cellAt (juce::Point<float> p, int& step, int& row) const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void setStep (int step, int value);

    int paintRow = -1;
    bool erasing = false;
};
