#pragma once

#include "app/status-sink.h"

// The status line as a test reads it: the last sentence said, and every one in order.
struct StatusRecord final : StatusSink
{
    void setStatus (const juce::String& text) override
    {
        last = text;
        said.add (text);
    }
    juce::String last;
    juce::StringArray said;
};
