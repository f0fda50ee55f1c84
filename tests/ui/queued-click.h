#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A press and release of the left button at (x, y) of the window, put into the connection's
// queue as a reply to a request leaves them there: read, with nothing on the socket to tell.
void queueClick (juce::ComponentPeer& peer, int x, int y);
