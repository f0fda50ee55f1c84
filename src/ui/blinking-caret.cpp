#include "ui/blinking-caret.h"

BlinkingCaret::BlinkingCaret (juce::Component* keyFocusOwner)
    : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner)
{
}

bool BlinkingCaret::shouldShow() const
{
    return owner == nullptr || (owner->hasKeyboardFocus (false) && !owner->isCurrentlyBlockedByAnotherModalComponent());
}

void BlinkingCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    // The editor calls this when it gains or loses the focus and whenever the caret moves.
    const bool show = shouldShow();
    setVisible (show);
    setBounds (characterArea.withWidth (2));
    if (show)
    {
        DisplayTimer::startTimer (blinkMs);
        DisplayTick::shared().noteInput(); // typing: the editor's text is drawn at the display's rate
    }
    else if (owner == nullptr || !owner->hasKeyboardFocus (false))
        DisplayTimer::stopTimer();
}

void BlinkingCaret::timerCallback()
{
    if (owner != nullptr && !owner->hasKeyboardFocus (false))
    {
        setVisible (false);
        DisplayTimer::stopTimer();
        return;
    }
    // Behind a modal window the caret stays hidden but keeps checking, as nothing tells it
    // when the window goes.
    setVisible (shouldShow() && !isVisible());
}
