/*
 * Sets up an On/Off toggle button that reports its new state to a callback, and shows a state
 * chosen elsewhere on it.
 */
#include "master/panels/analyzer-switch.h"

#include "app/panels/main-helpers.h"

void setUpAnalyzerSwitch (juce::TextButton& button, const juce::String& tooltip,
                          const std::function<void (bool)>& onSwitch)
{
    styleTextButton (button);
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9197a1));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
    button.setClickingTogglesState (true);
    button.setToggleState (true, juce::dontSendNotification);
    button.setTooltip (tooltip);
    button.onClick = [&button, &onSwitch]
    {
        button.setButtonText (button.getToggleState() ? "On" : "Off");
        if (onSwitch)
            onSwitch (button.getToggleState());
    };
}

void showAnalyzerSwitch (juce::TextButton& button, bool on)
{
    // No notification means onClick does not run, so the caption has to be set here as well or it
    // would disagree with the toggle.
    button.setToggleState (on, juce::dontSendNotification);
    button.setButtonText (on ? "On" : "Off");
}
