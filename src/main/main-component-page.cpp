#include "main/main-component-page.h"

MainComponent::PageControls::PageControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    juce::ignoreUnused (owner);
}

MainComponent::PageControls::~PageControls() = default;

juce::Component* MainComponent::PageControls::getPageView() const
{
    return nullptr;
}

juce::Component* MainComponent::PageControls::getHomePanel() const
{
    return nullptr;
}

platform::PageHost* MainComponent::PageControls::getPageHost() const
{
    return nullptr;
}
