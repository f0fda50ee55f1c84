#pragma once

#include "ui/display-tick.h"
#include "window/devices/comp-knob.h"

#include <array>
#include <functional>

// What the Comp and Limit pages share: an on state switched from the Dynamics panel's
// buttons (no switch of their own), knobs that report begin, change and end unless
// loading, and a gain-reduction meter read every 66 ms while shown. Message thread.
class DynamicsPart : public juce::Component, private DisplayTimer
{
public:
    // Ignored while disabled or unchanged; otherwise one whole gesture (unless loading).
    void setOn (bool on);
    bool isOn() const noexcept { return on; }
    bool isPartEnabled() const noexcept { return partEnabled; }
    float getMeterLevel() const noexcept { return meterLevel; }
    juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }
    // One meter tick now (the timer's step).
    void tickMeter() { timerCallback(); }

    std::function<void()> onBeginEdit, onChanged, onEndEdit;
    // The current gain reduction in dB, as a positive number.
    std::function<float()> getGainReduction;

    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override { visibilityChanged(); }

protected:
    DynamicsPart() { runOnlyWhileShowing (*this); }
    void wireKnob (CompKnob& knob);
    void setPartEnabled (bool enabled, std::initializer_list<CompKnob*> knobs);
    // Moves the displayed level toward a new fraction; true when it moved visibly.
    bool followMeter (float fraction);
    void timerCallback() override;
    virtual void meterTick (float reduction);

    bool on = false;
    bool partEnabled = true;
    bool loading = false;
    float meterLevel = 0.0f;
    juce::Rectangle<int> meterArea;
};

// The Limit page: Gain, Thresh, Release and Ceiling, a "GR" readout and a meter.
class LimitPanel : public DynamicsPart
{
public:
    LimitPanel();

    void setValues (float threshold, float release, float ceiling, float gain, bool enabled, bool on);
    void setGainReduction (float db);

    float getThreshold() const noexcept { return thresh.getValue(); }
    float getRelease() const noexcept { return release.getValue(); }
    float getCeiling() const noexcept { return ceiling.getValue(); }
    float getGain() const noexcept { return gain.getValue(); }
    CompKnob& getKnob (int i) { return *knobs()[(size_t)i]; }
    const juce::Label& getReadout() const noexcept { return readout; }

    void resized() override;

private:
    void meterTick (float reduction) override;
    std::array<CompKnob*, 4> knobs() { return {&gain, &thresh, &release, &ceiling}; }

    juce::Label readout;
    CompKnob gain, thresh, release, ceiling;
};

// The Comp page: Thresh, Ratio, Attack, Release and Gain (makeup), and a meter.
class CompPanel : public DynamicsPart
{
public:
    CompPanel();

    void setValues (float threshold, float ratio, float attack, float release, float makeup, bool enabled, bool on);

    float getThreshold() const noexcept { return thresh.getValue(); }
    float getRatio() const noexcept { return ratio.getValue(); }
    float getAttack() const noexcept { return attack.getValue(); }
    float getRelease() const noexcept { return release.getValue(); }
    float getMakeup() const noexcept { return makeup.getValue(); }
    CompKnob& getKnob (int i) { return *knobs()[(size_t)i]; }

    void resized() override;

private:
    std::array<CompKnob*, 5> knobs() { return {&thresh, &ratio, &attack, &release, &makeup}; }

    CompKnob thresh, ratio, attack, release, makeup;
};
