#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Has one of the program's windows read its bounds, and with them its display's rate, again at
// once, as JUCE's window does when the window manager moves it: its vblank timer runs at that
// rate from then on. Nothing moves and nothing goes to the X server but the bounds' query.
// Message thread; a no-op where the window has no X window.
void readDisplayRateNow (juce::ComponentPeer& peer);
