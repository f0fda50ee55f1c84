#pragma once

#include "main/main-component.h"

// The clip table, the export row, the clip list's load and save and the export
// command.
// Message thread.
class MainComponent::ClipControls
{
public:
    explicit ClipControls (MainComponent& owner);
    ~ClipControls();

    // The table, its menus and the export row follow a changed list.
    void clipsChanged();
    // Writes clip-list.json (on the disk pool) once the current burst of changes is over.
    void scheduleClipListSave();

private:
    MainComponent& owner;

    JUCE_DECLARE_NON_COPYABLE (ClipControls)
};
