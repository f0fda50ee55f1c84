#pragma once

#include "app/settings-access.h"
#include "app/status-sink.h"
#include "ui/module-host.h"

#include <functional>
#include <memory>

class LevelMeter;
class OutputStage;

// The output level meter in the window: under the clip list, or standing on the right under the
// wave ("meterVertical"), or hidden ("meterHidden") until the status line is double-clicked or
// right-clicked. A double-click on the meter hides it; a right-click moves it. Message thread.
class MeterControls : private juce::ComponentListener
{
public:
    // What it asks of the window, which wires it: the clip list's place, which the meter stands
    // by, and a new layout of the window after the meter moved or hid.
    struct Links
    {
        std::function<juce::Component*()> listPanel;
        std::function<void()> relayout;
    };

    // The status line is where a click brings a hidden meter back.
    MeterControls (OutputStage& stage, SettingsAccess& settings, StatusSink& status, ModuleHost& host,
                   juce::Component& statusLine, Links links);
    ~MeterControls() override;

    void setMeterVertical (bool on);
    void hideMeter();
    void showMeter();
    bool isMeterVertical() const noexcept { return vertical; }
    bool isMeterHidden() const noexcept { return hidden; }
    LevelMeter& getMeter() noexcept { return *meter; }

    // Puts the meter in its place by the clip list (or hides it).
    void placeMeter();
    // The height the window leaves free under the clip list for the meter standing there.
    int getRoomUnderList() const noexcept { return hidden || vertical ? 0 : roomUnderList; }
    // The clip list's place, which the meter stands by.
    juce::Component* getListPanel() const;

private:
    class StatusClicks;
    void componentMovedOrResized (juce::Component&, bool, bool) override { placeMeter(); }
    void componentVisibilityChanged (juce::Component&) override { placeMeter(); }
    void componentParentHierarchyChanged (juce::Component&) override { placeMeter(); }
    void relayout();

    SettingsAccess& settings;
    StatusSink& status;
    juce::Component& statusLine;
    Links links;
    std::unique_ptr<LevelMeter> meter;
    std::unique_ptr<StatusClicks> statusClicks;
    bool vertical = false, hidden = false;
    static constexpr int roomUnderList = 30;

    JUCE_DECLARE_NON_COPYABLE (MeterControls)
};
