/*
 * Paints a toggle button whose look is chosen from up to four ready-made drawables. setIcons does
 * the SVG work once per change of icons, and paintButton then just asks iconFor for the drawable
 * of the current state.
 */
#include "ui/icon-text-button.h"

#include "ui/icons.h"

IconTextButton::IconTextButton() : juce::TextButton (juce::String()) {}

std::unique_ptr<juce::Drawable> IconTextButton::makeIconDrawable (const juce::String& fileName, juce::Colour colour,
                                                                  bool solid)
{
    return recolourSvg (fileName, colour, solid);
}

void IconTextButton::setIcons (const IconSpec& off, const IconSpec& on, bool solid)
{
    offNormal = makeIconDrawable (off.fileName, off.normal, solid);
    offOver = makeIconDrawable (off.fileName, off.over, solid);
    onNormal = makeIconDrawable (on.fileName, on.normal, solid);
    onOver = makeIconDrawable (on.fileName, on.over, solid);
    repaint();
}

const juce::Drawable* IconTextButton::iconFor (bool toggled, bool highlighted) const
{
    const auto& normal = toggled ? onNormal : offNormal;
    const auto& over = toggled ? onOver : offOver;
    // A missing hover drawable falls back to the normal one of the same toggle state, which may
    // itself be null.
    return highlighted && over != nullptr ? over.get() : normal.get();
}

void IconTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool toggled = getToggleState();
    getLookAndFeel().drawButtonBackground (
        g, *this, findColour (toggled ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId),
        highlighted, down);
    const auto* icon = iconFor (toggled, highlighted);
    if (icon == nullptr)
        return;
    const float w = (float)getWidth(), h = (float)getHeight();
    // Leaves at least 5 px on each side: a 40 by 24 button gives a 14 px square at 13, 5.
    const float s = juce::jmin (w - 10.0f, h - 10.0f);
    if (s <= 2.0f)
        return;
    icon->drawWithin (g, {w / 2.0f - s / 2.0f, h / 2.0f - s / 2.0f, s, s}, juce::RectanglePlacement::centred, 1.0f);
}
