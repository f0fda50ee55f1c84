#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// One label and value pair of a sound file's tags.
struct FileTag
{
    FileTag() = default;
    FileTag (juce::String labelText, juce::String valueText, juce::String fieldName = {})
        : label (std::move (labelText)), value (std::move (valueText)), field (std::move (fieldName))
    {
    }

    juce::String label;
    juce::String value;
    // The file's own field where two fields share the label (a FLAC's DESCRIPTION beside its
    // COMMENT, both shown as "Comment"), so an export writes each back as it came; else empty.
    juce::String field;
};

using FileTagList = std::vector<FileTag>;
