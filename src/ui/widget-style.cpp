/*
 * Restyles JUCE buttons, labels and combo boxes that the caller owns, by setting colour ids and
 * flags on the widget itself instead of using a LookAndFeel. Where two functions serve one widget
 * type, the wider one calls the narrower one first and then adds focus or toggle settings, so a
 * colour changed in the narrow one reaches the callers of both.
 */
#include "ui/widget-style.h"

void applyToolButtonTextColours (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9197a1));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
}

void applyToolButtonColours (juce::TextButton& button, bool clickingToggles)
{
    applyToolButtonTextColours (button);
    button.setMouseClickGrabsKeyboardFocus (false);
    button.setWantsKeyboardFocus (false);
    button.setClickingTogglesState (clickingToggles);
}

void applyToolLabelStyle (juce::Label& label, float fontHeight, bool bright)
{
    const juce::Font font (fontHeight);
    // Compared before the setters run, since afterwards it could not differ; restyling a label
    // with the same font and justification then skips the explicit repaint.
    const bool changed = label.getFont() != font || label.getJustificationType() != juce::Justification::centredLeft;
    label.setFont (font);
    label.setColour (juce::Label::textColourId, juce::Colour (bright ? 0xffe7e9ea : 0xff9197a1));
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setInterceptsMouseClicks (false, false);
    // At 1.0 JUCE does not squeeze the glyphs sideways when the label is too narrow.
    label.setMinimumHorizontalScale (1.0f);
    if (changed)
        label.repaint();
}

void applyToolComboBoxLook (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff0c0c0c));
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffe7e9ea));
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff6e7681));
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff9197a1));
    box.setMouseClickGrabsKeyboardFocus (false);
}

void applyToolComboBoxStyle (juce::ComboBox& box)
{
    applyToolComboBoxLook (box);
    box.setWantsKeyboardFocus (false);
}
