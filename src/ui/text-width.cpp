/*
 * Measures single-line text and sizes buttons from it with a fixed 32 px allowance.
 */
#include "ui/text-width.h"

int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int)std::ceil (font.getStringWidthFloat (text));
}

int buttonTextWidth (const juce::String& text)
{
    return textWidth (juce::Font (14.0f), text) + 32;
}
