#pragma once

#include "commands/window-keys.h"
#include "engine/work-files.h"
#include "window/clips/file-commands-wait.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The work files as the window shows them: their questions in alert boxes over the window,
// their file choices in the system's choosers, and the window's keys (which also save, save
// as and open). Message thread.
class WorkFileControls : public WorkFiles, private juce::KeyListener
{
public:
    // What an undo or redo key asks of the preview and the clip table; each may be empty.
    struct HistoryLinks
    {
        std::function<bool()> previewPlaying;
        std::function<juce::String()> previewClipId;
        std::function<void (const juce::String& id)> playFromStart;
        std::function<void()> republishPreview; // the previewed clip changed
        std::function<void (const HistoryStep& step)> applyRemovalStep;
    };

    // Key releases anywhere in the window reach the held-key flags; the window outlives this.
    WorkFileControls (ClipList& clips, StatusSink& status, juce::ThreadPool& diskPool, LifeSteps& steps,
                      juce::Component& window, WorkFiles::Links links, HistoryLinks history);
    ~WorkFileControls() override;

    // The window's hotkeys; true when the key was used.
    bool handleKey (const juce::KeyPress& key);
    // Key releases: clears the held play and pen keys.
    void handleKeyStateChanged();
    // Undo and redo as the keys do them (also asked for by the page).
    void undoLastChange();
    void redoLastChange();

    MainWindowKeys keys;
    // What holds File's Open, Save and Import now (the import and folder choosers are the clip
    // list's); the keys for them wait on it.
    std::function<FileCommandHolds()> fileCommandHolds;

private:
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;
    void historyStep (bool undoing);
    // True, with the reason on the status line, when a work-file key waits.
    bool heldByFileCommands (bool saving);

    ClipList& clipList;
    StatusSink& status;
    juce::Component& window;
    HistoryLinks history;
    std::shared_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE (WorkFileControls)
};
