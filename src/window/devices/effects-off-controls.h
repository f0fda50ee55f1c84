#pragma once

#include "app/status-sink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class DeviceControls;
class DeviceEditControls;

// "All effects off": every device panel, bus rack, clip arpeggio and the master chain switched
// off with their settings kept, so that On brings each sound back. Reached from the Edit menu,
// both right-click menus and the "effectsOff" hotkey. Message thread.
class EffectsOffControls
{
public:
    // What the switch reaches beyond the device panels (empty: not there).
    struct Links
    {
        // The master chain goes off at once.
        std::function<void()> turnOffMasterChain;
        // The MIDI tools' on buttons (chord, scale), clicked off like the panels' own.
        std::function<std::vector<juce::Button*>()> noteToolButtons;
    };

    EffectsOffControls (DeviceControls& devices, DeviceEditControls& edits, StatusSink& status, Links links);

    void allEffectsOff();

    static const juce::String doneStatus;

private:
    // Clicks a lit, enabled on button once the current call returns, so that its own handler
    // turns it off; a button that is no longer lit by then is left alone.
    void postOffClick (juce::Button& button);

    DeviceControls& devices;
    DeviceEditControls& edits;
    StatusSink& status;
    Links links;

    JUCE_DECLARE_NON_COPYABLE (EffectsOffControls)
};
