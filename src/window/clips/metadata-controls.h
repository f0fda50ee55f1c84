#pragma once

#include "app/life-steps.h"
#include "app/settings-access.h"
#include "app/status-sink.h"
#include "clips/clip-list.h"
#include "ui/module-host.h"

#include <functional>
#include <memory>

class MetadataWindow;

// The metadata window of one clip: opened for viewing or editing from the clip table, and
// on closing its lines written back into the clip as one undoable edit, then saved. It holds
// the close's "closeMetadataWindow" step. Message thread.
class MetadataControls : private LifePart
{
public:
    // What it asks of the preview, which the window wires: whether the current clip plays, and
    // stopping it (a rate change rebuilds the clip's sound).
    struct Preview
    {
        std::function<bool()> isPlaying;
        std::function<void()> stop;
    };

    MetadataControls (ClipList& clips, SettingsAccess& settings, StatusSink& status, ModuleHost& host, LifeSteps& steps,
                      Preview preview);
    // An open window's edits are written (without a status line) before it goes.
    ~MetadataControls();

    // Nothing when no clip has the id. The same clip in the same mode is brought to the
    // front; any other open window is closed first, its edits written.
    void openMetadataWindow (const juce::String& clipId, bool editable);
    // Closes the window and writes its edits into its clip; closing also refreshes the table
    // and says what was saved. Nothing when no window is open.
    void refreshMetadataPanel (bool closing);

    MetadataWindow* getWindow() const noexcept { return window.get(); }
    // The id of the clip an open window shows (empty when none) and its mode.
    juce::String getOpenClipId() const;
    bool isOpenForEditing() const;

private:
    void runCloseStep (CloseStep step) override;

    ClipList& clipList;
    SettingsAccess& settings;
    StatusSink& status;
    ModuleHost& host;
    LifeSteps& steps;
    Preview preview;
    std::unique_ptr<MetadataWindow> window;
    // Cleared when the controls go, so a close posted by the window finds nobody.
    std::shared_ptr<MetadataControls*> self = std::make_shared<MetadataControls*> (this);

    JUCE_DECLARE_NON_COPYABLE (MetadataControls)
};
