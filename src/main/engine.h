#pragma once

#include "arrange/arrange-engine.h"
#include "audio/audio-device-setup.h"
#include "audio/device-callback-output-stage.h"
#include "audio/device-callback.h"
#include "audio/midi-routing.h"
#include "audio/output-stage.h"
#include "audio/recorder.h"
#include "clips/clip-list.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

// What holds and plays the program's sound, apart from any window: the audio device with its one
// callback, the output stage behind it, the input tap, the MIDI routing, the clip list and the
// worker pools. Built before the main window and taken apart after it; a test drives it alone.
// Message thread, except where a member says otherwise.
class Engine
{
public:
    // The device setup is read from and saved to deviceXml.
    explicit Engine (juce::File deviceXml);
    // The device setup in the library folder ("audio-device.xml").
    Engine();
    // Detaches the device callback, then stops the pools' work, before any member goes.
    ~Engine();

    // Opens the saved device (else the default) and registers the callback even without a
    // device, so a device opened later plays at once. Returns the device manager's error text.
    juce::String openAudioOutput();
    // The callback, with the output stage behind it, on the device manager, whichever device is
    // open (or none yet); openAudioOutput does this after opening the saved device.
    void attachAudioOutput();
    // The hooks are detached before the callback goes, so the audio thread never sees a stage
    // that is being torn down. Safe to call when nothing is open.
    void removeAudioOutput();
    bool hasCurrentAudioDevice() const { return deviceManager.getCurrentAudioDevice() != nullptr; }

    // Takes out the jobs not started and waits up to timeoutMs for each pool's running ones,
    // asking them to stop. Called before what the jobs touch goes.
    void stopPoolJobs (int timeoutMs);

    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    AudioDeviceSetup& getDeviceSetup() noexcept { return deviceSetup; }
    OutputStage& getOutputStage() noexcept { return outputStage; }
    // The arrangement's audio side, played by the output stage.
    ArrangementEngine& getArrangement() noexcept { return arrangement; }
    InputTap& getInputTap() noexcept { return inputTap; }
    juce::AudioSourcePlayer& getSourcePlayer() noexcept { return sourcePlayer; }
    DeviceOutput& getDeviceOutput() noexcept { return deviceOutput; }
    OutputStageInputHooks& getStageHooks() noexcept { return stageHooks; }
    RecorderOutputFeed& getRecorderFeed() noexcept { return recorderFeed; }
    // Read by the MIDI router on the MIDI input thread.
    MidiRouting& getMidiRouting() noexcept { return midiRouting; }
    ClipList& getClipList() noexcept { return clipList; }
    const ClipList& getClipList() const noexcept { return clipList; }

    // Disk (clip saves, exports, work files), network and analysis work.
    juce::ThreadPool& getDiskPool() noexcept { return diskPool; }
    juce::ThreadPool& getNetworkPool() noexcept { return networkPool; }
    juce::ThreadPool& getAnalysisPool() noexcept { return analysisPool; }

private:
    // The pools go last: the destructor has already stopped their jobs.
    juce::ThreadPool diskPool{1};
    juce::ThreadPool networkPool{3};
    juce::ThreadPool analysisPool{1};

    MidiRouting midiRouting;
    ClipList clipList;

    // The device callback pulls the output stage through the source player; the stage plays
    // the arrangement, which outlives it.
    juce::AudioDeviceManager deviceManager;
    ArrangementEngine arrangement;
    OutputStage outputStage;
    InputTap inputTap;
    juce::AudioSourcePlayer sourcePlayer;
    DeviceOutput deviceOutput{sourcePlayer, inputTap};
    OutputStageInputHooks stageHooks{outputStage};
    RecorderOutputFeed recorderFeed{inputTap};
    AudioDeviceSetup deviceSetup;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};
