#pragma once

#include <juce_core/juce_core.h>

// Where a part of the program says what just happened: the one status sentence the user sees
// (the main window's status line, or a test's record of it). Message thread.
class StatusSink
{
public:
    virtual ~StatusSink() = default;
    virtual void setStatus (const juce::String& text) = 0;
};
