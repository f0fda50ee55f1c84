#pragma once

#include <cstdint>
#include <vector>

namespace platform
{
// The pixels of an X window as the screen shows them, the windows of other processes
// embedded in it included, as opaque 0xffRRGGBB values in rows from the top. Empty
// (width 0) when the window cannot be read.
struct WindowPixels
{
    int x = 0, y = 0; // where the pixels start in the window
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

WindowPixels readWindowPixels (unsigned long window);

// The same for one area of the window (in its pixels), cut to the window: a small area is read
// in a fraction of the time the whole window takes.
WindowPixels readWindowPixels (unsigned long window, int x, int y, int width, int height);

// Puts PNG bytes on the CLIPBOARD selection as "image/png". A thread of this layer, on a
// connection of its own, answers the programs that paste until another owner takes the
// selection (the program's own text copies included) or the process ends. False when the
// selection could not be taken or the image is too large to hand over in one piece.
bool offerClipboardPng (std::vector<unsigned char> png);
} // namespace platform
