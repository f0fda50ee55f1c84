#include "main/main-component.h"

std::unique_ptr<MainComponent> MainComponent::createWithAudioDevice (MainSeams seamsToUse)
{
    return std::unique_ptr<MainComponent> (new MainComponent (std::move (seamsToUse), true));
}

// The device seams a caller left empty are filled with the real device: the
// saved setup opened, the output stage behind the one device callback.
void MainComponent::wireAudioSeams()
{
    if (!seams.openAudioDevice)
        seams.openAudioDevice = [this] (const juce::File&) { return openAudioOutput(); };
    if (!seams.hasCurrentAudioDevice)
        seams.hasCurrentAudioDevice = [this] { return deviceManager.getCurrentAudioDevice() != nullptr; };
    if (!seams.removeDeviceOutput)
        seams.removeDeviceOutput = [this] { removeAudioOutput(); };
}

// Message thread, at start. Returns the device manager's error text; the callback is
// registered even without a device so a device opened later plays at once.
juce::String MainComponent::openAudioOutput()
{
    const auto error = deviceSetup.openSaved();
    sourcePlayer.setSource (&outputStage);
    outputStage.setOutputRecorder (&recorderFeed);
    deviceOutput.setHooks (&stageHooks);
    deviceManager.addAudioCallback (&deviceOutput);
    return error;
}

// Message thread, the last step of the close: the hooks are detached before the
// callback goes, so the audio thread never sees a stage that is being torn down.
void MainComponent::removeAudioOutput()
{
    deviceOutput.setHooks (nullptr);
    outputStage.setOutputRecorder (nullptr);
    deviceManager.removeAudioCallback (&deviceOutput);
    sourcePlayer.setSource (nullptr);
}
