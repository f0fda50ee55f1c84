#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Reads every event the display has sent so far off the program's connection and throws away
// the exposures of the peer's window among them, as if the window had never heard what was
// uncovered; how many went.
int loseExposures (juce::ComponentPeer& peer);
