#pragma once

#include "main/main-component.h"

// "All effects off": every device panel, bus rack, clip arpeggio and the master chain switched
// off with their settings kept, so that On brings each sound back. Reached from the Edit menu,
// both right-click menus and the "effectsOff" hotkey. Message thread.
class MainComponent::EffectsOffControls
{
public:
    explicit EffectsOffControls (MainComponent& owner);
    ~EffectsOffControls();

    void allEffectsOff();

    static const juce::String doneStatus;

private:
    // Clicks a lit, enabled on button once the current call returns, so that its own handler
    // turns it off; a button that is no longer lit by then is left alone.
    void postOffClick (juce::Button& button);

    MainComponent& owner;

    JUCE_DECLARE_NON_COPYABLE (EffectsOffControls)
};
