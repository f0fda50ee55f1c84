#include "main/main-component-controls.h"
#include "main/main-component-parts.h"

#include "app/session-log.h"
#include "app/settings-store.h"
#include "engine/shutdown-steps.h"
#include "fetch/child-process.h"
#include "ui/display-tick.h"
#include "ui/icon-tick.h"
#include "ui/idle-mouse-poll.h"
#include "ui/theme.h"

MainComponent::~MainComponent()
{
    DisplayTick::shared().onRestChanged = nullptr;
    shutDown();
    unlinkConcerns();
    // The engine's tempo outlives the window: nothing of the window follows it any more.
    tempoModel.dropWindowTargets();
    if (backgroundClicks != nullptr)
        removeMouseListener (backgroundClicks.get());

    tipBar.reset();
    workBarModel.reset();
    hoverHints.clear();
    clipList.removeListener (this);
    setSessionWriteFailureHandler ({});
    engine.getDeviceSetup().onWriteFailure = nullptr;
    // The engine may outlive the window: no job of its pools runs on past the window's parts.
    engine.stopPoolJobs (5000);
}

// The whole close, in order: threads that could call back are stopped first,
// what must survive is saved, and the audio thread is detached last.
void MainComponent::shutDown()
{
    auto* work = steps.getWorkSave();
    steps.run (CloseStep::stopMcpServer);
    steps.run (CloseStep::closeAiControlWindow);
    steps.run (CloseStep::clearEngineLinks);
    steps.run (CloseStep::closeMidiInput);
    steps.run (CloseStep::deleteMixerLink);
    steps.run (CloseStep::closeChildWindows);

    if (aliveToken != nullptr)
        aliveToken->store (false);
    closing = true;
    steps.run (CloseStep::closeMetadataWindow);

    const bool workToSave = work != nullptr && (work->isAutosavePending() || work->isWorkFileWriteRunning());
    steps.run (CloseStep::saveClipList);
    running = false;

    analysisPool.removeAllJobs (false, 0);
    cancelRunningTools();
    fetch::cancelToolRuns();
    networkPool.removeAllJobs (true, 4000);

    inputTap.recording = false;
    steps.run (CloseStep::stopDesktopLoopback);
    steps.run (CloseStep::removeInputTap);
    steps.run (CloseStep::dismissOpenEditors);

    juce::PopupMenu::dismissAllActiveMenus();
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == theme.get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);

    steps.run (CloseStep::deletePageBrowser);

    if (work != nullptr && work->isWorkFileWriteRunning())
    {
        waitForPoolToDrain (diskPool, 8000);
        work->clearWorkFileWriteRunning();
    }
    if (workToSave)
        work->saveWorkFile (work->getAutosaveTarget(), diskPool);
    // A job still running after this is left to the pool's own destruction.
    waitForPoolToDrain (diskPool, 8000);
    // Whatever is stored nowhere is lost with the process: the log's last line says what.
    if (work != nullptr)
        noteWorkNotStored (work->describeUnstoredWork());

    deleteSessionMarker (getSessionMarkerFile());

    steps.run (CloseStep::stopTransport);
    steps.run (CloseStep::removeDeviceOutput);
}
