#include "main/main-component-work-files.h"

MainComponent::WorkFileControls::WorkFileControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    juce::ignoreUnused (owner);
}

MainComponent::WorkFileControls::~WorkFileControls() = default;

void MainComponent::WorkFileControls::noteChange()
{
}

bool MainComponent::WorkFileControls::handleKey (const juce::KeyPress&)
{
    return false;
}
