#pragma once

#include "main/main-component.h"

#include <memory>

class LevelMeter;

// The output level meter in the window: under the clip list, or standing on the right under the
// wave ("meterVertical"), or hidden ("meterHidden") until the status line is double-clicked or
// right-clicked. A double-click on the meter hides it; a right-click moves it. Message thread.
class MainComponent::MeterControls : private juce::ComponentListener
{
public:
    explicit MeterControls (MainComponent& owner);
    ~MeterControls() override;

    void setMeterVertical (bool on);
    void hideMeter();
    void showMeter();
    bool isMeterVertical() const noexcept { return vertical; }
    bool isMeterHidden() const noexcept { return hidden; }
    LevelMeter& getMeter() noexcept { return *meter; }

    // Puts the meter in its place by the clip list (or hides it).
    void placeMeter();
    // The clip list's place, which the meter stands by.
    juce::Component* getListPanel() const;

private:
    class StatusClicks;
    void componentMovedOrResized (juce::Component&, bool, bool) override { placeMeter(); }
    void componentVisibilityChanged (juce::Component&) override { placeMeter(); }
    void componentParentHierarchyChanged (juce::Component&) override { placeMeter(); }
    void relayout();

    MainComponent& owner;
    std::unique_ptr<LevelMeter> meter;
    std::unique_ptr<StatusClicks> statusClicks;
    bool vertical = false, hidden = false;

    JUCE_DECLARE_NON_COPYABLE (MeterControls)
};
