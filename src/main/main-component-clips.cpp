#include "main/main-component-clips.h"

MainComponent::ClipControls::ClipControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    juce::ignoreUnused (owner);
}

MainComponent::ClipControls::~ClipControls() = default;

void MainComponent::ClipControls::clipsChanged()
{
}

void MainComponent::ClipControls::scheduleClipListSave()
{
}
