/*
 * Draws a toggle button as an 18 px box with a label beside it.
 */
#include "ui/tick-box.h"

TickBox::TickBox (const juce::String& name) : juce::Button (name)
{
    // The base class flips the state on a click; painting only reads it.
    setClickingTogglesState (true);
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
}

void TickBox::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const int w = getWidth(), h = getHeight();
    // In a narrower button the box is centred and cropped on both sides: a width of 10 gives x =
    // -4.
    const float x = w < 18 ? (float)(w - 18) / 2.0f : 0.0f;
    const float y = (float)(h - 18) / 2.0f;
    const bool ticked = getToggleState();

    g.setColour (juce::Colour (ticked ? 0xff22282a : 0xff0c0c0c));
    g.fillRoundedRectangle (x, y, 18.0f, 18.0f, 4.0f);
    g.setColour (juce::Colour (highlighted || down ? 0xffe7e9ea : 0xff9197a1));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, 17.0f, 17.0f, 4.0f, 1.2f);

    if (ticked)
    {
        juce::Path tick;
        tick.startNewSubPath (x + 4.5f, y + 9.5f);
        tick.lineTo (x + 8.0f, y + 13.0f);
        tick.lineTo (x + 13.5f, y + 5.0f);
        g.setColour (juce::Colour (0xffe7e9ea));
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The gap shrinks before the text width can go negative. At 100 px the text starts at 26; at
    // 20 px none fits.
    const int b = juce::jmin (w, 18);
    const int gap = juce::jmin (8, w - b);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.setFont (juce::Font (14.0f));
    g.drawText (getButtonText(), b + gap, 0, w - b - gap, h, juce::Justification::centredLeft, true);
}
