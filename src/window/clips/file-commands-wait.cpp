/*
 * Gathers what currently holds up Open, Save and Import into plain flags, then turns the flags
 * into the sentence shown for it.
 */
#include "window/clips/file-commands-wait.h"

#include "engine/work-files.h"
#include "window/clips/clip-table-controls.h"
#include "window/clips/export-row.h"

FileCommandHolds fileCommandHolds (const ClipTableControls& clips, const WorkFiles& work)
{
    FileCommandHolds holds;
    holds.importOpen = clips.isImportChooserOpen();
    holds.folderChooserOpen = clips.getExportRow().isFolderChooserOpen();
    holds.workChooserOpen = work.isWorkChooserOpen();
    holds.workWriting = work.isWorkJobRunning();
    return holds;
}

// The first hold in this order is the one named: with importOpen and workWriting both set, the
// text speaks of the Import sounds window. An empty string means nothing holds.
juce::String fileCommandsWait (const FileCommandHolds& holds)
{
    const auto wait = [] (const char* what) { return "Open, Save and Import wait until " + juce::String (what) + "."; };
    if (holds.importOpen)
        return wait ("the Import sounds window is closed");
    if (holds.folderChooserOpen)
        return wait ("the folder chooser is closed");
    if (holds.workChooserOpen)
        return wait ("the work file chooser is closed");
    if (holds.workWriting)
        return wait ("the work file is written");
    return {};
}
