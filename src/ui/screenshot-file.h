#pragma once

#include "platform/x11-window-image.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The screenshot's file, image and clipboard: plain steps the window's command runs, the
// pixel work and the writes on a pool.
namespace screenshot
{
// The first free "Screenshot <time>.png", then "_2", "_3" and on before ".png"; a name
// that a shot still being written holds is not free.
juce::File freeFile (const juce::File& folder, const juce::Time& time, const juce::StringArray& taken);
// The window's pixels as an RGB image; invalid for none.
juce::Image imageFromPixels (const platform::WindowPixels& pixels);
// The image as PNG bytes; empty when it cannot be encoded.
juce::MemoryBlock encodePng (const juce::Image& image);
// Offers the bytes on the clipboard; false when there are none or no clipboard took them.
bool copyPngToClipboard (const juce::MemoryBlock& png);
// Writes the bytes through a temporary file renamed into place; false (the old file kept)
// when there are none or the write failed.
bool writePngFile (const juce::MemoryBlock& png, const juce::File& file);
} // namespace screenshot
