#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look shared by the small tool windows: a fixed-size black window with a
// JUCE-drawn 32 px title bar in the given look and feel. Message thread only.
void styleDarkWindow (juce::DocumentWindow& window, juce::LookAndFeel& look);

// Every window the program opens over the main one: Escape without Shift, Ctrl or Alt, when
// nothing in the window took it, closes the window as its close button does.
class ToolWindow : public juce::DocumentWindow
{
public:
    using juce::DocumentWindow::DocumentWindow;

    bool keyPressed (const juce::KeyPress& key) override;
};
