#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// One slice of a sample, cut for a drum pad.
struct PadSlice
{
    juce::AudioBuffer<float> audio;
    juce::String name;
};

// Each slice from its start up to the next start (the last up to endFrame, clamped to the
// buffer), every channel, faded in over 1 ms and out over 4 ms (each at most half the slice), at
// most one per pad. Named after the sample's name without its extension and the slice's number,
// or "Slice n" for an empty name. Nothing for a rate below 1000 Hz or no starts.
std::vector<PadSlice> cutPadSlices (const juce::AudioBuffer<float>& sample, double rate, const juce::String& name,
                                    const std::vector<int>& starts, int endFrame);

// "4 slices are on pads 1 to 4. Undo puts the old pads back.", with the first 16 of how many
// starts came when more did.
juce::String slicesOnPadsText (int slices, int starts);
