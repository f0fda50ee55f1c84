#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// What a status sentence reports: news of what happened, or a refusal or failure of something the
// user asked for. A failure is logged and seen even while the status line is hidden.
enum class StatusKind
{
    news,
    failure
};

// How a part hands its status sentences on without knowing where they show.
using StatusHook = std::function<void (const juce::String& text, StatusKind kind)>;

// Where a part of the program says what just happened: the one status sentence the user sees
// (the main window's status line, or a test's record of it). Message thread.
class StatusSink
{
public:
    virtual ~StatusSink() = default;
    virtual void setStatus (const juce::String& text, StatusKind kind = StatusKind::news) = 0;
    // A sentence the user must see even while the status line is hidden (the last run's crash).
    virtual void showNotice (const juce::String& text) { setStatus (text); }
    // Takes back a sentence that no longer holds (a page's load failure once the page loaded):
    // the status line is emptied when it still reads it.
    virtual void withdrawStatus (const juce::String& text) { juce::ignoreUnused (text); }
};
