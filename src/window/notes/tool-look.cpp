#include "window/notes/tool-look.h"

void styleToolLabel (juce::Label& l, float fontHeight, bool bright)
{
    if (std::abs (l.getFont().getHeight() - fontHeight) > 0.001f)
        l.setFont (juce::Font (fontHeight));
    l.setColour (juce::Label::textColourId, juce::Colour (bright ? 0xffe7e9ea : 0xff9197a1));
    l.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    l.setJustificationType (juce::Justification::centredLeft);
    l.setInterceptsMouseClicks (false, false);
    l.setMinimumHorizontalScale (1.0f);
}
