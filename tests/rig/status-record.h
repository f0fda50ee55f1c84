#pragma once

#include "app/status-sink.h"

// The status line as a test reads it: the last sentence said.
struct StatusRecord final : StatusSink
{
    void setStatus (const juce::String& text) override { last = text; }
    juce::String last;
};
