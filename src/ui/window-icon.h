#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window icon: the maker's mark in 0xffe7e9ea fitted, centred, into the
// square 8 px inside a transparent 256 x 256 image; invalid when the mark
// cannot be made.
juce::Image renderWindowIcon();

// Gives the window that shows the component the icon: its own peer when it is
// on the desktop, else its top-level component's. False when there is no peer
// or no image.
bool applyWindowIcon (juce::Component& main);

// Posts applyWindowIcon; it does nothing once the component is gone.
void postWindowIcon (juce::Component& main);
