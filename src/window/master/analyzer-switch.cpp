/*
 * Wires a text button up as an On/Off toggle and lets its state be set from code without a
 * callback.
 */
#include "window/master/analyzer-switch.h"

#include "ui/widget-style.h"

void setUpAnalyzerSwitch (juce::TextButton& button, const juce::String& tooltip,
                          const std::function<void (bool)>& onSwitch)
{
    applyToolButtonTextColours (button);
    button.setClickingTogglesState (true);
    button.setToggleState (true, juce::dontSendNotification);
    button.setTooltip (tooltip);
    // Both references are read at click time, so a callback assigned after this setup still gets
    // called; button and onSwitch must therefore outlive the clicks.
    button.onClick = [&button, &onSwitch]
    {
        button.setButtonText (button.getToggleState() ? "On" : "Off");
        if (onSwitch)
            onSwitch (button.getToggleState());
    };
}

void showAnalyzerSwitch (juce::TextButton& button, bool on)
{
    button.setToggleState (on, juce::dontSendNotification);
    button.setButtonText (on ? "On" : "Off");
}
