/*
 * Draws the icon from an SVG afresh for each request and hands it to the native window. The posted
 * form drops the result, so a window still without a peer when the message runs is not tried
 * again.
 */
#include "ui/window-icon.h"

#include "ui/icons.h"

juce::Image renderWindowIcon()
{
    auto mark = recolourSvg ("varn-mark.svg", juce::Colour (0xffe7e9ea), false);
    if (mark == nullptr)
        return {};
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    juce::Graphics g (image);
    mark->drawWithin (g, juce::Rectangle<float> (8.0f, 8.0f, 240.0f, 240.0f), juce::RectanglePlacement::centred, 1.0f);
    return image;
}

bool applyWindowIcon (juce::Component& main)
{
    auto* peer = main.isOnDesktop() ? main.getPeer() : main.getTopLevelComponent()->getPeer();
    // Checked before rendering, so no image is drawn when there is no window to take it.
    if (peer == nullptr)
        return false;
    const auto image = renderWindowIcon();
    if (!image.isValid())
        return false;
    peer->setIcon (image);
    return true;
}

void postWindowIcon (juce::Component& main)
{
    juce::Component::SafePointer<juce::Component> safe (&main);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe != nullptr)
                applyWindowIcon (*safe);
        });
}
