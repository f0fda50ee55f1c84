#pragma once

#include <juce_core/juce_core.h>

// A clip dragged out of the clip list is described as "clip:" followed by its id; every panel
// that takes a dropped clip reads it back here.

inline juce::String clipDragDescription (const juce::String& clipId)
{
    return "clip:" + clipId;
}

inline bool isClipDrag (const juce::String& description)
{
    return description.startsWith ("clip:");
}

// What follows "clip:"; empty when the text holds none.
inline juce::String draggedClipId (const juce::String& description)
{
    return description.fromFirstOccurrenceOf ("clip:", false, false);
}
