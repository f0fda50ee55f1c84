// What the concerns built apart hand each other: the MIDI tools' settings to the keyboard
// synth's chord mapper, grabbed notes to the piano roll, and the Auto-Tune and arpeggio panels
// into the tuner and MIDI tools places that host them.

#include "main/main-component-controls.h"

#include "devices/mic-input.h"
#include "keys/chord-mapper.h"
#include "keys/keyboard-synth.h"
#include "window/devices/arp-panel.h"
#include "window/devices/auto-tune-panel.h"
#include "window/master/tuner-panel.h"
#include "window/notes/midi-tools-panel.h"

void MainComponent::linkConcerns()
{
    // The menu bar's items whose commands live in other concerns.
    auto& menus = *menuControls;
    auto& arrange = *arrangeControls;
    menus.openAiControl = [this] { mcpControls->openAiControlWindow(); };
    menus.isAiControlRunning = [this] { return mcpControls->isAiControlRunning(); };
    menus.arrangementHasAudio = [&arrange] (int track) { return arrange.arrangementHasAudio (track); };
    menus.handleExportCommand = [&arrange] (int id) { return arrange.handleExportCommand (id); };
    menus.toggleArrangeView = [&arrange] { arrange.toggleView(); };
    menus.isArrangeViewShown = [&arrange] { return arrange.isViewShown(); };
    menus.armedRecordingRuns = [&arrange] { return arrange.isArmedRecording(); };
    audioControls->padTransport = [this] (int command) { return stripControls->handlePadTransport (command); };
    clipControls->links.showClipAgain = [this]
    {
        stripControls->showClipAgain();
        drumControls->editClipAgain();
    };

    // The mixer's row of arrangement track faders, shown while "mixerTracks" is on.
    auto& mixer = masterControls->getMixerPanel();
    mixer.onTrackLevel = [&arrange] (int track, double gain, bool commit)
    { arrange.setTrackVolume (track, (float)gain, commit); };
    mixer.readTrackLevel = [&arrange] (int track)
    { return (double)arrange.getModel().trackVolumes[(size_t)juce::jlimit (0, 7, track)]; };
    mixer.readTrackPeak = [&arrange] (int track)
    { return arrange.getEngine().getTrackPeak (juce::jlimit (0, 7, track)); };
    facts.mixerShowsTracks = settings.getBool ("mixerTracks");
    mixer.setTracksShown (facts.mixerShowsTracks);
    mixer.syncFromEngine();

    auto& notes = *noteControls;
    auto& keys = *keysControls;

    notes.onInstrumentSettings = [this] (const MidiFxSettings& settings)
    {
        publishMidiFxSettings (keysControls->getChordMapper(), settings);
        publishMidiFxSettings (samplerControls->getChordMapper(), settings);
    };
    publishMidiFxSettings (keys.getChordMapper(), notes.getMidiFxSettings());

    // The roll plays the Sampler (the engine links them); the Sampler's played notes reach the
    // roll's recording, and its arpeggio comes from the Sampler bus's arp settings.
    auto& piano = samplerControls->getPiano();
    publishMidiFxSettings (samplerControls->getChordMapper(), notes.getMidiFxSettings());
    piano.setRollRecorder (&keys.getSynth().getPlayer());
    deviceControls->setSamplerArpeggiator =
        [this] (bool on, int pattern, int rate, int octaves, float gate, bool keys, bool roll)
    { samplerControls->getPiano().setArpeggiator (on, pattern, rate, octaves, gate, keys, roll); };
    deviceControls->publishArpSettings (false);

    notes.sendNotesToRoll = [this] (const std::vector<NoteGrab::Note>& found, double tempo)
    {
        std::vector<KeyboardSynth::GrabbedNote> grabbed;
        grabbed.reserve (found.size());
        for (const auto& n : found)
            grabbed.push_back ({n.startSeconds, n.lengthSeconds, n.pitch, n.velocity});
        auto& synth = keysControls->getSynth();
        if (synth.importGrabbedNotes (grabbed, tempo))
            setDeviceShown (Module::piano, true);
    };
    notes.setRollRecordsArp = [this] (bool on) { keysControls->getSynth().setRollRecordsArp (on); };

    // The arpeggio tool's settings for the synth's bus drive the synth's own arpeggiator, from now
    // on and once at start-up with what the tool holds.
    deviceControls->setSynthArpeggiator = [this] (bool on, int pattern, int rate, int octaves, float gate)
    { keysControls->getSynth().setArpeggiator (on, pattern, rate, octaves, gate); };
    {
        const auto arp = deviceControls->getBusRacks().synthArp();
        keys.getSynth().setArpeggiator (arp.on, arp.values.pattern, arp.values.rate, arp.values.octaves,
                                        arp.values.gate);
    }

    notes.hearNote = [this] (int pitch, bool on)
    {
        auto& synth = keysControls->getSynth();
        if (on)
            synth.noteOn (pitch, 0.8f);
        else
            synth.noteOff (pitch);
    };

    // Auto-Tune follows the MIDI tools' key and scale when asked to, and listens through the one
    // shared microphone input.
    auto& devices = *deviceControls;
    devices.readMidiScale = [this] (ScaleRule& rule)
    {
        const auto& s = noteControls->getMidiFxSettings();
        rule.key = juce::jlimit (0, 11, (int)s.key);
        rule.mask = s.scaleMask();
        rule.outOfScale = juce::jlimit (0, 3, (int)s.outOfScale);
        return true;
    };
    devices.scaleMask = [] (int scale) { return (int)getScaleInfo (scale).mask; };
    notes.midiScaleChanged = [this]
    { deviceControls->applyAutoTuneSettings (deviceControls->getAutoTuneSettings(), false); };
    devices.openMicInput = [this]
    {
        deviceEditControls->openMicInput (false);
        return deviceEditControls->isMicInputOpen();
    };
    devices.closeMicIfUnused = [this] { deviceEditControls->closeMicIfUnused(); };
    devices.isMicInputOpen = [this] { return deviceEditControls->isMicInputOpen(); };
    deviceEditControls->addMicListeners = [this] (MicListeners& listeners)
    {
        listeners.autoTuneOn = deviceControls->getAutoTuneSettings().on;
        listeners.analyzerListens = masterControls->analyzerListensToMic();
        listeners.tunerShown = masterControls->isTunerShown();
    };
    // The tuner and the spectrum listen through the same shared input.
    masterControls->onMicListeningChanged = [this] (bool listens)
    {
        if (listens)
            deviceEditControls->openMicInput (true);
        else
            deviceEditControls->closeMicIfUnused();
    };

    // The tuner hosts Auto-Tune behind its tab; the MIDI tools host the arpeggio pattern.
    masterControls->getTunerPanel().showAutoTune (&deviceControls->getAutoTunePanel(), false);
    notes.getToolsPanel().setArpPanel (&deviceControls->getArpPanel());
    linkInstrumentKeys();
}

void MainComponent::unlinkConcerns()
{
    unwireClipJobs();
    unlinkInstrumentKeys();
    if (menuControls != nullptr)
    {
        menuControls->openAiControl = nullptr;
        menuControls->isAiControlRunning = nullptr;
        menuControls->arrangementHasAudio = nullptr;
        menuControls->handleExportCommand = nullptr;
        menuControls->toggleArrangeView = nullptr;
        menuControls->isArrangeViewShown = nullptr;
        menuControls->armedRecordingRuns = nullptr;
        menuControls->openAudioSettings = nullptr;
    }
    if (audioControls != nullptr)
        audioControls->padTransport = nullptr;
    if (clipControls != nullptr)
        clipControls->links.showClipAgain = nullptr;
    if (masterControls != nullptr)
    {
        auto& mixer = masterControls->getMixerPanel();
        mixer.onTrackLevel = nullptr;
        mixer.readTrackLevel = nullptr;
        mixer.readTrackPeak = nullptr;
    }
    if (samplerControls != nullptr)
    {
        samplerControls->getPiano().setRollRecorder (nullptr);
        if (deviceControls != nullptr)
            deviceControls->setSamplerArpeggiator = nullptr;
        samplerControls->getPiano().onNoteEvent = nullptr;
    }
    if (noteControls == nullptr)
        return;
    noteControls->onInstrumentSettings = nullptr;
    noteControls->midiScaleChanged = nullptr;
    if (deviceEditControls != nullptr)
        deviceEditControls->addMicListeners = nullptr;
    if (masterControls != nullptr)
        masterControls->onMicListeningChanged = nullptr;
    if (deviceControls != nullptr)
    {
        deviceControls->readMidiScale = nullptr;
        deviceControls->scaleMask = nullptr;
        deviceControls->openMicInput = nullptr;
        deviceControls->closeMicIfUnused = nullptr;
        deviceControls->isMicInputOpen = nullptr;
    }
    noteControls->sendNotesToRoll = nullptr;
    noteControls->hearNote = nullptr;
    noteControls->setRollRecordsArp = nullptr;
    if (deviceControls != nullptr)
        deviceControls->setSynthArpeggiator = nullptr;
    noteControls->getToolsPanel().setArpPanel (nullptr);
    if (masterControls != nullptr)
        masterControls->getTunerPanel().showAutoTune (nullptr, false);
}
