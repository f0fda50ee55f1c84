/*
 * Paints a button in one of three ways, tried in order: its own images, a field box, or the look
 * and feel's drawable button. Own images win even while the button is boxed, so the box shows only
 * when there is no normal image. The setters repaint because paintButton makes this choice afresh
 * at each paint.
 */
#include "ui/boxed-icon-button.h"

#include "ui/theme.h"

BoxedIconButton::BoxedIconButton (const juce::String& name, int)
    : ::IconButton (name, juce::DrawableButton::ImageFitted)
{
}

void BoxedIconButton::setOwnImages (std::unique_ptr<juce::Drawable> normal, std::unique_ptr<juce::Drawable> highlighted)
{
    ownNormal = std::move (normal);
    ownHighlighted = std::move (highlighted);
    repaint();
}

void BoxedIconButton::setBoxed (bool shouldBeBoxed)
{
    if (boxed == shouldBeBoxed)
        return;
    boxed = shouldBeBoxed;
    repaint();
}

int BoxedIconButton::ownImageInset (int width) noexcept
{
    // The inset does not grow steadily with the width: 27 gives 2, 28 to 34 give 3, and 35 or more
    // gives 1.
    if (width < 28)
        return 2;
    return width <= 34 ? 3 : 1;
}

juce::Rectangle<float> BoxedIconButton::getImageBounds() const
{
    return getLocalBounds().reduced (getWidth() < 28 ? 3 : 6).toFloat();
}

void BoxedIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (ownNormal != nullptr)
    {
        // Without a highlighted image the normal one also serves for hover and press.
        auto* image = (highlighted || down) && ownHighlighted != nullptr ? ownHighlighted.get() : ownNormal.get();
        const auto area = getLocalBounds().reduced (ownImageInset (getWidth())).toFloat();
        if (!area.isEmpty())
            image->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
        return;
    }

    if (boxed)
    {
        const bool on = down || getToggleState();
        const juce::Colour outline (on ? 0xff545d63 : highlighted ? 0xff9197a1 : 0xff6e7681);
        paintFieldBox (g, getLocalBounds(), highlighted, on, outline);
        return;
    }

    getLookAndFeel().drawDrawableButton (g, *this, highlighted, down);
}
