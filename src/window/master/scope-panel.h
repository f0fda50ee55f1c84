/*
 * Holds the state that links a timer-driven stereo display with the controls of the stereo
 * settings. The owner supplies a meter and the current settings, and hears of edits through
 * onChange. The timer calls tick, which refreshes the sample, polar and correlation members for
 * the next paint.
 */
#pragma once

#include "fx/loudness-meter.h"
#include "fx/master-chain-settings.h"
#include "ui/display-tick.h"
#include "ui/tool-knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The "Imager" tab: the stereo picture of the master output (Polar Level, Polar Sample or
// Lissajous) with a correlation bar, and the master imager's settings. Message thread.
class ScopePanel : public juce::Component, private DisplayTimer
{
public:
    ScopePanel();

    std::function<void (const ImagerSettings&)> onChange;

    // The panel keeps only the pointer and reads through it on each tick, so the meter must
    // outlive its use here or be replaced with nullptr first.
    void setMeter (const LoudnessMeter* meterToRead) noexcept { meter = meterToRead; }
    void setSettings (const ImagerSettings& settings);
    const ImagerSettings& getSettings() const noexcept { return settings; }
    void updateControls();
    void settingsChanged();
    void setView (int view);
    int getView() const noexcept { return view; }
    // One tick: copies the newest samples and the correlation, bins the directions.
    void tick();

    float getCorrelation() const noexcept { return correlation; }
    const std::array<float, 72>& getPolarLevels() const noexcept { return polar; }
    // The index is not checked: 0 is width, 1 amount, 2 delay.
    ToolKnob& getKnob (int i) noexcept { return knobs[(size_t)i]; }
    juce::TextButton& getOnButton() noexcept { return onButton; }
    juce::TextButton& getStereoizeButton() noexcept { return stereoize; }
    juce::TextButton& getModeButton (int mode) noexcept { return mode == 0 ? modeI : modeII; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

private:
    void timerCallback() override
    {
        // JUCE reports visibilityChanged for the component's own flag, not for a hidden parent, so
        // each tick checks again.
        if (isShowing())
            tick();
    }
    void paintPolar (juce::Graphics&, juce::Rectangle<int> area, juce::Colour accent) const;
    void paintLissajous (juce::Graphics&, juce::Rectangle<int> area, juce::Colour accent) const;
    void paintCorrelation (juce::Graphics&, juce::Rectangle<int> area, juce::Colour accent) const;

    const LoudnessMeter* meter = nullptr;
    ImagerSettings settings;
    // True while updateControls writes to the controls; the edit handlers then do nothing.
    bool updating = false;
    int view = 0;
    std::array<juce::TextButton, 3> viewButtons;
    juce::TextButton onButton{"Off"}, stereoize{"Stereoize"}, modeI{"I"}, modeII{"II"};
    std::array<ToolKnob, 3> knobs;
    juce::Rectangle<int> scopeArea, correlationArea;
    std::array<float, 1024> scopeL{}, scopeR{};
    // Held peaks as linear gain, from right (0) to left (71); decibels come in only when drawing.
    std::array<float, 72> polar{};
    float correlation = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (ScopePanel)
};
