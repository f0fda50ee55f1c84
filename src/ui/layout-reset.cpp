/*
 * Resets the layout in memory and in the settings together, so that a later load finds the same
 * state.
 */
#include "ui/layout-reset.h"

juce::String resetLayoutState (ModularLayout& layout, PaneFlags& panes, SettingsAccess& settings)
{
    layout.resetModules (settings);
    panes.resetAll (settings);
    layout.focusWidth = 0;
    settings.setInt ("focusWidth", 0);
    return "Back to the usual layout: the browser, the clip list, and every device at its usual size.";
}
