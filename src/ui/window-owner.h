#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps a window of the program in front of the window it belongs to: owner's top-level
// window. Call it once the window is on the desktop; a window that makes its peer again
// (a title bar switched) needs it again. False while either has no peer. Message thread.
bool keepInFrontOfOwner (juce::Component& window, juce::Component& owner);

// Gives every other top-level window of the program that has no owner yet this one, so a
// dialog opened anywhere (an alert, a chooser) cannot sink behind the main window.
void keepWindowsInFrontOf (juce::Component& mainWindow);
