/*
 * Forwards the main component's window commands to windowControls with their arguments unchanged;
 * the pointer is used without a check, so windowControls must exist before the menu bar or another
 * caller reaches these methods, and what a command does or reports is decided there.
 */
#include "main/main-component.h"
#include "ui/window-controls.h"

// ---- The main component's own names for them (the menu bar calls these)

void MainComponent::showAboutWindow()
{
    windowControls->showAboutWindow();
}
void MainComponent::closeAboutWindow()
{
    windowControls->closeAboutWindow();
}
void MainComponent::showColorsWindow()
{
    windowControls->showColorsWindow();
}
void MainComponent::closeColorsWindow()
{
    windowControls->closeColorsWindow();
}
void MainComponent::applyAccentColour (int index)
{
    windowControls->applyAccentColour (index);
}
void MainComponent::openSaveFolder()
{
    windowControls->openSaveFolder();
}
void MainComponent::openLogsFolder()
{
    windowControls->openLogsFolder();
}
void MainComponent::setStartPage (const juce::String& address)
{
    windowControls->setStartPage (address);
}
void MainComponent::showUpdateReady (const juce::String& version, const juce::String& address)
{
    windowControls->showUpdateReady (version, address);
}
