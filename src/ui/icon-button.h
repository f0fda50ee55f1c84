#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A drawable button showing one recoloured icon, white while hovered or held.
class IconButton : public juce::DrawableButton
{
public:
    explicit IconButton (const juce::String& name,
                         juce::DrawableButton::ButtonStyle buttonStyle = juce::DrawableButton::ImageFitted);

    // Leaves the button unchanged when the icon cannot be made.
    void setIcon (const juce::String& fileName, bool filled, juce::Colour colour);
};
