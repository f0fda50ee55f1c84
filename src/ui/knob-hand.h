#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Gives a component the open-hand cursor, closing the hand while pressed.
class KnobHand : public juce::MouseListener
{
public:
    explicit KnobHand (juce::Component& owner);
    ~KnobHand() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The two process-wide hand cursors, made on first use.
    static const juce::MouseCursor& openHand();
    static const juce::MouseCursor& closedHand();

    // The cursor art (48 by 48 px, drawn at scale 2) for tests and previews.
    static juce::Image makeHandImage (bool closed);

private:
    juce::Component& component;

    JUCE_DECLARE_NON_COPYABLE (KnobHand)
};
