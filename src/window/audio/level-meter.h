#pragma once

#include "ui/display-tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OutputStage;

// The output level meter's model, ticked every 33 ms on the message thread with the peak and clip
// flag taken from the output stage since the previous tick. The component only paints it.
class LevelMeterModel
{
public:
    // True when what the meter shows (level, clip light, readout) differs from before the tick.
    bool tick (float peak, bool clipped) noexcept;

    float getLevel() const noexcept { return level; }
    int getClipHold() const noexcept { return clipHold; }
    // Nothing lit, no clip light, the readout back at "-inf dBFS": silence changes nothing shown.
    bool isAtRest() const noexcept { return level == 0.0f && clipHold == 0 && textHold == 0; }
    const juce::String& getText() const noexcept { return text; }

    // The number of lit segments of E for a linear level (-48 dB floor).
    static int litSegments (float level, int segments) noexcept;
    // The readout for a dB value: "+1.2 dBFS", "-12.3 dBFS", "0.0 dBFS".
    static juce::String formatDb (float db);

private:
    void update (float peak, bool clipped) noexcept;

    float level = 0.0f;
    int clipHold = 0;
    float peakHoldDb = -96.0f;
    float shownDb = -96.0f;
    int textHold = 0;
    juce::String text{"-inf dBFS"};
};

// The output level meter with its dBFS readout: segments in a tall or a wide layout, chosen by
// size. Message thread; every 33 ms while it shows it takes the output stage's peak and clip flag
// (a silent meter at rest looks less often, at the display tick's rest poll).
class LevelMeter : public juce::Component, private DisplayTimer
{
public:
    LevelMeter();
    ~LevelMeter() override;

    void setSource (OutputStage* source) noexcept { stage = source; }
    std::function<void()> onDoubleClick, onRightClick;

    const LevelMeterModel& getModel() const noexcept { return model; }
    LevelMeterModel& getModel() noexcept { return model; }

    void paint (juce::Graphics& g) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void timerCallback() override;

private:
    void shownAgain() override;
    void paintSegments (juce::Graphics& g, juce::Rectangle<float> bar, bool vertical);

    OutputStage* stage = nullptr;
    LevelMeterModel model;
};
