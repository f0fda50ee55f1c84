/*
 * Draws the title bar's window buttons as thin line glyphs, with the kind number choosing the
 * name, the colour and the shape. The class itself performs no window action on a click. It keeps
 * a plain reference to the owner, which must therefore outlive the button.
 */
#include "ui/caption-button.h"

namespace
{
const char* captionName (int kind)
{
    switch (kind)
    {
    case 0:
        return "Minimise";
    case 1:
        return "Maximise";
    default:
        return "Close";
    }
}
} // namespace

CaptionButton::CaptionButton (int k, juce::Component& o) : juce::Button (captionName (k)), kind (k), owner (o) {}

juce::Colour CaptionButton::glyphColour (int kind, bool highlighted, bool down)
{
    if (down)
        return juce::Colour (0xffffffff);
    if (kind == 2)
        return juce::Colour (highlighted ? 0xffef0101 : 0xff9197a1);
    return juce::Colour (highlighted ? 0xffffffff : 0xff9197a1);
}

bool CaptionButton::isWindowMaximised() const
{
    // Looked up at each paint, since the owner can be moved into or out of a window; outside one,
    // the plain maximise glyph is drawn.
    if (auto* window = owner.findParentComponentOfClass<juce::ResizableWindow>())
        return window->isFullScreen();
    return false;
}

void CaptionButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto colour = glyphColour (kind, highlighted, down);
    // Fixed margins leave the glyph the rest: a 46 by 32 button gets a 12 by 10 box.
    const juce::Rectangle<int> box (17, 11, juce::jmax (0, getWidth() - 34), juce::jmax (0, getHeight() - 22));
    g.setColour (colour);

    if (kind == 0)
    {
        g.fillRect (box.getX(), box.getCentreY(), box.getWidth(), 1);
    }
    else if (kind == 2)
    {
        const auto b = box.toFloat();
        g.drawLine (b.getX(), b.getY(), b.getRight(), b.getBottom(), 1.0f);
        g.drawLine (b.getRight(), b.getY(), b.getX(), b.getBottom(), 1.0f);
    }
    else if (!isWindowMaximised())
    {
        g.drawRect (box, 1);
    }
    else
    {
        // Restore is two overlapping frames, each 4 pixels smaller than the box both ways. The
        // back one sits top right, and the front one is filled black first to hide the lines
        // behind it.
        const int w = juce::jmax (0, box.getWidth() - 4), h = juce::jmax (0, box.getHeight() - 4);
        g.drawRect (juce::Rectangle<int> (21, 11, w, h), 1);
        const juce::Rectangle<int> front (17, 15, w, h);
        g.setColour (juce::Colour (0xff000000));
        g.fillRect (front);
        g.setColour (colour);
        g.drawRect (front, 1);
    }
}
