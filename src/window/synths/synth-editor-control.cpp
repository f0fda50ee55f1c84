/*
 * Shared behaviour of the synth editors' controls: drawing and button styling, and the path by
 * which a mouse press or a MIDI controller changes a value. No value is stored here; reads and
 * writes go through the getValue and setValue callbacks. A change is bracketed by onBeginChange
 * and onEndChange, so startPress must be followed by finishPress, and beginMidiChange by
 * endMidiChange.
 */
#include "window/synths/synth-editor-control.h"

#include "window/synths/synth-editor-values.h"

void SynthEditor::callHook (const std::function<void()>& hook)
{
    if (hook)
        hook();
}

void SynthEditor::styleButton (juce::TextButton& b, juce::Colour offText)
{
    b.setMouseClickGrabsKeyboardFocus (false);
    b.setWantsKeyboardFocus (false);
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2c3238));
    b.setColour (juce::TextButton::textColourOffId, offText);
    b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
}

void SynthEditor::drawSection (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;
    // Insetting by half a pixel puts the one-pixel outline on pixel centres, so it stays sharp and
    // inside the area.
    const auto r = area.toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (juce::Colour (0xff22282a));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (title.toUpperCase(), area.getX() + 8, area.getY(), juce::jmax (area.getWidth() - 16, 0), 20,
                juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (0xff22282a));
    g.fillRect (area.getX() + 1, area.getY() + 20, area.getWidth() - 2, 1);
}

SynthEditorControl::SynthEditorControl (juce::Component& shownBy) : component (shownBy) {}

float SynthEditorControl::currentValue() const
{
    return getValue ? getValue() : 0.0f;
}

float SynthEditorControl::quantise (float value) const
{
    return SynthEditor::quantise (value, steps);
}

void SynthEditorControl::begin()
{
    SynthEditor::callHook (onBeginChange);
}

void SynthEditorControl::end()
{
    SynthEditor::callHook (onEndChange);
}

float SynthEditorControl::getMidiValue()
{
    return currentValue();
}

void SynthEditorControl::beginMidiChange()
{
    begin();
}

// Sends no begin or end itself, so a run of controller moves can sit inside one beginMidiChange
// and endMidiChange pair.
void SynthEditorControl::setMidiValue (float proportion)
{
    if (setValue)
        setValue (quantise (proportion));
    component.repaint();
}

void SynthEditorControl::endMidiChange()
{
    end();
}

bool SynthEditorControl::startPress (const juce::MouseEvent& e)
{
    if (e.getNumberOfClicks() >= 2)
    {
        // The reset is a complete edit of its own. Since dragging stays false, the finishPress
        // that follows does not send a second end.
        begin();
        if (setValue)
            setValue (defaultValue);
        end();
        component.repaint();
        return false;
    }
    dragging = true;
    dragStartValue = currentValue();
    begin();
    return true;
}

void SynthEditorControl::finishPress()
{
    // Keeps end paired with the begin of a drag that really started.
    if (!dragging)
        return;
    dragging = false;
    end();
    component.repaint();
}
