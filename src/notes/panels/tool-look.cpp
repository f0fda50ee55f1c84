/*
 * Gives buttons, labels and combo boxes one shared dark palette, and keeps buttons and boxes from
 * taking keyboard focus, so keys still go to the component that had it before a click.
 */
#include "notes/panels/tool-look.h"

void styleToolButton (juce::TextButton& b, bool clickingToggles)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
    b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9197a1));
    b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
    b.setMouseClickGrabsKeyboardFocus (false);
    b.setWantsKeyboardFocus (false);
    b.setClickingTogglesState (clickingToggles);
}

void styleToolLabel (juce::Label& l, float fontHeight, bool bright)
{
    // Skipped when the height already matches, so such a label keeps its typeface and style;
    // otherwise it gets a plain default font.
    if (std::abs (l.getFont().getHeight() - fontHeight) > 0.001f)
        l.setFont (juce::Font (fontHeight));
    l.setColour (juce::Label::textColourId, juce::Colour (bright ? 0xffe7e9ea : 0xff9197a1));
    l.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    l.setJustificationType (juce::Justification::centredLeft);
    l.setInterceptsMouseClicks (false, false);
    // Full width is the minimum, so long text is cut short rather than squeezed.
    l.setMinimumHorizontalScale (1.0f);
}

void styleToolComboBox (juce::ComboBox& box)
{
    box.setMouseClickGrabsKeyboardFocus (false);
    box.setWantsKeyboardFocus (false);
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff0c0c0c));
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffe7e9ea));
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff6e7681));
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff9197a1));
}
