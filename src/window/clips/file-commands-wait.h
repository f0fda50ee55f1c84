#pragma once

#include <juce_core/juce_core.h>

class ClipTableControls;
class WorkFiles;

// What holds File's Open, Save, Save As and Import: one chooser at a time, and none of them
// while the work file is written.
struct FileCommandHolds
{
    bool importOpen = false, folderChooserOpen = false, workChooserOpen = false, workWriting = false;

    bool anyChooserOpen() const noexcept { return importOpen || folderChooserOpen || workChooserOpen; }
};

FileCommandHolds fileCommandHolds (const ClipTableControls& clips, const WorkFiles& work);

// Why those commands wait, as the status line says it for the greyed menu items and for their
// hotkeys alike; empty when they may run.
juce::String fileCommandsWait (const FileCommandHolds& holds);
