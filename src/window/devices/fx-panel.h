#pragma once

#include "fx/device-settings.h"
#include "ui/clip-chip.h"
#include "window/devices/comp-knob.h"

#include <array>
#include <functional>

// The FX device: reverb, delay and chorus each on or off, one shown at a time with its variant
// buttons and knobs, a Note button for the delay time or chorus rate, the harmonizer behind its
// own button (its editor is handed in), and the target chip. Message thread.
class FxPanel : public juce::Component
{
public:
    FxPanel();

    FxSettings getSettings() const;
    void setSettings (const FxSettings& settings, int effectToShow, bool enabled);
    void setTempo (double bpm);

    void syncKnobsFromSlot();
    void storeKnobsToSlot();
    void refreshButtons();
    void updateKnobLabels();
    void selectEffect (int which);
    void selectVariant (int index);
    void clickPower();
    void clickHarmonizer();
    void clickNote();
    // Reverb, delay, chorus and the harmonizer off as one reported change, their settings kept;
    // false when none was on or the panel is loading.
    bool switchEffectsOff();

    int getShownEffect() const noexcept { return shown; }
    bool isHarmonizerView() const noexcept { return harmonizerView; }
    double getTempo() const noexcept { return tempo; }
    const FxSlotSettings& slot (int which) const noexcept { return which == 2 ? delay : which == 3 ? chorus : reverb; }

    // The harmonizer editor, owned by the caller: shown in the harmonizer view. show hands it
    // the settings and the enabled flag; its own begin, change and end reach harmonyBegin,
    // harmonyChanged (with its settings) and harmonyEnd.
    void setHarmonyEditor (juce::Component* editor, std::function<void (const HarmonizerSettings&, bool)> show);
    void harmonyBegin();
    void harmonyChanged (const HarmonizerSettings& settings);
    void harmonyEnd();

    juce::TextButton& getEffectButton (int which) noexcept
    {
        return which == 1 ? reverbButton : which == 2 ? delayButton : chorusButton;
    }
    juce::TextButton& getVariantButton (int i) noexcept { return variants[(size_t)i]; }
    juce::TextButton& getPowerButton() noexcept { return power; }
    juce::TextButton& getHarmonizerButton() noexcept { return harmonizerButton; }
    juce::TextButton& getNoteButton() noexcept { return note; }
    CompKnob& getMix() noexcept { return mix; }
    CompKnob& getA() noexcept { return knobA; }
    CompKnob& getB() noexcept { return knobB; }
    // The five reverb knobs: Pre, Decay, Low Cut, Width, Mod.
    std::array<CompKnob*, 5> knobList() noexcept { return {&pre, &decay, &lowCut, &width, &mod}; }
    ClipChip& getChooser() noexcept { return chooser; }

    std::function<void()> onLayoutChanged, onBeginEdit, onChanged, onEndEdit;
    std::function<void (const juce::String&)> onClipDropped, onTargetChosen;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    FxSlotSettings& shownSlot() noexcept { return shown == 2 ? delay : shown == 3 ? chorus : reverb; }
    bool buttonsEnabled() const { return reverbButton.isEnabled(); }
    bool noteSyncOn() const;
    void knobChanged (CompKnob& knob);
    void call (const std::function<void()>& f)
    {
        if (f)
            f();
    }
    void showHarmony();

    FxSlotSettings reverb, delay, chorus;
    HarmonizerSettings harmonizer;
    int shown = 1;
    bool harmonizerView = false, updating = false;
    double tempo = 120.0;

    juce::TextButton reverbButton{"Reverb"}, delayButton{"Delay"}, chorusButton{"Chorus"};
    std::array<juce::TextButton, 4> variants;
    juce::TextButton power{"Off"}, harmonizerButton{"Harmonizer"}, note{"Note"};
    ClipChip chooser;
    CompKnob mix, knobA, knobB, pre, decay, lowCut, width, mod;
    juce::Component* harmonyEditor = nullptr;
    std::function<void (const HarmonizerSettings&, bool)> showHarmonyEditor;
};
