#include "engine/engine.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "platform/heap-settings.h"

Engine::Engine (juce::File deviceXml) : deviceSetup (deviceManager, std::move (deviceXml))
{
    // The engine's pools free what the window made, and the other way round.
    platform::keepHeapFreesSettled();
    // Settings are written on the disk pool from now on, never on the thread that changes them.
    setSessionWritePool (&diskPool);
    deviceSetup.setDiskPool (&diskPool);
    outputStage.setArrangement (&arrangement.getPlayer());
    arrangement.setSavePool (&diskPool);
    outputStage.setLooper (&looper.getPlayer());
    outputStage.setDrumRack (&drumRack.getPlayer());
    drumRack.setPools (&diskPool, &analysisPool);
    outputStage.setKeyboardSynth (&keyboardSynth.getPlayer());
    keyboardSynth.setChordMapper (&keysChordMapper);
    keyboardSynth.setDiskPool (&diskPool);
    outputStage.setSampler (&samplePiano.getPlayer());
    samplePiano.setChordMapper (&samplerChordMapper);
    samplePiano.setPools (&diskPool, &analysisPool);
    keyboardSynth.setSamplePiano (&samplePiano);
    connectMidi();
}

// MIDI input plays the instruments' players whether or not any window shows them; they follow
// the MIDI wheels block by block.
void Engine::connectMidi()
{
    midiRouting.drumPads = &drumRack.getPlayer();
    midiRouting.synthKeys = &keyboardSynth.getPlayer();
    midiRouting.samplerKeys = &samplePiano.getPlayer();
    keyboardSynth.getPlayer().followMidiWheels (&midiRouting.synthPitchBend, &midiRouting.synthModWheel);
    samplePiano.getPlayer().followMidiWheels (&midiRouting.samplerPitchBend, &midiRouting.samplerModWheel);
    midiRouting.padNoteLearned = [this] (int pad, int note) { drumRack.setPadMidiNote (pad, note); };
}

void Engine::disconnectMidi()
{
    midiRouting.padNoteLearned = nullptr;
    midiRouting.drumPads = nullptr;
    midiRouting.synthKeys = nullptr;
    midiRouting.samplerKeys = nullptr;
    keyboardSynth.getPlayer().followMidiWheels (nullptr, nullptr);
    samplePiano.getPlayer().followMidiWheels (nullptr, nullptr);
}

TempoModel::Targets Engine::outputStageTempoTargets()
{
    TempoModel::Targets targets;
    targets.outputLevelSetTempo = [this] (double tempo) { outputStage.setTempo (tempo); };
    targets.metronomeSetTimeSignature = [this] (int beats, int unit)
    { outputStage.getMetronome().setTimeSignature (beats, unit); };
    return targets;
}

Engine::Engine() : Engine (getLibraryFolder().getChildFile ("audio-device.xml")) {}

Engine::~Engine()
{
    // Every setting changed until now reaches the file before the pool goes.
    arrangement.setSavePool (nullptr);
    setSessionWritePool (nullptr);
    flushSessionWrites();
    removeAudioOutput();
    disconnectMidi();
    inputStream.close();
    deviceManager.closeAudioDevice();
    outputStage.setArrangement (nullptr);
    outputStage.setLooper (nullptr);
    outputStage.setDrumRack (nullptr);
    outputStage.setKeyboardSynth (nullptr);
    outputStage.setSampler (nullptr);
    keyboardSynth.setSamplePiano (nullptr);
    stopPoolJobs (5000);
}

juce::String Engine::openAudioOutput()
{
    // Handed over first, so that the device's very first block renders it.
    deviceOutput.askForRealtimeScheduling();
    attachAudioOutput();
    return deviceSetup.openSaved();
}

void Engine::attachAudioOutput()
{
    deviceManager.setRenderCallback (&connectOutput());
}

juce::AudioIODeviceCallback& Engine::connectOutput()
{
    outputStage.setOutputRecorder (&recorderFeed);
    deviceOutput.setHooks (&stageHooks);
    deviceOutput.setInputStream (&inputStream);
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
    deviceOutput.setInputStream (nullptr);
    outputStage.setOutputRecorder (nullptr);
    if (deviceManager.getRenderCallback() == &deviceOutput)
        deviceManager.setRenderCallback (nullptr);
}

void Engine::stopPoolJobs (int timeoutMs)
{
    renderPool.removeAllJobs (true, timeoutMs);
    analysisPool.removeAllJobs (true, timeoutMs);
    networkPool.removeAllJobs (true, timeoutMs);
    diskPool.removeAllJobs (true, timeoutMs);
    // An arrangement or settings write the pool dropped is made here.
    arrangement.flushSave();
    flushSessionWrites();
    deviceSetup.flushWrites();
}
