#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look shared by the small tool windows: a fixed-size black window with a
// JUCE-drawn 32 px title bar in the given look and feel. Message thread only.
void styleDarkWindow (juce::DocumentWindow& window, juce::LookAndFeel& look);

// A click brings a window to the front only while it is not the active one. JUCE's bring-to-front
// waits on seven X replies in a row before the press reaches what was clicked; the window manager
// raises the window a click activates. Called whenever the window's active state changes.
void frontOnClickWhileInactive (juce::TopLevelWindow& window);

// Every window the program opens over the main one: Escape without Shift, Ctrl or Alt, when
// nothing in the window took it, closes the window as its close button does.
class ToolWindow : public juce::DocumentWindow
{
public:
    using juce::DocumentWindow::DocumentWindow;

    bool keyPressed (const juce::KeyPress& key) override;
    void activeWindowStatusChanged() override;
};
