#include "main/main-component.h"

std::unique_ptr<MainComponent> MainComponent::createWithAudioDevice (MainSeams seamsToUse)
{
    return std::unique_ptr<MainComponent> (
        new MainComponent (std::make_unique<Engine>(), nullptr, std::move (seamsToUse), true));
}

std::unique_ptr<MainComponent> MainComponent::createWithAudioDevice (Engine& engineToUse, MainSeams seamsToUse)
{
    return std::unique_ptr<MainComponent> (new MainComponent (nullptr, &engineToUse, std::move (seamsToUse), true));
}

// The device seams a caller left empty are filled with the engine's device: the saved setup
// opened, the output stage behind the one device callback, and that callback removed last.
void MainComponent::wireAudioSeams()
{
    if (!seams.openAudioDevice)
        seams.openAudioDevice = [this] (const juce::File&) { return engine.openAudioOutput(); };
    if (!seams.hasCurrentAudioDevice)
        seams.hasCurrentAudioDevice = [this] { return engine.hasCurrentAudioDevice(); };
    if (!seams.removeDeviceOutput)
        seams.removeDeviceOutput = [this] { engine.removeAudioOutput(); };
}
