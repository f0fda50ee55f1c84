#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A press and release of the left button at (x, y) of the window, put into the connection's
// queue as a reply to a request leaves them there: read, with nothing on the socket to tell.
void queueClick (juce::ComponentPeer& peer, int x, int y);

// Gives the X input focus to the window, or takes it to the pointer's root window when there is
// none, as a window manager does.
void setInputFocus (juce::ComponentPeer* peer);

// A press of the key (an X keysym) sent through the server to the window.
void sendKeyPress (juce::ComponentPeer& peer, unsigned long keysym);
