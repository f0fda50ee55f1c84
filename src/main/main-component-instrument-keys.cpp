// The window keys reach the drum sequencer and the piano roll; the drum take asks for the
// count-in; every note that reaches the keyboard instruments is offered to the scale Learn.

#include "main/main-component-controls.h"

#include "keys/keyboard-synth.h"
#include "sampler/sample-piano.h"
#include "window/drums/drum-panels.h"
#include "window/keys/roll-panel.h"

void MainComponent::linkInstrumentKeys()
{
    auto& keys = workFileControls->keys;
    auto& rack = drumControls->getRack();
    auto& seq = drumControls->getViews().getSeqPanel();
    auto& synth = keysControls->getSynth();
    auto& roll = keysControls->getViews().getRollPanel();

    keys.seqOpen = [this] { return isModuleOpen (Module::seq); };
    keys.rollOpen = [this] { return isModuleOpen (Module::piano); };
    keys.seqHasSelection = [&seq] { return seq.hasSelection(); };
    keys.rollHasSelection = [&roll] { return roll.hasSelectedNotes(); };
    keys.stepsCopied = [&rack] { return rack.hasCopiedSteps(); };
    keys.notesCopied = [&synth] { return synth.hasCopiedNotes(); };
    keys.copySteps = [&seq] { return seq.copySteps(); };
    keys.cutSteps = [&seq] { return seq.cutSteps(); };
    keys.pasteSteps = [&seq] { return seq.pasteSteps(); };
    keys.duplicateSteps = [&seq] { return seq.duplicateSteps(); };
    keys.copyNotes = [&roll] { return roll.copySelectedNotes(); };
    keys.cutNotes = [&roll] { return roll.cutSelectedNotes(); };
    keys.pasteNotes = [&roll] { return roll.pasteNotes(); };
    keys.duplicateNotes = [&roll] { return roll.duplicateSelectedNotes(); };

    // One pencil for the roll and the sequencer: B lights or darkens both.
    keys.pencilOn = [&seq, &roll] { return seq.isPencilOn() || roll.isPencilOn(); };
    keys.setPencil = [&seq, &roll] (bool on)
    {
        seq.setPencil (on);
        roll.setPencil (on);
    };
    keys.sequencerPlaying = [&rack] { return rack.isPlaying(); };
    keys.setSequencerPlaying = [this] (bool on) { engine.getTransport().setRackPlaying (on); };
    keys.recordingRuns = [this]
    { return audioControls->isRecording() || (arrangeControls != nullptr && arrangeControls->isArmedRecording()); };

    rack.onRecordStart = [this] (std::function<void()> start) { audioControls->toggleCountIn (2, std::move (start)); };

    // Learn hears the keys the synth and the Sampler played, on the message thread (those of
    // the MIDI input once it wakes; the roll records them from the audio thread itself).
    auto* notes = noteControls.get();
    synth.onKeyPressed = [notes] (int note) { notes->learnScaleNote (note); };
    auto& piano = samplerControls->getPiano();
    piano.onNoteEvent = [notes] (int note, float, bool on)
    {
        if (on)
            notes->learnScaleNote (note);
    };
}

void MainComponent::unlinkInstrumentKeys()
{
    if (workFileControls != nullptr)
    {
        auto& keys = workFileControls->keys;
        keys.seqOpen = keys.rollOpen = keys.seqHasSelection = keys.rollHasSelection = keys.stepsCopied =
            keys.notesCopied = keys.copySteps = keys.cutSteps = keys.pasteSteps = keys.duplicateSteps = keys.copyNotes =
                keys.cutNotes = keys.pasteNotes = keys.duplicateNotes = keys.pencilOn = keys.sequencerPlaying =
                    keys.recordingRuns = nullptr;
        keys.setPencil = keys.setSequencerPlaying = nullptr;
    }
    if (drumControls != nullptr)
        drumControls->getRack().onRecordStart = nullptr;
    if (keysControls != nullptr)
        keysControls->getSynth().onKeyPressed = nullptr;
    if (samplerControls != nullptr)
        samplerControls->getPiano().onNoteEvent = nullptr;
}
