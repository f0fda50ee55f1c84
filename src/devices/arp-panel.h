#pragma once

#include "devices/arp-pattern-grid.h"
#include "devices/panel-knob.h"
#include "fx/device-settings.h"
#include "ui/clip-chip.h"

#include <functional>

// The arpeggiator of one target (on, pattern, rate, octaves, gate) and the one custom pattern
// with its four variations. The target's settings go out through the callbacks; the custom
// pattern is written directly (the arpeggio engine reads it) and its owner asked to save it.
// Message thread.
class ArpPanel : public juce::Component
{
public:
    ArpPanel();

    std::function<void()> onSettingsChanged, onSettingsCommitted, onPatternsChanged;
    std::function<void (const juce::String&)> onClipDropped, onTargetChosen;

    void setSettings (const ClipArpSettings& settings);
    ClipArpSettings getSettings() const;
    // "arpSlots": the current variation, then variations A..D, joined by "|".
    juce::String getPatternsText() const;
    void setPatternsText (const juce::String& text);

    // The pattern buttons' operations, as their clicks run them.
    void patternShorter();
    void patternLonger();
    void patternClear();
    void patternShift (int d);
    void patternRandom();
    void chooseVariation (int slot);
    int getCurrentVariation() const noexcept { return currentSlot; }

    ClipChip& getChip() noexcept { return chip; }
    juce::TextButton& getOnButton() noexcept { return onButton; }
    SteppedKnob& getKnob (int i) { return knobs[juce::jlimit (0, 3, i)]; }
    ArpPatternGrid& getGrid() noexcept { return grid; }
    juce::Label& getStepLabel() noexcept { return stepLabel; }
    juce::TextButton& getPatternButton (int i) { return patternButtons[juce::jlimit (0, 5, i)]; }

    static juce::String patternText (float v);
    static juce::String rateText (float v);
    static juce::String gateText (float v);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void patternEdited();
    void updateStepLabel();
    void showVariationButtons();

    juce::TextButton onButton{"Off"};
    ClipChip chip;
    SteppedKnob knobs[4];
    ArpPatternGrid grid;
    juce::Label stepLabel;
    juce::TextButton patternButtons[6]; // shorter, longer, Clear, earlier, later, Random
    juce::TextButton variationButtons[4];
    juce::String slots[4];
    int currentSlot = 0;
    juce::Random random;
    bool loading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArpPanel)
};
