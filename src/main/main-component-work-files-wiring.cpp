/*
 * Fills the key table's actions with lambdas that reach the clip list, the preview and the work
 * file methods, and passes the window's key events into that table. wireKeys has to run before the
 * actions can do anything. The lambdas look up the owner's parts when a key is pressed, so they
 * act on the current state.
 */
#include "main/main-component-work-files.h"

#include "commands/key-press-chords.h"

#include "engine/preview-controls.h"
#include "main/main-component-clips.h"

// The window keys reach the parts that exist so far; the rest stay empty until their
// subsystems fill them (an empty action lets the key go on).
void MainComponent::WorkFileControls::wireKeys()
{
    keys.setStatus = [this] (const juce::String& text) { owner.setStatus (text); };
    keys.saveWork = [this] { saveWork(); };
    keys.saveWorkAs = [this] { saveWorkAs(); };
    keys.openWork = [this] { chooseWorkToOpen(); };
    keys.textFieldFocused = []
    { return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr; };

    // Serves both directions. The status is shown even when no step was applied.
    auto historyStep = [this] (bool undoing)
    {
        const auto step = undoing ? owner.clipList.undoStep() : owner.clipList.redoStep();
        if (step.applied && step.kind == UndoRecord::clipEdit)
        {
            auto& preview = owner.getPreviewControls();
            // Asked before the list and the row change, so nothing that reacts to those changes
            // can alter the answer.
            const bool replay = preview.isPreviewPlaying() && preview.getPreviewClipId() == step.clipId;
            owner.clipList.changed (true);
            if (owner.clipList.getCurrentRow() != step.clipIndex)
                owner.clipList.setCurrentRow (step.clipIndex);
            // A clip that was playing starts again from 0.0 with the edited sound; one that is
            // only loaded is published again without starting. If the preview holds another clip,
            // it is left alone.
            if (replay)
                preview.startPreview (step.clipId, 0.0);
            else if (preview.getPreviewClipId() == step.clipId)
                preview.republishPreviewClip();
        }
        else if (step.applied && step.kind == UndoRecord::clipRemoval)
            owner.getClipControls().applyRemovalStep (step);
        owner.setStatus (step.status);
    };
    // Both actions hold a copy of the helper, since the local one is gone once wireKeys returns.
    keys.undoLastChange = [historyStep] { historyStep (true); };
    keys.redoLastChange = [historyStep] { historyStep (false); };

    keys.renameSelectedClip = [this] { owner.getClipControls().renameSelectedClip(); };
    keys.duplicateSelectedClips = [this]
    {
        auto& clipControls = owner.getClipControls();
        clipControls.duplicateClips (clipControls.selectedClipIds());
    };
    keys.currentRow = [this] { return owner.getClipControls().selectedClipIndex(); };
    keys.rowIsPlayingUnpaused = [this]
    {
        auto* clip = owner.clipList.getCurrent();
        auto& preview = owner.getPreviewControls();
        return clip != nullptr && preview.isPreviewPlaying() && preview.getPreviewClipId() == clip->id;
    };
    keys.togglePause = [this] { owner.getPreviewControls().pausePreview(); };
    keys.playRow = [this]
    {
        const int row = owner.getClipControls().selectedClipIndex();
        if (const auto* clip = owner.clipList.at (row))
            owner.getPreviewControls().startPreview (clip->id, 0.0);
    };
    keys.tapLit = [this] { return owner.tapMode; };
    keys.tapTempo = [this] { owner.tapTempo(); };
    // The chord is looked up at each call, so a changed binding counts at once. The action must be
    // a valid index into the chords.
    keys.isHeld = [this] (int action) { return chordKeyIsDown (keys.chords[(size_t)action]); };
}

void MainComponent::WorkFileControls::undoLastChange()
{
    // Calling an empty std::function throws, so a call before the wiring has to do nothing.
    if (keys.undoLastChange)
        keys.undoLastChange();
}

void MainComponent::WorkFileControls::redoLastChange()
{
    if (keys.redoLastChange)
        keys.redoLastChange();
}

bool MainComponent::WorkFileControls::handleKey (const juce::KeyPress& key)
{
    return keys.keyPressed (key);
}

void MainComponent::WorkFileControls::handleKeyStateChanged()
{
    keys.keyStateChanged();
}

bool MainComponent::WorkFileControls::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // Only releases are passed on from here. Returning false leaves the event to the other
    // listeners.
    if (!isKeyDown)
        keys.keyStateChanged();
    return false;
}
