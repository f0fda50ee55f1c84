#pragma once

#include <juce_core/juce_core.h>

// Where a part of the program says what just happened: the one status sentence the user sees
// (the main window's status line, or a test's record of it). Message thread.
class StatusSink
{
public:
    virtual ~StatusSink() = default;
    virtual void setStatus (const juce::String& text) = 0;
    // A sentence the user must see even while the status line is hidden (the last run's crash).
    virtual void showNotice (const juce::String& text) { setStatus (text); }
};
