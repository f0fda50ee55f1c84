#pragma once

#include "ui/display-tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The sentences the user must see while the status line has no row (tooltips off): a failure,
// the crash of the last run. Each stands for a few seconds at the foot of the work column, the
// newest below, two at most; the note hides when none is left. It takes no clicks. Message thread.
class StatusNote : public juce::Component, private DisplayTimer
{
public:
    static constexpr int holdMs = 6000;
    static constexpr int maxSentences = 2;

    StatusNote();

    void show (const juce::String& sentence);
    void clear();
    const juce::StringArray& getSentences() const noexcept { return sentences; }
    // Its height for a width: a line or more per sentence, and its margins.
    int heightFor (int width) const;

    void paint (juce::Graphics& g) override;

    // Called when it shows or hides, so the owner places it.
    std::function<void()> onChanged;

private:
    void timerCallback() override;
    juce::TextLayout layoutFor (int width) const;

    juce::StringArray sentences;
    juce::Array<juce::uint32> shownAt;
};
