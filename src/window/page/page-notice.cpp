/*
 * Draws one wrapped sentence on black and repaints only when setSentence brings different text.
 */
#include "window/page/page-notice.h"

PageNotice::PageNotice()
{
    setOpaque (true);
}

void PageNotice::setSentence (const juce::String& text)
{
    if (text == sentence)
        return;
    sentence = text;
    repaint();
}

void PageNotice::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    const int margin = getWidth() < 480 ? 18 : 32;
    juce::AttributedString text;
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (sentence, juce::Font (16.0f), juce::Colour (0xffe7e9ea));
    juce::TextLayout layout;
    // Margins are equal on both sides, but the width stays at least 40: a 400-pixel notice gives
    // 400 - 36 = 364.
    const float width = (float)juce::jmax (40, getWidth() - 2 * margin);
    layout.createLayout (text, width);
    layout.draw (g, {(float)margin, (float)margin, width, layout.getHeight()});
}
