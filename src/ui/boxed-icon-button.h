#pragma once

#include "ui/icon-button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A drawable button that always fits its image; it can also draw two images of
// its own (the maker's mark) or a field box when boxed.
class BoxedIconButton : public ::IconButton
{
public:
    // imageOption is the page volume's second construction option (1); this
    // library has no such option, so every button is built the same way.
    explicit BoxedIconButton (const juce::String& name, int imageOption = 0);

    // Takes both drawables (either may be empty), dropping the previous ones.
    void setOwnImages (std::unique_ptr<juce::Drawable> normal, std::unique_ptr<juce::Drawable> highlighted);
    bool hasOwnImages() const noexcept { return ownNormal != nullptr; }

    void setBoxed (bool shouldBeBoxed);
    bool isBoxed() const noexcept { return boxed; }

    // The area the library draws its own image slots into.
    juce::Rectangle<float> getImageBounds() const override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // The inset of the own images for a button of this width.
    static int ownImageInset (int width) noexcept;

private:
    bool boxed = false;
    std::unique_ptr<juce::Drawable> ownNormal, ownHighlighted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoxedIconButton)
};
