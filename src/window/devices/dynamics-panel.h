#pragma once

#include "ui/clip-chip.h"
#include "ui/display-tick.h"
#include "window/devices/comp-knob.h"
#include "window/devices/dynamics-parts.h"

#include <functional>

// The Dynamics device: Comp and Limit pages (their own panels, owned elsewhere) and the
// Gate page (three knobs and two meters) behind a row of Comp, Limit and Gate buttons, a
// power button and the target chip. The gate is the target's glitch block in gate mode.
class DynamicsPanel : public juce::Component, private DisplayTimer
{
public:
    DynamicsPanel();

    void attachParts (CompPanel* comp, LimitPanel* limit);
    void showPage (int page);
    int getPage() const noexcept { return page; }
    void refreshButtons();

    // Ignored while the gate is disabled or unchanged; else one gesture (unless loading).
    void setGateOn (bool on);
    bool isGateOn() const noexcept { return gateOn; }
    bool isGateEnabled() const noexcept { return gateEnabled; }
    void setGateValues (float threshold, float attack, float release, bool enabled, bool on);
    float getGateThreshold() const noexcept { return threshold.getValue(); }
    float getGateAttack() const noexcept { return attack.getValue(); }
    float getGateRelease() const noexcept { return release.getValue(); }

    void togglePower();
    void clickComp();
    void clickLimit();
    void clickGate();
    // One meter tick now (the timer's step).
    void tickMeters() { timerCallback(); }
    float getInputMeter() const noexcept { return inLevel; }
    float getReductionMeter() const noexcept { return grLevel; }

    juce::TextButton& getPowerButton() noexcept { return power; }
    juce::TextButton& getPageButton (int i) noexcept { return i == 0 ? compButton : i == 1 ? limitButton : gateButton; }
    CompKnob& getGateKnob (int i) noexcept { return i == 0 ? threshold : i == 1 ? attack : release; }
    ClipChip& getChooser() noexcept { return chooser; }

    std::function<void (const juce::String&)> onClipDropped;
    std::function<void (const juce::String&)> onTargetChosen;
    std::function<void()> onGateBeginEdit, onGateChanged, onGateEndEdit;
    std::function<float()> getGateInputLevel;
    std::function<float()> getGateReduction;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override { visibilityChanged(); }

private:
    void timerCallback() override;
    static void setLit (juce::TextButton& button, bool lit);
    // A device's button: on the device's own page while it is on, it turns the device off;
    // anywhere else it shows that page and turns the device on.
    void clickDevicePage (int devicePage, bool deviceOn, const std::function<void (bool)>& turnOn);

    juce::TextButton power{"Off"}, compButton{"Comp"}, limitButton{"Limit"}, gateButton{"Gate"};
    ClipChip chooser;
    bool gateOn = false, gateEnabled = true;
    CompKnob threshold, attack, release;
    juce::Rectangle<int> inMeter, grMeter;
    float inLevel = 0.0f, grLevel = 0.0f;
    int page = 0;
    bool rememberComp = false, rememberLimit = false, rememberGate = false;
    CompPanel* compPart = nullptr;
    LimitPanel* limitPart = nullptr;
    bool loading = false;
};
