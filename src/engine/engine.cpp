#include "engine/engine.h"

#include "app/folders.h"

Engine::Engine (juce::File deviceXml) : deviceSetup (deviceManager, std::move (deviceXml))
{
    outputStage.setArrangement (&arrangement);
}

Engine::Engine() : Engine (getLibraryFolder().getChildFile ("audio-device.xml")) {}

Engine::~Engine()
{
    removeAudioOutput();
    deviceManager.closeAudioDevice();
    outputStage.setArrangement (nullptr);
    stopPoolJobs (5000);
}

juce::String Engine::openAudioOutput()
{
    const auto error = deviceSetup.openSaved();
    deviceOutput.askForRealtimeScheduling();
    attachAudioOutput();
    return error;
}

void Engine::attachAudioOutput()
{
    deviceManager.addAudioCallback (&connectOutput());
}

juce::AudioIODeviceCallback& Engine::connectOutput()
{
    outputStage.setOutputRecorder (&recorderFeed);
    deviceOutput.setHooks (&stageHooks);
    return deviceOutput;
}

void Engine::runCloseStep (CloseStep step)
{
    if (step == CloseStep::removeDeviceOutput)
        removeAudioOutput();
}

void Engine::removeAudioOutput()
{
    deviceOutput.setHooks (nullptr);
    outputStage.setOutputRecorder (nullptr);
    deviceManager.removeAudioCallback (&deviceOutput);
}

void Engine::stopPoolJobs (int timeoutMs)
{
    renderPool.removeAllJobs (true, timeoutMs);
    analysisPool.removeAllJobs (true, timeoutMs);
    networkPool.removeAllJobs (true, timeoutMs);
    diskPool.removeAllJobs (true, timeoutMs);
}
