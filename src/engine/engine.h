#pragma once

#include "app/life-steps.h"
#include "arrange/arrange-engine.h"
#include "arrange/looper-engine.h"
#include "audio/audio-device-setup.h"
#include "audio/device-callback-output-stage.h"
#include "audio/device-callback.h"
#include "audio/input-stream.h"
#include "audio/midi-routing.h"
#include "audio/output-stage.h"
#include "audio/recorder.h"
#include "clips/clip-list.h"
#include "drums/drum-rack.h"
#include "engine/clip-analysis-jobs.h"
#include "engine/clip-crop-jobs.h"
#include "engine/clip-export-queue.h"
#include "engine/clip-list-load.h"
#include "engine/clip-preview-player.h"
#include "engine/tempo-model.h"
#include "engine/transport.h"
#include "keys/keyboard-synth.h"
#include "sampler/sample-piano.h"

#include <juce_audio_devices/juce_audio_devices.h>

// What holds and plays the program's sound, apart from any window: the audio device with its one
// callback, the output stage behind it, the instruments it plays, the input tap, the MIDI routing,
// the clip list and the worker pools. Built before the main window and taken apart after it; a test drives it alone.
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

    // Hands the callback over, then opens the saved device (else the default): the device's first
    // block renders it, and a device opened later plays at once. Returns the device manager's error text.
    juce::String openAudioOutput();
    // The callback, with the output stage behind it, handed to whichever device is open (or none
    // yet) as the one it renders, past the device manager and its lock; openAudioOutput does this
    // after opening the saved device.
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
    juce::String audioOutputNotice() const override { return deviceSetup.getStartNotice(); }
    void runCloseStep (CloseStep step) override;

    // Takes out the jobs not started and waits up to timeoutMs for each pool's running ones,
    // asking them to stop. Called before what the jobs touch goes.
    void stopPoolJobs (int timeoutMs);

    ProgramDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    AudioDeviceSetup& getDeviceSetup() noexcept { return deviceSetup; }
    OutputStage& getOutputStage() noexcept { return outputStage; }
    // The arrangement: its model, and its player, which the output stage plays.
    ArrangementEngine& getArrangement() noexcept { return arrangement; }
    // The instruments, played by the output stage from the start; their panels work them through these.
    LooperEngine& getLooper() noexcept { return looper; }
    DrumRack& getDrumRack() noexcept { return drumRack; }
    KeyboardSynth& getKeyboardSynth() noexcept { return keyboardSynth; }
    // The chord mapper the synth's keys go through.
    ChordMapper& getKeysChordMapper() noexcept { return keysChordMapper; }
    // The Sampler, which the synth's piano roll also plays, and the chord mapper its keys go through.
    SamplePiano& getSamplePiano() noexcept { return samplePiano; }
    ChordMapper& getSamplerChordMapper() noexcept { return samplerChordMapper; }
    InputTap& getInputTap() noexcept { return inputTap; }
    // The input recorded from the sound server beside the output device, when it is served there.
    InputStream& getInputStream() noexcept { return inputStream; }
    DeviceOutput& getDeviceOutput() noexcept { return deviceOutput; }
    OutputStageInputHooks& getStageHooks() noexcept { return stageHooks; }
    RecorderOutputFeed& getRecorderFeed() noexcept { return recorderFeed; }
    // Read by the MIDI router on the MIDI input thread; its notes play the rack, the synth and
    // the Sampler above, and a learned pad note reaches the rack.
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
    // The clips' tempo and key readings on the analysis pool.
    ClipAnalysisJobs& getAnalysisJobs() noexcept { return analysisJobs; }
    // The clips' exports on the disk pool.
    ClipExportQueue& getExportQueue() noexcept { return exportQueue; }
    // The start's read of the clip list on the disk pool.
    ClipListLoad& getListLoad() noexcept { return listLoad; }
    // The clips' crops and bounces, rendered on the disk pool.
    ClipCropJobs& getCropJobs() noexcept { return cropJobs; }

    // The one tempo and meter, stored in session.json; the output stage and its metronome
    // follow it. A window adds the targets it owns and drops them before it goes.
    TempoModel& getTempoModel() noexcept { return tempoModel; }

    // Play, stop and the count-in of everything above, in one place.
    Transport& getTransport() noexcept { return transport; }

private:
    // The pools go last: the destructor has already stopped their jobs.
    juce::ThreadPool diskPool{1};
    juce::ThreadPool networkPool{3};
    juce::ThreadPool analysisPool{1};
    juce::ThreadPool renderPool{1};

    MidiRouting midiRouting;
    ClipList clipList;
    ClipAnalysisJobs analysisJobs{clipList, analysisPool};
    ClipExportQueue exportQueue{clipList, diskPool};
    ClipListLoad listLoad{clipList, diskPool};
    ClipCropJobs cropJobs{clipList, diskPool};

    // The device callback renders the output stage; the stage plays the arrangement, which
    // outlives it.
    ProgramDeviceManager deviceManager;
    ArrangementEngine arrangement{[this] (const juce::String& id) { return clipList.find (id); }};
    OutputStage outputStage;
    LooperEngine looper;
    DrumRack drumRack;
    ChordMapper keysChordMapper;
    KeyboardSynth keyboardSynth;
    ChordMapper samplerChordMapper;
    SamplePiano samplePiano;
    ClipPreviewPlayer previewPlayer{outputStage, renderPool};
    InputTap inputTap;
    DeviceOutput deviceOutput{outputStage, inputTap};
    OutputStageInputHooks stageHooks{outputStage};
    RecorderOutputFeed recorderFeed{inputTap};
    AudioDeviceSetup deviceSetup;
    InputStream inputStream{inputTap, makeSoundServerCapture ([this] (const juce::String& input)
                                                              { return deviceSetup.inputReachesSoundServer (input); },
                                                              [this] (const juce::String& input)
                                                              { return deviceSetup.soundServerSourceFor (input); })};

    SessionSettings tempoSettings;
    TempoModel tempoModel{tempoSettings, outputStageTempoTargets()};
    Transport transport{previewPlayer,
                        arrangement,
                        looper,
                        outputStage.getLooperBeat(),
                        drumRack,
                        keyboardSynth,
                        outputStage.getMetronome()};

    TempoModel::Targets outputStageTempoTargets();
    void connectMidi();
    void disconnectMidi();

    JUCE_DECLARE_NON_COPYABLE (Engine)
};
