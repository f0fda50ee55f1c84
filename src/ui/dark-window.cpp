/*
 * Styles tool windows and decides how they answer clicks and Escape. ToolWindow reapplies its
 * click setting whenever its active state changes, and sends a plain Escape through
 * closeButtonPressed.
 */
#include "ui/dark-window.h"

void styleDarkWindow (juce::DocumentWindow& window, juce::LookAndFeel& look)
{
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (32);
    window.setResizable (false, false);
    window.setLookAndFeel (&look);
    window.setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff000000));
    window.setColour (juce::DocumentWindow::textColourId, juce::Colour (0xffe7e9ea));
}

void frontOnClickWhileInactive (juce::TopLevelWindow& window)
{
    window.setBroughtToFrontOnMouseClick (!window.isActiveWindow());
}

void ToolWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    frontOnClickWhileInactive (*this);
}

bool ToolWindow::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // The key code carries no modifiers, so they are tested apart: Shift+Escape, for one, goes to
    // the base class.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return juce::DocumentWindow::keyPressed (key);
    closeButtonPressed();
    return true;
}
