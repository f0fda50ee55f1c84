/*
 * Keeps a reference to the owning window and does nothing else.
 */
#include "main/main-component-browser-row.h"

MainComponent::BrowserControls::BrowserControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    juce::ignoreUnused (owner);
}

MainComponent::BrowserControls::~BrowserControls() = default;
