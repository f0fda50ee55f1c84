#pragma once

// JUCE drops a window's drawing image after 3 s without a paint, and the first paint after that
// sets the window's bounds again, to the same place; a window manager answers with a configure
// event, on which JUCE closes the open menu of a window with a title bar. So a menu opened by a tap
// after a pause (a press and release that come together) closed at once. This keeps the image of
// every window with a title bar: once a second, on the display's tick, each is told its paints are
// done, which paints what waits and marks the image used. Message thread.
namespace windowImages
{
// Starts keeping them (once; later calls do nothing). It ends with JUCE.
void keep();
// Marks the image of every window with a title bar used now, painting what waits to be painted.
void markUsed();
} // namespace windowImages
