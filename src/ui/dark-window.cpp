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
