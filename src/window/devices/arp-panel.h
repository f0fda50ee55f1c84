#pragma once

#include "fx/device-settings.h"
#include "ui/clip-chip.h"
#include "ui/minimum-size-view.h"
#include "window/devices/arp-pattern-grid.h"
#include "window/devices/panel-knob.h"

#include <functional>

// The arpeggiator of one target (on, pattern, rate, octaves, gate) and the one custom pattern
// with its four variations. The target's settings go out through the callbacks; the custom
// pattern is written directly (the arpeggio engine reads it) and its owner asked to save it.
// Below its minimum height the controls keep their sizes and the panel scrolls. Message thread.
class ArpPanel : public juce::Component
{
public:
    ArpPanel();
    ~ArpPanel() override;

    // The height at which every control has its own size: the top row, the knobs and the editor.
    static constexpr int minimumHeight = 292;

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

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void resized() override;

private:
    // The controls' own surface, which the view scrolls when the panel is shorter than its minimum.
    class Content : public juce::Component
    {
    public:
        explicit Content (ArpPanel& ownerToUse) : owner (ownerToUse) {}
        void paint (juce::Graphics&) override;
        void resized() override { owner.layoutControls(); }

    private:
        ArpPanel& owner;
    };

    void layoutControls();
    // Tells the owner the settings changed and are final, as a release or a click does.
    void settingsCommitted();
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
    Content content{*this};
    MinimumSizeView view{content, 0, minimumHeight};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArpPanel)
};
