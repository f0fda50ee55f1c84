#pragma once

#include "ui/clip-chip.h"
#include "window/devices/comp-knob.h"
#include "window/devices/stutter-grid.h"

#include <functional>

// The Glitch device: power, the Stutter, Reverse and Crush kinds, two knobs whose meaning
// follows the kind, the crush section (style, filter, Tone, Dry/Wet), the stutter grid with
// Clear and Random, and the target chip. A block in gate mode shows as off. Message thread.
class GlitchPanel : public juce::Component
{
public:
    GlitchPanel();

    void showState (int kind, float a, float b, bool enabled, bool on);
    void showCrush (int style, int filter, float tone, float mix);
    void refreshButtons();
    void refreshKnobs();
    // Opens and closes an edit of its own, whatever the loading state.
    void setPattern (uint64_t pattern);
    // Loads a pattern without callbacks.
    void showPattern (uint64_t pattern);
    void setLiveTarget (bool live);

    bool isOn() const noexcept { return on; }
    int getKind() const noexcept { return kind; }
    bool isLiveTarget() const noexcept { return liveTarget; }
    float getA() const noexcept { return knobA.getValue(); }
    float getB() const noexcept { return knobB.getValue(); }
    float getTone() const noexcept { return tone.getValue(); }
    float getCrushMix() const noexcept { return crushMix.getValue(); }
    int getStyle() const noexcept { return juce::jlimit (1, 6, styleList.getSelectedId()) - 1; }
    int getFilter() const noexcept { return juce::jlimit (1, 5, filterList.getSelectedId()) - 1; }
    uint64_t getPattern() const noexcept { return grid.pattern; }

    // The clicks, as the buttons run them.
    void clickKind (int newKind);
    void clickPower();
    void randomPattern();

    juce::TextButton& getPowerButton() noexcept { return power; }
    juce::TextButton& getKindButton (int k) noexcept { return k == 1 ? stutter : k == 2 ? reverse : crush; }
    CompKnob& getKnob (int i) noexcept { return i == 0 ? knobA : i == 1 ? knobB : i == 2 ? tone : crushMix; }
    juce::ComboBox& getStyleList() noexcept { return styleList; }
    juce::ComboBox& getFilterList() noexcept { return filterList; }
    StutterGrid& getGrid() noexcept { return grid; }
    ClipChip& getChooser() noexcept { return chooser; }
    juce::TextButton& getClearButton() noexcept { return clear; }
    juce::TextButton& getRandomButton() noexcept { return random; }

    std::function<void()> onBeginEdit, onChanged, onEndEdit;
    std::function<void (const juce::String&)> onClipDropped, onTargetChosen;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool panelEnabled() const { return stutter.isEnabled(); }
    void begin()
    {
        if (onBeginEdit)
            onBeginEdit();
    }
    void change()
    {
        if (onChanged)
            onChanged();
    }
    void end()
    {
        if (onEndEdit)
            onEndEdit();
    }
    void knobChanged (int which);

    bool on = false, liveTarget = false, updating = false;
    int kind = 0;
    juce::Random rng;
    juce::TextButton power{"Off"}, stutter{"Stutter"}, reverse{"Reverse"}, crush{"Crush"};
    juce::TextButton clear{"Clear"}, random{"Random"};
    CompKnob knobA, knobB, tone, crushMix;
    juce::ComboBox styleList, filterList;
    StutterGrid grid;
    ClipChip chooser;
};
