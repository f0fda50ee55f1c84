#pragma once

#include "fx/loudness-meter.h"
#include "ui/display-tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The "LUFS" tab: integrated, short-term and momentary loudness and the peak of the master
// output against a target, the last minute of short-term loudness, Match and Reset. Message thread.
class LufsPanel : public juce::Component, private DisplayTimer
{
public:
    LufsPanel();

    std::function<void (float)> onTargetChanged;
    std::function<void (float)> onMatch; // target minus integrated, dB
    // The stored "lufsOff"; session.json unless a test replaces it.
    std::function<void (bool)> storeOff;

    void setMeter (LoudnessMeter* meterToRead) noexcept { meter = meterToRead; }
    void setTarget (float lufs);
    void setMeterOn (bool on);
    void pollMeter();
    void match();
    void resetReadings();

    float getTarget() const noexcept { return target; }
    float getIntegrated() const noexcept { return integrated; }
    float getPeakReading() const noexcept { return peakReading; }
    bool isMeterOn() const noexcept { return meterOn; }
    const std::vector<float>& getHistory() const noexcept { return history; }
    juce::ComboBox& getTargetBox() noexcept { return targetBox; }
    juce::TextButton& getOnButton() noexcept { return onButton; }
    juce::TextButton& getMatchButton() noexcept { return matchButton; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    // The readout texts as painted: Integrated, To target, Short-term, Momentary, Peak.
    juce::StringArray readoutTexts() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

private:
    // A panel hidden with its module does not advance its graph.
    void timerCallback() override
    {
        if (isShowing())
            pollMeter();
    }
    void updateTimer();

    LoudnessMeter* meter = nullptr;
    float target = -14.0f;
    bool meterOn = true;
    juce::TextButton onButton{"On"}, matchButton{"Match"}, resetButton{"Reset"};
    juce::ComboBox targetBox;
    float momentary = -120.0f, shortTerm = -120.0f, integrated = -120.0f, peakReading = -120.0f;
    std::vector<float> history;
    juce::Rectangle<int> readoutArea, graphArea;

    JUCE_DECLARE_NON_COPYABLE (LufsPanel)
};
