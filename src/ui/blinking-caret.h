#pragma once

#include "ui/display-tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A text editor's caret that blinks on the display tick, and only while its editor has the
// keyboard focus: JUCE's own keeps a timer running for every editor that ever showed one.
class BlinkingCaret : public juce::CaretComponent, private DisplayTimer
{
public:
    static constexpr int blinkMs = 380;

    explicit BlinkingCaret (juce::Component* keyFocusOwner);

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;
    bool isBlinking() const noexcept { return DisplayTimer::isTimerRunning(); }

private:
    bool shouldShow() const;
    void timerCallback() override;

    juce::Component* owner;
};
