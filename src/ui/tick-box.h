#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An 18-px check box with its text to the right; clicking toggles it.
class TickBox : public juce::Button
{
public:
    explicit TickBox (const juce::String& name);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
