#pragma once

#include "devices/vocoder-settings.h"
#include "ui/knob-hand.h"
#include "ui/midi-mappable.h"
#include "ui/short-click-memory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A horizontal value bar 0..1: press or drag sets the value at the pointer; a double-click,
// or two unpaired clicks within 400 ms, restores the default. Message thread.
class VocoderBar : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    VocoderBar();

    // Clamped; a change under 1e-5 does nothing.
    void setValue (double value, bool notify);
    double getValue() const noexcept { return value; }
    void setDefaultValue (double v) { defaultValue = v; }
    double getDefaultValue() const noexcept { return defaultValue; }
    void setLabel (const juce::String& text);
    juce::String getValueText() const;

    std::function<void()> onChange;
    std::function<juce::String (double)> formatter;
    std::function<juce::uint32()> clock; // tests replace the millisecond clock

    float getMidiValue() override { return (float)value; }
    void beginMidiChange() override {}
    void setMidiValue (float proportion) override { setValue (proportion, true); }
    void endMidiChange() override {}

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    KnobHand hand{*this};

private:
    double valueAt (float x) const;

    juce::String label;
    double value = 0.0, defaultValue = 0.0;
    bool doubleClickHandled = false;
    ShortClickMemory clicks{8};
};

// The vocoder's panel: power, the Sampler carrier, the Mic, Seq and Piano Roll inputs, and
// the Dry/Wet, Sharp, Sustain, Fill and Formant bars. Reports every change through onChange.
class VocoderPanel : public juce::Component
{
public:
    VocoderPanel();

    void showState (int input, float mix, float sharp);
    void setLastInput (int input);
    void showBars (float sustain, float fill, float formant);
    void refreshButtons();

    int getInput() const noexcept { return input; }
    int getCarrier() const noexcept { return carrier; }
    int getLastInput() const noexcept { return lastInput; }
    VocoderPanelValues getValues() const;

    // The button clicks: power, Sampler, Mic, Seq, Piano Roll.
    void clickPower();
    void clickSampler();
    void clickInput (int which);

    juce::TextButton& getPowerButton() noexcept { return power; }
    juce::TextButton& getInputButton (int which) noexcept { return which == 1 ? mic : which == 4 ? seq : roll; }
    VocoderBar& getBar (int i) noexcept;

    std::function<void()> onChange;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changed();

    int input = -1, carrier = 0, lastInput = 1;
    bool updating = false;
    juce::TextButton power{"Off"}, sampler{"Sampler"}, mic{"Mic"}, seq{"Seq"}, roll{"Piano Roll"};
    juce::Label carrierTitle, inputTitle;
    VocoderBar mixBar, sharpBar, sustainBar, fillBar, formantBar;
};
