#include "main/main-component.h"

std::unique_ptr<MainComponent> MainComponent::createWithAudioDevice (LifeSteps stepsToUse)
{
    return std::unique_ptr<MainComponent> (new MainComponent (std::make_unique<Engine>(), nullptr, stepsToUse, true));
}

std::unique_ptr<MainComponent> MainComponent::createWithAudioDevice (Engine& engineToUse, LifeSteps stepsToUse)
{
    return std::unique_ptr<MainComponent> (new MainComponent (nullptr, &engineToUse, stepsToUse, true));
}

// The engine's device answers for the audio output, unless a test took that: the saved setup
// opened with the output stage behind the one device callback, and that callback removed last.
void MainComponent::takeAudioSteps()
{
    steps.take (static_cast<AudioOutputPart&> (engine));
    steps.take (CloseStep::removeDeviceOutput, static_cast<LifePart&> (engine));
}
