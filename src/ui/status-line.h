#pragma once

#include "app/status-sink.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

// The status line's state: the kept status text, the hint that may cover
// it, and the rule that copies failures into the log once per change.
// Message thread only.
class StatusLine
{
public:
    // logFailure receives each failure text once; shown receives the text the
    // label is to show whenever it changes.
    StatusLine (std::function<void (const juce::String&)> logFailure, std::function<void (const juce::String&)> show);

    void setStatus (const juce::String& text, StatusKind kind = StatusKind::news);
    // A sentence the user must see (the last run's crash): shown at once over any hint, and no
    // hint or tooltip covers it for noticeHoldMs, unless another sentence replaces it first.
    void showNotice (const juce::String& text);
    static constexpr double noticeHoldMs = 6000.0;
    // The clock of the hold, in milliseconds (the high-resolution counter unless a test sets it).
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    void showHint (const juce::String& hint);
    void endHint();

    // One poll of the tip bar with the tooltip found under the pointer.
    void tipTick (const juce::String& tooltip);

    void setTooltipsOn (bool on) { tooltipsOn = on; }
    bool areTooltipsOn() const { return tooltipsOn; }
    const juce::String& getStatusText() const { return statusText; }
    const juce::String& getShownText() const { return shownText; }
    bool isHintShowing() const { return hintShowing; }
    bool lineHasText() const { return hintShowing ? shownText.isNotEmpty() : statusText.isNotEmpty(); }

    // Set by the work-file save right after it shows "Saving work".
    void setSavingMark() { savingMark = true; }
    bool hasSavingMark() const { return savingMark; }

private:
    void showText (const juce::String& text);
    bool noticeHolds() const;

    std::function<void (const juce::String&)> logFailure, show;
    juce::String statusText, shownText, tipText;
    juce::String textBeforeSaving; // the text "Saving work" covered
    juce::String noticeText;       // the notice that holds the line until noticeUntil
    double noticeUntil = 0.0;
    bool hintShowing = false;
    bool tooltipsOn = false;
    bool savingMark = false;
};

// Where the label and the information mark go inside the status area.
struct StatusLineBounds
{
    juce::Rectangle<int> label, mark;
    bool markVisible = false;
};

StatusLineBounds layoutStatusLine (juce::Rectangle<int> area, float fontHeight, bool lineHasText);
