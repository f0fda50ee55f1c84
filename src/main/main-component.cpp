#include "main/main-component.h"

MainComponent::MainComponent()
{
    setSize (1280, 800);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xffe7e9ea));
    g.drawText (statusText, getLocalBounds().removeFromBottom (24).reduced (8, 0), juce::Justification::centredLeft);
}

bool MainComponent::isInCaptionArea (juce::Point<int>)
{
    return false;
}

void MainComponent::setStatus (const juce::String& text)
{
    statusText = text;
    repaint();
}

bool MainComponent::handleWindowKey (const juce::KeyPress&)
{
    return false;
}

std::unique_ptr<juce::Component> createMainContent()
{
    return std::make_unique<MainComponent>();
}
