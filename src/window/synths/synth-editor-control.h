#pragma once

#include "ui/midi-mappable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Pieces the two synth editors' components share. Message thread only.
namespace SynthEditor
{
// Runs an editor hook when one is set.
void callHook (const std::function<void()>& hook);

// The editors' dark text buttons, which never take keyboard focus; offText is the unlit text colour.
void styleButton (juce::TextButton&, juce::Colour offText);

// A titled section box: dark rounded frame, upper-case title and a rule under its 20 px title row.
void drawSection (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title);
} // namespace SynthEditor

// The value side of a MIDI-learnable synth editor control: it holds no value of
// its own and reads and writes through the callbacks its editor gives it. The
// component it repaints must come before it among the bases. Message thread only.
class SynthEditorControl : public MidiMappable
{
public:
    explicit SynthEditorControl (juce::Component& shownBy);

    std::function<float()> getValue;
    std::function<void (float)> setValue;
    std::function<juce::String (float)> formatValue;
    std::function<void()> onBeginChange;
    std::function<void()> onEndChange;
    float defaultValue = 0.0f;
    int steps = 0;
    bool dragging = false;
    float dragStartValue = 0.0f;

    float currentValue() const;
    float quantise (float value) const;

    float getMidiValue() override;
    void beginMidiChange() override;
    void setMidiValue (float proportion) override;
    void endMidiChange() override;

protected:
    void begin();
    void end();

    // A double click resets to the default and returns false; any other press
    // starts a drag from the current value and returns true.
    bool startPress (const juce::MouseEvent&);
    void finishPress();

private:
    juce::Component& component;
};
