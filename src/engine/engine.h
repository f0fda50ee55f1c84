#pragma once

#include "app/life-steps.h"
#include "arrange/arrange-engine.h"
#include "audio/audio-device-setup.h"
#include "audio/device-callback-output-stage.h"
#include "audio/device-callback.h"
#include "audio/midi-routing.h"
#include "audio/output-stage.h"
#include "audio/recorder.h"
#include "clips/clip-list.h"
#include "engine/clip-preview-player.h"

#include <juce_audio_devices/juce_audio_devices.h>

// What holds and plays the program's sound, apart from any window: the audio device with its one
// callback, the output stage behind it, the input tap, the MIDI routing, the clip list and the
// worker pools. Built before the main window and taken apart after it; a test drives it alone.
// Message thread, except where a member says otherwise.
class Engine : public AudioOutputPart, public LifePart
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
    // The same wiring without the device manager: the callback is handed back for a device of
    // the caller's own (a test's offline device). Undone by removeAudioOutput.
    juce::AudioIODeviceCallback& connectOutput();
    // The hooks are detached before the callback goes, so the audio thread never sees a stage
    // that is being torn down. Safe to call when nothing is open.
    void removeAudioOutput();
    bool hasCurrentAudioDevice() const override { return deviceManager.getCurrentAudioDevice() != nullptr; }

    // As the window's audio output: the saved device (this engine's own file), and the
    // callback removed as the close's last step.
    juce::String openAudioOutput (const juce::File&) override { return openAudioOutput(); }
    void runCloseStep (CloseStep step) override;

    // Takes out the jobs not started and waits up to timeoutMs for each pool's running ones,
    // asking them to stop. Called before what the jobs touch goes.
    void stopPoolJobs (int timeoutMs);

    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    AudioDeviceSetup& getDeviceSetup() noexcept { return deviceSetup; }
    OutputStage& getOutputStage() noexcept { return outputStage; }
    // The arrangement's audio side, played by the output stage.
    ArrangementEngine& getArrangement() noexcept { return arrangement; }
    InputTap& getInputTap() noexcept { return inputTap; }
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
    // Preview renders, one at a time and never behind an export.
    juce::ThreadPool& getRenderPool() noexcept { return renderPool; }

    // The one clip preview, played by the output stage.
    ClipPreviewPlayer& getPreviewPlayer() noexcept { return previewPlayer; }

private:
    // The pools go last: the destructor has already stopped their jobs.
    juce::ThreadPool diskPool{1};
    juce::ThreadPool networkPool{3};
    juce::ThreadPool analysisPool{1};
    juce::ThreadPool renderPool{1};

    MidiRouting midiRouting;
    ClipList clipList;

    // The device callback renders the output stage; the stage plays the arrangement, which
    // outlives it.
    juce::AudioDeviceManager deviceManager;
    ArrangementEngine arrangement;
    OutputStage outputStage;
    ClipPreviewPlayer previewPlayer{outputStage, renderPool};
    InputTap inputTap;
    DeviceOutput deviceOutput{outputStage, inputTap};
    OutputStageInputHooks stageHooks{outputStage};
    RecorderOutputFeed recorderFeed{inputTap};
    AudioDeviceSetup deviceSetup;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};
