#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Minimise (0), maximise or restore (1) and close (2) drawn in the top bar.
class CaptionButton : public juce::Button
{
public:
    // owner: the component whose window the button works on.
    CaptionButton (int kind, juce::Component& owner);

    int getKind() const noexcept { return kind; }
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // The glyph colour for the kind and state.
    static juce::Colour glyphColour (int kind, bool highlighted, bool down);

private:
    bool isWindowMaximised() const;

    const int kind;
    juce::Component& owner;
};
