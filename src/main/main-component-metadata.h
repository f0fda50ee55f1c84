#pragma once

#include "main/main-component.h"

#include <memory>

class MetadataWindow;

// The metadata window of one clip: opened for viewing or editing from the clip table, and
// on closing its lines written back into the clip as one undoable edit, then saved.
// Message thread.
class MainComponent::MetadataControls
{
public:
    explicit MetadataControls (MainComponent& owner);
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
    MainComponent& owner;
    std::unique_ptr<MetadataWindow> window;

    JUCE_DECLARE_NON_COPYABLE (MetadataControls)
};
