#pragma once

#include "devices/device-texts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Strokes the curve of a saturation shape in the context's colour inside an area; shapes 5..10
// are drawn from the drive unit's own saturation, so the picture matches the sound.
void drawWaveShape (juce::Graphics& g, juce::Rectangle<float> area, int shape);

// The button of the drive's wave shape: it draws the current shape and opens a menu of the
// eleven shapes, each drawn as its curve. Message thread.
class DriveWaveMenu : public juce::Button
{
public:
    DriveWaveMenu();

    void setShape (int shape, bool notify);
    int getShape() const noexcept { return shape; }
    // What the menu's result does: a different shape is stored and reported.
    void chooseFromMenu (int result);

    std::function<void()> onChange;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void clicked() override;

private:
    int shape = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DriveWaveMenu)
};
