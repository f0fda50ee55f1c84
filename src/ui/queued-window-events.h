#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Window events a request's reply brought in beside it wait in the display connection's queue,
// where the message loop, which waits on the connection's socket, does not see them until the
// next event comes: a timer asking where the mouse is, or a window's focus check, could hold a
// released button until the mouse moved. After each tick of the display (every frame, or ten a
// second while the windows rest) this looks for such events and, when one waits, has the display
// send the window a no-op message, which wakes the loop to take them all. Message thread.
namespace queuedWindowEvents
{
// Starts the watch for the program's windows (once; later calls do nothing). It ends with JUCE.
void keepMoving();
// How many events wait in the connection's queue, unread by the message loop.
int waiting();
} // namespace queuedWindowEvents
