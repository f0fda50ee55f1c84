#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One label and value pair of a sound file's tags.
struct FileTag
{
    juce::String label;
    juce::String value;
};

using FileTagList = std::vector<FileTag>;
