/*
 * Holds the main component by reference, so that component must outlive the strip object.
 */
#include "main/main-component-strip.h"

MainComponent::StripControls::StripControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    juce::ignoreUnused (owner);
}

MainComponent::StripControls::~StripControls() = default;

void MainComponent::StripControls::clipsChanged()
{
}
