/*
 * Wires the audio device to the output stage and takes that chain apart again. The source and
 * hooks are in place before the callback is registered.
 */
#include "main/engine.h"

#include "app/folders.h"

Engine::Engine (juce::File deviceXml) : deviceSetup (deviceManager, std::move (deviceXml))
{
    outputStage.setArrangement (&arrangement);
}

Engine::Engine() : Engine (getLibraryFolder().getChildFile ("audio-device.xml")) {}

Engine::~Engine()
{
    // The device is silenced before the arrangement is detached from the stage.
    removeAudioOutput();
    deviceManager.closeAudioDevice();
    outputStage.setArrangement (nullptr);
    // The limit applies to each pool in turn, so this can wait up to 15 seconds.
    stopPoolJobs (5000);
}

juce::String Engine::openAudioOutput()
{
    const auto error = deviceSetup.openSaved();
    // Attached even when error holds text.
    attachAudioOutput();
    return error;
}

void Engine::attachAudioOutput()
{
    sourcePlayer.setSource (&outputStage);
    outputStage.setOutputRecorder (&recorderFeed);
    deviceOutput.setHooks (&stageHooks);
    deviceManager.addAudioCallback (&deviceOutput);
}

void Engine::removeAudioOutput()
{
    deviceOutput.setHooks (nullptr);
    outputStage.setOutputRecorder (nullptr);
    deviceManager.removeAudioCallback (&deviceOutput);
    sourcePlayer.setSource (nullptr);
}

void Engine::stopPoolJobs (int timeoutMs)
{
    analysisPool.removeAllJobs (true, timeoutMs);
    networkPool.removeAllJobs (true, timeoutMs);
    diskPool.removeAllJobs (true, timeoutMs);
}
