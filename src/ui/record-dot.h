#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The small "Rec" button of the looper strip and the XY filter.
class RecordDot : public juce::TextButton
{
public:
    explicit RecordDot (const juce::String& name);
};
