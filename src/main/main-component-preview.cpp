#include "main/main-component-preview.h"

MainComponent::PreviewControls::PreviewControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    juce::ignoreUnused (owner);
}

MainComponent::PreviewControls::~PreviewControls() = default;

bool MainComponent::PreviewControls::startPreview (const juce::String&, double)
{
    return false;
}

void MainComponent::PreviewControls::stopPreview()
{
}

void MainComponent::PreviewControls::setPreviewLoop (bool)
{
}

bool MainComponent::PreviewControls::isPreviewPlaying() const
{
    return false;
}

double MainComponent::PreviewControls::getPreviewPosition() const
{
    return 0.0;
}
