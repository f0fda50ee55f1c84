/*
 * Joins the work-file operations inherited from WorkFiles to the window's dialogs, shortcut keys
 * and undo steps. The constructor fills the question and file-choice hooks with asynchronous JUCE
 * dialogs, then gives the key table its actions. A save or open key first passes
 * heldByFileCommands and only then reaches the inherited operation. Undo and redo meet in
 * historyStep, which applies the step to the clip list before it refreshes the table and the
 * preview.
 */
#include "window/clips/work-file-controls.h"

#include "commands/key-press-chords.h"
#include "window/clips/file-commands-wait.h"

#include <utility>

WorkFileControls::WorkFileControls (ClipList& clips, StatusSink& statusToUse, juce::ThreadPool& diskPool,
                                    LifeSteps& steps, juce::Component& windowToUse, WorkFiles::Links links,
                                    HistoryLinks historyToUse)
    : WorkFiles (clips, statusToUse, diskPool, steps, std::move (links)), clipList (clips), status (statusToUse),
      window (windowToUse), history (std::move (historyToUse))
{
    askUser = [this] (const juce::String& title, const juce::String& message, const juce::String& okText,
                      const juce::String& cancelText, std::function<void (bool)> answer)
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::NoIcon)
                           .withTitle (title)
                           .withMessage (message)
                           .withButton (okText)
                           .withButton (cancelText)
                           .withAssociatedComponent (&window);
        // The dialog returns at once and the answer arrives later. Only the first button gives 1,
        // so Cancel or a dismissed box answers false.
        juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result == 1); });
    };
    chooseFile = [this] (const juce::String& title, const juce::File& start, bool forSaving,
                         std::function<void (const juce::File&)> answer)
    {
        // The chooser is a member because it must stay alive until its asynchronous dialog
        // finishes; a new choice replaces the one before.
        chooser = std::make_shared<juce::FileChooser> (title, start, "*.jx");
        const int flags = forSaving
                              ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                    juce::FileBrowserComponent::warnAboutOverwriting
                              : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        // A cancelled dialog still answers, with an empty File, so the receiver must test for
        // that.
        chooser->launchAsync (flags, [answer] (const juce::FileChooser& fc) { answer (fc.getResult()); });
    };

    // The keys reach the parts the window wires; an empty action lets the key go on.
    keys.setStatus = [this] (const juce::String& text, bool refusal)
    { status.setStatus (text, refusal ? StatusKind::failure : StatusKind::news); };
    // The keys are held by what holds File's items, in the same words; a Save while the work
    // file is written is remembered for when it is done.
    keys.saveWork = [this]
    {
        if (!heldByFileCommands (true))
            saveWork();
    };
    keys.saveWorkAs = [this]
    {
        if (!heldByFileCommands (false))
            saveWorkAs();
    };
    keys.openWork = [this]
    {
        if (!heldByFileCommands (false))
            chooseWorkToOpen();
    };
    keys.textFieldFocused = []
    { return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr; };
    keys.undoLastChange = [this] { historyStep (true); };
    keys.redoLastChange = [this] { historyStep (false); };
    // The chord is looked up at each call. The action indexes the table directly and must be a
    // valid position in it.
    keys.isHeld = [this] (int action) { return chordKeyIsDown (keys.chords[(size_t)action]); };
    // The window keeps only a pointer to this listener, so the destructor has to take it out
    // again.
    window.addKeyListener (this);
}

WorkFileControls::~WorkFileControls()
{
    window.removeKeyListener (this);
}

bool WorkFileControls::heldByFileCommands (bool saving)
{
    if (!fileCommandHolds)
        return false;
    const auto holds = fileCommandHolds();
    // A plain Save passes during a write, but only while no chooser is open. Save As and Open go
    // on to the reason below.
    if (saving && holds.workWriting && !holds.anyChooserOpen())
        return false;
    const auto reason = fileCommandsWait (holds);
    if (reason.isEmpty())
        return false;
    status.setStatus (reason, StatusKind::failure);
    return true;
}

void WorkFileControls::historyStep (bool undoing)
{
    const auto step = undoing ? clipList.undoStep() : clipList.redoStep();
    if (step.applied && (step.kind == UndoRecord::clipEdit || step.kind == UndoRecord::clipSideChange))
    {
        // Both preview facts are read before the list is told of the change, so they describe the
        // preview as the step found it.
        const auto previewed = history.previewClipId ? history.previewClipId() : juce::String();
        const bool replay = history.previewPlaying && history.previewPlaying() && previewed == step.clipId;
        clipList.changed (true);
        if (clipList.getCurrentRow() != step.clipIndex)
            clipList.setCurrentRow (step.clipIndex);
        // If clip A was playing and the step changed A, it starts again from the beginning. If A
        // was previewed but silent, it is only republished. With another clip in the preview,
        // neither happens.
        if (replay)
        {
            // Tested inside the branch, so a missing link does not fall through to republishing.
            if (history.playFromStart)
                history.playFromStart (step.clipId);
        }
        else if (previewed == step.clipId && history.republishPreview)
            history.republishPreview();
    }
    else if (step.applied && step.kind == UndoRecord::clipRemoval && history.applyRemovalStep)
        history.applyRemovalStep (step);
    status.setStatus (step.status, step.applied ? StatusKind::news : StatusKind::failure);
}

void WorkFileControls::undoLastChange()
{
    // Runs the same action as the key, so both ways of asking behave alike.
    if (keys.undoLastChange)
        keys.undoLastChange();
}

void WorkFileControls::redoLastChange()
{
    if (keys.redoLastChange)
        keys.redoLastChange();
}

bool WorkFileControls::handleKey (const juce::KeyPress& key)
{
    return keys.keyPressed (key);
}

void WorkFileControls::handleKeyStateChanged()
{
    keys.keyStateChanged();
}

bool WorkFileControls::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // The listener hears presses and releases; only releases are passed on. Returning false lets
    // the event travel further.
    if (!isKeyDown)
        keys.keyStateChanged();
    return false;
}
