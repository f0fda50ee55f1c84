#pragma once

#include "app/status-sink.h"

// The status line as a test reads it: the last sentence said, and every one in order; the
// failures among them also on their own.
struct StatusRecord final : StatusSink
{
    void setStatus (const juce::String& text, StatusKind kind = StatusKind::news) override
    {
        last = text;
        said.add (text);
        if (kind == StatusKind::failure)
            failed.add (text);
    }
    void showNotice (const juce::String& text) override
    {
        noticed.add (text);
        setStatus (text);
    }
    void withdrawStatus (const juce::String& text) override
    {
        if (text.isNotEmpty() && last == text)
            last = {};
    }
    juce::String last;
    juce::StringArray said, failed, noticed; // noticed: the sentences that must be seen
};
