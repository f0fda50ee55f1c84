/*
 * Makes the button's images by recolouring one compiled-in icon, the second in white.
 */
#include "ui/icon-button.h"

#include "ui/icons.h"

IconButton::IconButton (const juce::String& name, juce::DrawableButton::ButtonStyle buttonStyle)
    : juce::DrawableButton (name, buttonStyle)
{
}

void IconButton::setIcon (const juce::String& fileName, bool filled, juce::Colour colour)
{
    auto normal = recolourSvg (fileName, colour, filled);
    if (normal == nullptr)
        return;

    auto over = recolourSvg (fileName, juce::Colours::white, filled);
    // A white version that cannot be made falls back to the normal drawable.
    const auto* hover = over != nullptr ? over.get() : normal.get();
    setImages (normal.get(), hover, hover);
}
