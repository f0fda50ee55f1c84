#pragma once

#include "rig/alloc/counting-allocator.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace synthtest
{
// Counts heap allocations made on this thread while a scope is open.
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();
    long count() const;

private:
    rig::alloc::CountingScope counting;
    long start = 0;
};

// Writes a mono 16-bit WAV file, scaled so the loudest sample sits at about -1 dBFS.
bool writeMonoWav (const juce::File& file, const std::vector<float>& samples, double sampleRate);

// Median pitch in Hz that aubiopitch finds between two times (seconds); 0 when it fails.
double aubioMedianPitch (const juce::File& wav, double fromSeconds, double toSeconds,
                         const juce::String& method = "yinfft");

// Mean frequency from upward zero crossings (linear interpolation) over a steady stretch.
double zeroCrossingFrequency (const std::vector<float>& samples, double sampleRate, size_t from, size_t to);

// RMS level in dB of consecutive windows of `window` samples.
std::vector<double> windowedLevels (const std::vector<float>& samples, size_t window);

// Seconds from the first window at or below `startDb` to the first later one at or below `endDb`; -1 if none.
double timeBetweenLevels (const std::vector<double>& levels, double windowSeconds, double startDb, double endDb);
} // namespace synthtest
