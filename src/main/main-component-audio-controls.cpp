/*
 * Keeps a reference to the owning window and does nothing else.
 */
#include "main/main-component-audio-controls.h"

MainComponent::AudioControls::AudioControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    juce::ignoreUnused (owner);
}

MainComponent::AudioControls::~AudioControls() = default;
