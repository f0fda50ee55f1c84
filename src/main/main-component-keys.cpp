/*
 * Joins one KeyboardSynth to the window: its two panels go into module places, its sound goes
 * through the output stage and its edits go onto the clip list's undo history. Control runs both
 * ways through hooks. The synth calls out for status, the count-in, the metronome and bounces,
 * while MIDI routing, the tempo model and the history call in. A timer carries the MIDI wheels
 * across. The constructor sets the hooks before the output stage receives the synth, and the
 * destructor detaches the synth from the output stage, MIDI routing and history while it still
 * exists.
 */
#include "main/main-component-keys.h"

#include "app/audio-formats.h"
#include "app/folders.h"
#include "clips/clip-bounce.h"
#include "keys/keys-panel.h"
#include "keys/roll-panel.h"
#include "main/main-component-controls.h"
#include "main/module-table.h"

namespace
{
// Shows a panel the synth owns in a module's place; the synth outlives the place.
class SynthPlace : public juce::Component
{
public:
    explicit SynthPlace (juce::Component& panelToShow) : panel (panelToShow) { addAndMakeVisible (panel); }
    void resized() override { panel.setBounds (getLocalBounds()); }

private:
    juce::Component& panel;
};
} // namespace

MainComponent::KeysControls::KeysControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    registerAudioFormats (formats);
    synth.setChordMapper (&mapper);
    synth.setFormatManager (&formats);
    synth.setRollRecordsArp (owner.settings.getBool ("rollRecordsArp"));
    synth.setDataFolder (getDataFolder().getChildFile ("keyboard"));
    const auto& tempo = owner.getTempoModel();
    synth.setMeterAndGrid (tempo.getBeats(), tempo.getUnit(), tempo.getRollGrid(), false);

    wireSynth();
    // onChange is still unset here, since wireHistory comes later, so loading the saved roll
    // cannot push an undo step. onStatus is already set, so a message from the load reaches the
    // status line.
    synth.loadRollJson();
    wireMidi();
    wireHistory();

    // The targets stay with the tempo model after this object is gone. The weak token expires
    // together with alive, so a later tempo change skips the call instead of touching a destroyed
    // synth.
    std::weak_ptr<bool> token = alive;
    TempoModel::Targets targets;
    targets.keyboardSynthSetMeterAndGrid = [this, token] (int beats, int unit, int grid, bool record)
    {
        if (! token.expired())
            synth.setMeterAndGrid (beats, unit, grid, record);
    };
    owner.getTempoModel().addTargets (targets);

    owner.installModulePanel (Module::synth, std::make_unique<SynthPlace> (synth.getKeysPanel()));
    owner.installModulePanel (Module::piano, std::make_unique<SynthPlace> (synth.getRollPanel()));

    // Heard only once the synth is whole.
    owner.getOutputStage().setKeyboardSynth (&synth);
    startTimer (33);
}

MainComponent::KeysControls::~KeysControls()
{
    stopTimer();
    owner.getOutputStage().setKeyboardSynth (nullptr);
    auto& routing = owner.getMidiRouting();
    routing.synthNoteOn = nullptr;
    routing.synthNoteOff = nullptr;
    owner.getClipList().getHistory().keyboardSynth = {};
    synth.onChange = nullptr;
    synth.onStatus = nullptr;
    synth.recordStartHook = nullptr;
}

void MainComponent::KeysControls::meterOrGridChanged()
{
    const auto& tempo = owner.getTempoModel();
    synth.setMeterAndGrid (tempo.getBeats(), tempo.getUnit(), tempo.getRollGrid(), true);
}

void MainComponent::KeysControls::wireSynth()
{
    synth.onStatus = [this] (const juce::String& text) { owner.setStatus (text); };
    synth.recordStartHook = [this] (std::function<void()> start)
    {
        owner.getAudioControls().toggleCountIn (1, std::move (start));
    };
    synth.onRecordingChanged = [this] (bool recording)
    {
        auto& tempo = owner.getTempoModel();
        if (recording)
        {
            // Remembers whether this recording switched the click on. If the metronome was already
            // on, the flag stays false and the click keeps running after the recording stops.
            metronomeForRecording = ! tempo.isMetronomeOn();
            owner.setMetronomeOn (true);
        }
        else if (metronomeForRecording)
        {
            metronomeForRecording = false;
            owner.setMetronomeOn (false);
        }
    };
    synth.onBounceRoll = [this] (int kind)
    {
        // Kind 2 writes a MIDI file; every other value takes the audio bounce.
        if (kind == 2)
            bounceRollMidi();
        else
            bounceRollAudio();
    };
    synth.onGridChosen = [this] (int grid) { owner.setRollGrid (grid); };
    synth.onPencilChanged = [this] (bool on)
    {
        owner.setStatus (on ? "Pencil. Draw on the roll and the sequencer. Click the pen, or press B, to put the cursor back."
                            : "Pencil off.");
    };
}

void MainComponent::KeysControls::wireMidi()
{
    // Set before any MIDI input opens; they run on the MIDI input thread.
    auto& routing = owner.getMidiRouting();
    routing.synthNoteOn = [this] (int note, float velocity) { synth.noteOn (note, velocity); };
    routing.synthNoteOff = [this] (int note) { synth.noteOff (note); };
}

void MainComponent::KeysControls::wireHistory()
{
    auto& history = owner.getClipList().getHistory();
    history.keyboardSynth.takeSnapshot = [this] { return std::any (synth.takeSnapshot()); };
    history.keyboardSynth.restoreSnapshot = [this] (const std::any& state)
    {
        // The pointer form of any_cast gives null for an empty or differently typed state, so such
        // a state is ignored rather than throwing.
        if (const auto* snapshot = std::any_cast<KeyboardSynth::Snapshot> (&state))
            synth.restoreSnapshot (*snapshot);
    };
    // The synth hands over its state from before the edit, which is the state an undo has to bring
    // back.
    synth.onChange = [this] (const KeyboardSynth::Snapshot& before)
    {
        owner.getClipList().getHistory().pushInstrumentChange (UndoRecord::keyboardChange, std::any (before));
    };
}

void MainComponent::KeysControls::timerCallback()
{
    // The MIDI wheels reach the synth here; the panel's own wheels write the synth directly.
    auto& routing = owner.getMidiRouting();
    // A wheel is passed on only when its MIDI value has moved. If MIDI bend rests at 0.0 while the
    // panel's wheel writes 0.5, the 0.5 stays; storing on each tick would overwrite it.
    const float bend = routing.synthPitchBend.load(), wheel = routing.synthModWheel.load();
    if (bend != lastBend)
        synth.pitchBend.store (lastBend = bend);
    if (wheel != lastWheel)
        synth.modWheel.store (lastWheel = wheel);
}

void MainComponent::KeysControls::bounceRollAudio()
{
    juce::AudioBuffer<float> buffer;
    // The render and the clip below must be given the same rate, or the clip would play at the
    // wrong speed and pitch.
    if (synth.bounceRoll (buffer, 48000.0, owner.getTempoModel().getTempo()))
    {
        owner.bounceToClipList ("Piano Roll", std::move (buffer), 48000.0, true);
        return;
    }
    // A failed bounce alone does not prove the roll empty, so the synth is asked before the
    // message says so.
    if (! synth.hasRollNotes())
        owner.setStatus ("The piano roll is empty.");
}

void MainComponent::KeysControls::bounceRollMidi()
{
    auto folder = owner.getSaveFolder();
    if (! folder.isDirectory())
        folder = getClipsFolder();
    // createDirectory also succeeds for a folder that already exists, so a valid save folder
    // passes straight through and a missing clips folder is made here.
    if (! folder.createDirectory())
    {
        owner.setStatus ("Could not create " + folder.getFullPathName());
        return;
    }
    const auto file = nextFreeFile (folder, "Piano Roll", ".mid");
    juce::String error;
    if (synth.exportRollMidi (file, owner.getTempoModel().getTempo(), error))
        owner.setStatus ("Bounced MIDI to " + file.getFullPathName() + ".");
    else
        owner.setStatus (error.isNotEmpty() ? error : juce::String ("Could not write the piano roll."));
}
