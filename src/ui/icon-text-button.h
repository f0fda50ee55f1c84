#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// One compiled-in icon and its two colours: normal and under the mouse.
struct IconSpec
{
    juce::String fileName;
    juce::Colour normal, over;
};

// A text button that shows a recoloured compiled-in icon instead of its text, with an icon pair
// for each toggle state and a lighter one under the mouse, over the look and feel's button
// background. (The toolbar's drawable icon button is BoxedIconButton.) Message thread.
class IconTextButton : public juce::TextButton
{
public:
    IconTextButton();

    // Builds the four drawables (off normal, off over, on normal, on over) and repaints.
    void setIcons (const IconSpec& off, const IconSpec& on, bool solid);
    static std::unique_ptr<juce::Drawable> makeIconDrawable (const juce::String& fileName, juce::Colour colour,
                                                             bool solid);
    // The drawable painted for a state; null when there is none.
    const juce::Drawable* iconFor (bool toggled, bool highlighted) const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    std::unique_ptr<juce::Drawable> offNormal, offOver, onNormal, onOver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconTextButton)
};
