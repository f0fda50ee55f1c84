#include "main/main-component-controls.h"
#include "main/main-component-parts.h"

#include "app/session-log.h"
#include "fetch/child-process.h"
#include "main/shutdown-steps.h"
#include "ui/icon-tick.h"
#include "ui/theme.h"

namespace
{
template <typename Fn, typename... Args> void callIfSet (const Fn& fn, Args&&... args)
{
    if (fn)
        fn (std::forward<Args> (args)...);
}

bool askIfSet (const std::function<bool()>& fn)
{
    return fn ? fn() : false;
}
} // namespace

MainComponent::~MainComponent()
{
    shutDown();
    unlinkConcerns();
    if (backgroundClicks != nullptr)
        removeMouseListener (backgroundClicks.get());

    tipBar.reset();
    workBarModel.reset();
    hoverHints.clear();
    clipList.removeListener (this);
    // The engine may outlive the window: no job of its pools runs on past the window's parts.
    engine.stopPoolJobs (5000);
}

// The whole close, in order: threads that could call back are stopped first,
// what must survive is saved, and the audio thread is detached last.
void MainComponent::shutDown()
{
    callIfSet (seams.stopMcpServer);
    callIfSet (seams.closeAiControlWindow);
    callIfSet (seams.clearEngineLinks);
    callIfSet (seams.closeMidiInput);
    callIfSet (seams.deleteMixerLink);
    callIfSet (seams.closeChildWindows);

    if (aliveToken != nullptr)
        aliveToken->store (false);
    closing = true;
    callIfSet (seams.closeMetadataWindow);

    const bool workToSave = askIfSet (seams.isAutosavePending) || askIfSet (seams.isWorkFileWriteRunning);
    callIfSet (seams.saveClipList);
    running = false;

    analysisPool.removeAllJobs (false, 0);
    cancelRunningTools();
    fetch::cancelToolRuns();
    networkPool.removeAllJobs (true, 4000);

    inputTap.recording = false;
    callIfSet (seams.stopDesktopLoopback);
    callIfSet (seams.removeInputTap);
    callIfSet (seams.dismissOpenEditors);

    juce::PopupMenu::dismissAllActiveMenus();
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == theme.get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);

    callIfSet (seams.deletePageBrowser);

    if (askIfSet (seams.isWorkFileWriteRunning))
    {
        waitForPoolToDrain (diskPool, 8000);
        callIfSet (seams.clearWorkFileWriteRunning);
    }
    if (workToSave && seams.saveWorkFile)
        seams.saveWorkFile (seams.getAutosaveFile ? seams.getAutosaveFile() : chooseAutosaveFile (workFilePath),
                            diskPool);
    // A job still running after this is left to the pool's own destruction.
    waitForPoolToDrain (diskPool, 8000);
    // Whatever is stored nowhere is lost with the process: the log's last line says what.
    if (seams.describeUnstoredWork)
        noteWorkNotStored (seams.describeUnstoredWork());

    deleteSessionMarker (getSessionMarkerFile());

    callIfSet (seams.stopTransport);
    callIfSet (seams.removeDeviceOutput);
}
