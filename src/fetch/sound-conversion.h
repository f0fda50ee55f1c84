#pragma once

#include "clips/clip-import.h"
#include "fetch/video-probe.h"

namespace fetch
{
// Background thread: the whole first sound of a file that no reader of the program takes
// (64-bit float, µ-law, A-law or ADPCM WAV, ...), through the installed converter into a
// 32-bit float WAV in a private work folder, read back with every channel in its order and
// removed. The length the report gives is judged against the one-hour limit and maxBytes
// before anything is converted. The file is never changed. No converter is fetched for this.
ConvertedSound convertSoundFile (const juce::File& file, juce::int64 maxBytes);
} // namespace fetch
