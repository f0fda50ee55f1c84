/*
 * Builds the clip controls and the kept-length field, handing each a set of callbacks instead of
 * the other concerns themselves. The callbacks look up their concern when they run, and many test
 * it for null, so the order in which concerns come and go matters less. The engine's analysis,
 * export and crop jobs report through wireClipJobs into the shared activity counts, which
 * describeActivity then shows. Those jobs belong to the engine, so unwireClipJobs has to cut them
 * loose before the window goes.
 */
#include "main/main-component-controls.h"

#include "app/work-bar-model.h"
#include "fetch/sound-conversion.h"

// The clip table's concern (window/clips/clip-table-controls.h), the kept-length field and the
// engine's clip jobs, wired to the window's parts.

void MainComponent::createClipControls()
{
    ClipControls::Links links;
    links.isClosing = [this] { return isClosing(); };
    // Asked on the disk pool: the token is made before any import can start.
    links.keepDecoding = [this]
    {
        // The test and the load work on one copy, so both see the same token.
        const auto alive = aliveToken;
        return alive != nullptr && alive->load();
    };
    // Before the window has a size there is nothing to lay out; its first sizing will do that.
    links.relayout = [this]
    {
        if (getWidth() > 0)
            resized();
    };
    links.buildHideMenu = [this] (juce::PopupMenu& hide) { buildHideMenu (hide); };
    links.handleHideMenuItem = [this] (int choice) { return handleHideMenuItem (choice); };
    links.resetLayout = [this] { resetLayout(); };
    // The table is refreshed directly when no page controls exist to take the request.
    links.refreshPageCaptures = [this]
    {
        if (pageControls != nullptr)
            pageControls->refreshPageCaptures();
        else
            clipControls->getTablePanel().refresh();
    };
    links.showClipPage = [this] (const juce::String& id)
    {
        if (browserControls != nullptr)
            browserControls->showClipPage (id);
    };
    links.commands.showFileInFolder = [this] (const juce::File& file) { windowControls->showFileInFolder (file); };
    links.saveFolder.saveFolder = [this] { return saveFolder; };
    links.saveFolder.setSaveFolder = [this] (const juce::File& folder) { saveFolder = folder; };
    links.saveFolder.openSaveFolder = [this] { openSaveFolder(); };
    links.completeContext = [this] (ClipRenderContext& context)
    {
        context.sessionBpm = tempoModel.getTempo();
        context.saveFolder = saveFolder.getFullPathName();
        // Every render has the arpeggio the preview plays. Used at once, on this thread.
        if (auto* devices = deviceControls.get())
            context.clipArp = [devices] (const juce::String& id) { return devices->previewArpFor (id); };
    };
    // Without preview controls the answers are "not playing" and an empty id, and start and stop
    // do nothing.
    links.commands.preview.isPlaying = [this]
    { return previewControls != nullptr && previewControls->isPreviewPlaying(); };
    links.commands.preview.playingId = [this]
    { return previewControls != nullptr ? previewControls->getPreviewClipId() : juce::String(); };
    links.commands.preview.stop = [this]
    {
        if (previewControls != nullptr)
            previewControls->stopPreview();
    };
    links.commands.preview.start = [this] (const juce::String& id)
    {
        if (previewControls != nullptr)
            previewControls->startPreview (id, 0.0);
    };
    links.commands.copyArp = [this] (const juce::String& from, const juce::String& to)
    {
        if (deviceControls != nullptr)
            deviceControls->copyClipArp (from, to);
    };
    links.commands.switchOffArp = [this] (const juce::String& id)
    {
        if (deviceControls != nullptr)
            deviceControls->switchOffClipArp (id);
    };
    links.commands.metadataClipId = [this]
    { return metadataControls != nullptr ? metadataControls->getOpenClipId() : juce::String(); };
    links.commands.metadataEditing = [this]
    { return metadataControls != nullptr && metadataControls->isOpenForEditing(); };
    links.commands.writeMetadataWindow = [this]
    {
        if (metadataControls != nullptr)
            metadataControls->refreshMetadataPanel (false);
    };
    links.commands.openMetadataWindow = [this] (const juce::String& id, bool editable)
    {
        if (metadataControls != nullptr)
            metadataControls->openMetadataWindow (id, editable);
    };
    links.commands.finishArmedRecording = [this]
    {
        if (arrangeControls != nullptr)
            arrangeControls->finishArmedRecording (false);
    };
    links.importVideos = [this] (const juce::StringArray& videos) { fetchControls->importVideoSound (videos); };
    links.convert = fetch::convertSoundFile;
    // The pads, the Sampler, the note grabber and the beat read what the import reads.
    setSoundConverter (fetch::convertSoundFile);
    // Asked for on each use instead of being stored: the drag controls' constructor needs the clip
    // table, so they can only be made after the clip controls.
    links.dragControls = [this] { return clipDragControls.get(); };
    links.soundsMoved = [this] (const std::vector<std::pair<SharedAudioBuffer, SharedAudioBuffer>>& moved)
    {
        if (workFileControls != nullptr)
            workFileControls->soundsMoved (moved);
    };
    links.storedAgain = [this]
    {
        if (workFileControls != nullptr)
            workFileControls->markWorkChanged(); // the autosave that failed beside it goes too
    };
    // Three separate counts: how many imports run now, how many are finished and how many there
    // are in total. With 2 running and 3 of 5 done, all three are kept for the activity text.
    links.importActivity = [this] (int running, int done, int total)
    {
        activity.importCount = running;
        activity.importDone = done;
        activity.importTotal = total;
        describeActivity();
    };
    // The links are moved away here, so every one of them has to be set above this point.
    clipControls = std::make_unique<ClipControls> (clipList, engine, settings, *this, *this, steps, std::move (links));
    // Follows the line above because the export context reads clipControls without a null test.
    wireClipJobs();

    // If there is no transport row now, setRowSquare stays empty for good. When it is set, the
    // inner test still covers audio controls that are destroyed before the field.
    MaxSecondsField::Links fieldLinks;
    // The transport row is there when the audio concern came first.
    if (audioControls != nullptr)
        fieldLinks.setRowSquare = [this] (juce::Component* field)
        {
            if (audioControls != nullptr)
                audioControls->setRowSquare (field);
        };
    // Both the page controls and their host can be absent; the script is then dropped.
    fieldLinks.runPageScript = [this] (const juce::String& script)
    {
        if (pageControls != nullptr)
            if (auto* host = pageControls->getPageHost())
                host->runScript (script, nullptr);
    };
    timeFields = std::make_unique<MaxSecondsField> (settings, *this, *this, std::move (fieldLinks));
}

// The engine's tempo and key readings, exports and crops, told to the table and the work bar.
void MainComponent::wireClipJobs()
{
    // These links live in the engine and hold a raw this. The engine may have been passed in from
    // outside and outlive the window, so they must be emptied in time.
    auto& analysis = engine.getAnalysisJobs().links;
    analysis.setStatus = [this] (const juce::String& text, StatusKind kind) { setStatus (text, kind); };
    analysis.readingApplied = [this]
    {
        if (clipControls != nullptr)
            clipControls->getTablePanel().refresh();
    };
    analysis.activityChanged = [this] (int remaining, int total)
    {
        activity.analysisCount = remaining;
        activity.analysisTotal = total;
        describeActivity();
    };
    // The summary of the last batch is cleared as a new one starts, so old and new results don't
    // show together.
    analysis.batchStarted = [this] { workBarModel->clearCompletionText(); };
    analysis.batchFinished = [this] (const juce::String& summary) { workBarModel->setCompletionText (summary); };
    analysis.accepting = [this] { return !isClosing(); };

    auto& exports = engine.getExportQueue().links;
    exports.setStatus = [this] (const juce::String& text, StatusKind kind) { setStatus (text, kind); };
    exports.context = [this] { return clipControls->exportContext(); };
    // The live master settings win when a source for them is set; otherwise the chain saved in the
    // settings is parsed, so an export can run without that source.
    exports.master = [this]
    {
        return masterSettingsForExport ? masterSettingsForExport()
                                       : parseMasterSettings (settings.getString ("masterChain"));
    };
    exports.activityChanged = [this] (const ClipExportQueue::Activity& counts)
    {
        activity.exportCount = counts.running;
        activity.exportAll = counts.all;
        activity.exportDone = counts.finished;
        activity.exportTotal = counts.started;
        describeActivity();
    };

    // Crops report no numbers with the call, so the running count is read from the jobs each time.
    engine.getCropJobs().activityChanged = [this]
    {
        activity.cropCount = engine.getCropJobs().getRunning();
        describeActivity();
    };
}

// Assigning empty links drops every lambda at once, including any added to wireClipJobs later.
// Call it while the engine still exists and before this window's members are destroyed.
void MainComponent::unwireClipJobs()
{
    engine.getAnalysisJobs().links = {};
    engine.getExportQueue().links = {};
    engine.getCropJobs().activityChanged = nullptr;
}
