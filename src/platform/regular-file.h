#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace platform
{
// A stream over the file only when it is a regular file. The open never waits (a FIFO or a
// device named like a sound file is refused at once, not read), and the check is made on what
// was opened, so nothing swapped in after a check is read either. Null otherwise.
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);
// True when the path names a regular file (a link to one counts), without opening it.
bool isRegularFile (const juce::File& file);
} // namespace platform
