#include "main/main-component-clips.h"

#include "arrange/panels/arrange-controls.h"
#include "audio/panels/audio-controls.h"
#include "audio/panels/max-seconds-field.h"
#include "clips/panels/export-row.h"
#include "clips/panels/import-dialog.h"
#include "clips/panels/metadata-controls.h"
#include "clips/panels/work-file-controls.h"
#include "devices/panels/device-controls.h"
#include "engine/preview-controls.h"
#include "fetch/fetch-controls.h"
#include "fetch/sound-conversion.h"
#include "main/main-component-widgets.h"
#include "page/panels/page-controls.h"

#include "app/audio-formats.h"
#include "app/folders.h"
#include "app/panels/main-helpers.h"
#include "clips/clip-export.h"
#include "clips/clip-import.h"
#include "clips/clip-metadata.h"
#include "clips/clip-table-ops.h"
#include "clips/clip-table-text.h"
#include "clips/save-options.h"
#include "ui/main-component-ui.h"

#include <map>
#include <set>

namespace
{
// A burst of changes (a drag, a run of commands) is written once, this long after its last change.
constexpr int listSaveDelayMs = 400;
// How long a save (the close's) waits for the start's read of the list.
constexpr int listLoadWaitMs = 8000;
} // namespace

MainComponent::ClipControls::ClipControls (MainComponent& ownerToUse)
    : owner (ownerToUse), listFile (getLibraryFolder()), commands (owner.clipList.getCommands()),
      analysisJobs (owner.getEngine().getAnalysisJobs()), exportQueue (owner.getEngine().getExportQueue()),
      listLoad (owner.getEngine().getListLoad())
{
    registerAudioFormats (formats);
    wireAnalysisJobs();
    wireExportQueue();
    owner.getEngine().getCropJobs().activityChanged = [this]
    {
        owner.getActivityState().cropCount = owner.getEngine().getCropJobs().getRunning();
        owner.describeActivity();
    };

    auto table = std::make_unique<TablePanel> (owner, *this);
    tablePanel = table.get();
    owner.installModulePanel (Module::clips, std::move (table));

    ExportRow::Links rowLinks;
    rowLinks.saveFolder = [this] { return owner.saveFolder; };
    rowLinks.setSaveFolder = [this] (const juce::File& folder) { owner.saveFolder = folder; };
    rowLinks.openSaveFolder = [this] { owner.openSaveFolder(); };
    auto row = std::make_unique<ExportRow> (owner.settings, owner, owner, std::move (rowLinks));
    exportRow = row.get();
    owner.installModulePanel (Module::exportRow, std::move (row));
    {
        MaxSecondsField::Links links;
        // The transport row is there when the audio concern came first.
        if (owner.audioControls != nullptr)
            links.setRowSquare = [this] (juce::Component* field)
            {
                if (owner.audioControls != nullptr)
                    owner.getAudioControls().setRowSquare (field);
            };
        links.runPageScript = [this] (const juce::String& script)
        {
            if (owner.pageControls != nullptr)
                if (auto* host = owner.getPageControls().getPageHost())
                    host->runScript (script, nullptr);
        };
        timeFields = std::make_unique<MaxSecondsField> (owner.settings, owner, owner, std::move (links));
    }

    owner.steps.take (StartStep::loadClipList, *this);
    owner.steps.take (CloseStep::saveClipList, *this);
}

MainComponent::ClipControls::~ClipControls()
{
    owner.steps.release (*this);
    analysisJobs.links = {};
    exportQueue.links = {};
    owner.getEngine().getCropJobs().activityChanged = nullptr;
    listLoad.onArrived = nullptr;
    stopTimer();
    closeNameEditor();
    timeFields.reset();
}

void MainComponent::ClipControls::runStartStep (StartStep step)
{
    if (step == StartStep::loadClipList)
        loadClipList();
}

void MainComponent::ClipControls::runCloseStep (CloseStep step)
{
    if (step == CloseStep::saveClipList)
        saveClipListNow();
}

juce::TableListBox& MainComponent::ClipControls::getTable() const
{
    return tablePanel->getTable();
}

void MainComponent::ClipControls::clipsChanged()
{
    if (tablePanel != nullptr)
    {
        tablePanel->refresh();
        tablePanel->followList();
    }
}

// --- clip-list.json

void MainComponent::ClipControls::scheduleClipListSave()
{
    startTimer (listSaveDelayMs);
}

void MainComponent::ClipControls::timerCallback()
{
    stopTimer();
    // Until the stored clips are in, a save would write a list without them.
    if (listLoad.isLoading())
    {
        saveAfterLoad = true;
        return;
    }
    storeOnDiskPool (true, {});
}

void MainComponent::ClipControls::saveClipListInBackground (std::function<void (bool stored)> done,
                                                            std::shared_ptr<std::vector<ClipRecord>> listNow)
{
    stopTimer();
    if (listLoad.isLoading())
    {
        // Until the stored clips are in, a save would write a list without them.
        const bool stored = saveClipListNow();
        if (done)
            done (stored);
        return;
    }
    storeOnDiskPool (false, std::move (done), std::move (listNow));
}

void MainComponent::ClipControls::storeOnDiskPool (bool skipWhenSuperseded, std::function<void (bool stored)> done,
                                                   std::shared_ptr<std::vector<ClipRecord>> listNow)
{
    juce::Component::SafePointer<MainComponent> safe (&owner);
    auto alive = owner.getAliveToken();
    listStore.storeOnPool (
        getLibraryFolder(), skipWhenSuperseded,
        [safe, alive, done] (ClipListFile::SaveReport& report, std::vector<ClipRecord>& written)
        {
            if (safe == nullptr || alive == nullptr || !alive->load())
                return;
            auto& controls = safe->getClipControls();
            controls.noteStore (report);
            controls.takeWrittenClips (written, report, done);
        },
        std::move (listNow));
}

void MainComponent::ClipControls::takeWrittenClips (std::vector<ClipRecord>& written, ClipListFile::SaveReport& report,
                                                    std::function<void (bool stored)> done)
{
    // Thousands of clips take a while to take back: the moved sounds are told to the work files
    // now, and the rows take their written sounds in a turn of the window of their own.
    if (!report.movedSounds.empty() && owner.workFileControls != nullptr)
        owner.workFileControls->soundsMoved (report.movedSounds);
    struct Taken
    {
        std::vector<ClipRecord> written;
        std::vector<std::pair<SharedAudioBuffer, SharedAudioBuffer>> moved;
    };
    auto taken = std::make_shared<Taken>();
    taken->written = std::move (written);
    taken->moved = std::move (report.movedSounds);
    juce::Component::SafePointer<MainComponent> safe (&owner);
    juce::MessageManager::callAsync (
        [safe, alive = owner.getAliveToken(), taken, done, stored = report.error.isEmpty()]() mutable
        {
            if (safe == nullptr || alive == nullptr || !alive->load())
                return;
            auto& list = safe->clipList;
            auto& controls = safe->getClipControls();
            if (list.noteWritten (taken->written, taken->moved))
            {
                const juce::ScopedValueSetter<bool> taking (controls.takingWritten, true);
                list.changed (false);
            }
            controls.listStore.release (std::move (taken));
            if (done)
                done (stored);
        });
}

bool MainComponent::ClipControls::saveClipListNow()
{
    stopTimer();
    if (listLoad.isLoading())
    {
        // The stored clips come in first (this save writes them with the rest); a read that does
        // not end in time leaves the stored list as it is.
        const juce::ScopedValueSetter<bool> inSave (savingNow, true);
        if (!listLoad.finishNow (listLoadWaitMs))
            return false;
    }
    ClipListFile::SaveReport report;
    const bool stored = listStore.storeNow (listFile, report);
    noteStore (report);
    if (!owner.isClosing())
        for (const auto& clip : owner.clipList.getRecords())
            if (clip.audio != nullptr && !clip.sessionDirty && !isFileBacked (clip.audio))
            {
                scheduleClipListSave();
                break;
            }
    return stored;
}

void MainComponent::ClipControls::noteStore (ClipListFile::SaveReport& report)
{
    const bool wasFailing = storeRecord.isFailing();
    if (const auto text = storeRecord.noteSave (report, getLibraryFolder(), owner.clipList.getRecords());
        text.isNotEmpty())
        owner.setStatus (text);
    if (storeRecord.isFailing())
    {
        // Kept in memory meanwhile; the next change or this retry, whichever comes first, stores it.
        if (!isTimerRunning() && !owner.isClosing())
            startTimer (storeRetryMs);
    }
    else if (wasFailing && owner.workFileControls != nullptr)
        owner.workFileControls->markWorkChanged(); // the autosave that failed beside it goes too
}

juce::String MainComponent::ClipControls::unstoredClipsText() const
{
    return storeRecord.unstoredText (owner.clipList.getRecords());
}

void MainComponent::ClipControls::loadClipList()
{
    if (exportRow != nullptr)
        exportRow->saveFolderField.setText (owner.saveFolder.getFullPathName(), juce::dontSendNotification);
    listLoad.onArrived = [this] (const ClipListLoad::Arrived& arrived) { listArrived (arrived); };
    listLoad.start (getLibraryFolder());
}

void MainComponent::ClipControls::listArrived (const ClipListLoad::Arrived& arrived)
{
    if (arrived.dropped)
    {
        // A work file took the list's place meanwhile; a save held back for the read still
        // stores the list that is there now.
        if (std::exchange (saveAfterLoad, false) && !savingNow)
            saveClipListNow();
        return;
    }
    storeRecord.noteLoaded (owner.clipList.getRecords());
    const bool save = arrived.loaded.needsSave || arrived.joinedMeanwhile || saveAfterLoad;
    saveAfterLoad = false;
    if (save && !savingNow)
        saveClipListNow();
    // A read the close waited for only needs writing: nothing shows the clips any more.
    if (owner.isClosing())
        return;
    {
        const juce::ScopedValueSetter<bool> arriving (listArriving, true);
        owner.clipList.changed (false);
    }
    for (const auto& id : arrived.loaded.unreadIds)
        startClipAnalysis (id, 0);
    if (arrived.loaded.notice.isNotEmpty())
        owner.setStatus (arrived.loaded.notice); // the stored list was not read whole: where it was kept
    if (onListLoaded)
        onListLoaded (arrived.joinedMeanwhile);
}

void MainComponent::ClipControls::deleteSessionFile (const ClipRecord& clip) const
{
    listFile.deleteSessionFile (clip);
}

// --- selection

juce::StringArray MainComponent::ClipControls::selectedClipIds() const
{
    juce::StringArray ids;
    const auto rows = tablePanel->getTable().getSelectedRows();
    for (int i = 0; i < rows.size(); ++i)
        if (const auto* clip = owner.clipList.at (rows[i]))
            ids.add (clip->id);
    return ids;
}

int MainComponent::ClipControls::selectedClipIndex() const
{
    auto& table = tablePanel->getTable();
    const int last = table.getLastRowSelected();
    if (last >= 0 && table.isRowSelected (last))
        return last;
    const auto rows = table.getSelectedRows();
    return rows.isEmpty() ? -1 : rows[0];
}

void MainComponent::ClipControls::selectIds (const juce::StringArray& ids)
{
    auto& table = tablePanel->getTable();
    const juce::ScopedValueSetter<bool> keep (tablePanel->keepPreview, true);
    table.deselectAllRows();
    bool first = true;
    for (int i = 0; i < owner.clipList.size(); ++i)
        if (ids.contains (owner.clipList.idAt (i)))
        {
            table.selectRow (i, true, first);
            first = false;
        }
    // The highlighted clip is the one the strip shows and Play plays; a playing one goes on.
    if (const int row = table.getLastRowSelected(); row >= 0 && row != owner.clipList.getCurrentRow())
        owner.clipList.setCurrentRow (row);
}

void MainComponent::ClipControls::selectClipById (const juce::String& id, bool scroll, bool act)
{
    const int row = owner.clipList.indexOf (id);
    if (row < 0)
        return;
    auto& table = tablePanel->getTable();
    if (act)
        table.selectRow (row);
    else
        selectIds ({id});
    if (scroll)
        table.scrollToEnsureRowIsOnscreen (row);
}

void MainComponent::ClipControls::applyResult (const ClipCommandResult& result)
{
    if (result.changed)
        owner.clipList.changed (result.saveList);
    if (result.status.isNotEmpty())
        owner.setStatus (result.status);
}

// --- renaming and cell edits

void MainComponent::ClipControls::renameSelectedClip()
{
    const int row = selectedClipIndex();
    if (row < 0)
    {
        owner.setStatus ("Select a clip to rename.");
        return;
    }
    editClipCell (owner.clipList.idAt (row), 1);
}

void MainComponent::ClipControls::renameClip (const juce::String& id, const juce::String& text)
{
    applyResult (commands.renameClip (id, text));
}

void MainComponent::ClipControls::setClipField (const juce::String& id, int field, const juce::String& text)
{
    // An open metadata window of the clip writes its lines first, so the cell edit lands on them.
    if (owner.metadataControls != nullptr && owner.metadataControls->getOpenClipId() == id)
        owner.metadataControls->refreshMetadataPanel (false);
    applyResult (commands.setClipField (id, field, text));
}

void MainComponent::ClipControls::editClipCell (const juce::String& id, int field)
{
    const auto* clip = findClip (id);
    if (clip == nullptr || field <= 0 || clip->state == ClipState::capturing)
        return;
    auto* editor = dynamic_cast<MainHelpers::NameEditor*> (tablePanel->getRenameEditor());
    if (editingId == id && editingField == field && editor != nullptr && !editor->isDone())
    {
        editor->grabKeyboardFocus();
        editor->selectAll();
        return;
    }
    if (editor == nullptr || editor->isDone() || editingId.isEmpty())
    {
        editingField = field;
        openCellEditor (id);
        return;
    }
    // The open editor commits first; its commit opens this cell.
    nextEditId = id;
    nextEditField = field;
    editor->commit();
}

void MainComponent::ClipControls::openCellEditor (const juce::String& id)
{
    nextEditId = {};
    nextEditField = 0;
    editingId = id;
    if (editingField <= 0)
        editingField = 1;
    if (const auto* clip = findClip (id))
        editText = clipFieldText (*clip, editingField);
    if (const int row = owner.clipList.indexOf (id); row >= 0)
    {
        tablePanel->getTable().selectRow (row);
        tablePanel->getTable().scrollToEnsureRowIsOnscreen (row);
    }
    tablePanel->refresh();
    juce::Component::SafePointer<MainComponent> safe (&owner);
    juce::MessageManager::callAsync (
        [safe, id]
        {
            if (safe == nullptr)
                return;
            auto& controls = safe->getClipControls();
            if (controls.editingId != id)
                return;
            if (auto* editor = controls.getTablePanel().getRenameEditor(); editor != nullptr && editor->isShowing())
            {
                editor->grabKeyboardFocus();
                if (auto* text = dynamic_cast<juce::TextEditor*> (editor))
                    text->selectAll();
            }
        });
}

void MainComponent::ClipControls::commitCellEdit (const juce::String& id, int field, const juce::String& text)
{
    editingId = {};
    editingField = 0;
    editText = {};
    if (field == 1)
        renameClip (id, text);
    else
        setClipField (id, field, text);
    const auto next = nextEditId;
    const int nextField = nextEditField;
    nextEditId = {};
    nextEditField = 0;
    if (next.isNotEmpty())
    {
        editingField = nextField > 0 ? nextField : 1;
        openCellEditor (next);
    }
    else
        tablePanel->refresh();
}

void MainComponent::ClipControls::cancelCellEdit()
{
    nextEditId = {};
    nextEditField = 0;
    editingId = {};
    editingField = 0;
    editText = {};
    tablePanel->refresh();
}

void MainComponent::ClipControls::closeNameEditor()
{
    nextEditId = {};
    nextEditField = 0;
    editingId = {};
    editingField = 0;
    editText = {};
    if (tablePanel != nullptr)
        tablePanel->dropRenameEditor();
}

// --- list commands

juce::StringArray MainComponent::ClipControls::duplicateClips (const juce::StringArray& ids)
{
    closeNameEditor();
    const auto result = owner.clipList.duplicateClips (ids);
    if (owner.deviceControls != nullptr)
        for (int i = 0; i < result.newIds.size() && i < result.sourceIds.size(); ++i)
            owner.deviceControls->copyClipArp (result.sourceIds[i], result.newIds[i]);
    applyResult (result);
    if (!result.newIds.isEmpty())
        selectIds (result.newIds);
    return result.newIds;
}

void MainComponent::ClipControls::cropClips (const juce::StringArray& ids, const juce::String& doneStatus)
{
    closeNameEditor();
    juce::Component::SafePointer<MainComponent> safe (&owner);
    owner.getEngine().getCropJobs().crop (ids, exportContext(),
                                          [safe, ids, doneStatus] (const ClipCommandResult& result)
                                          {
                                              if (safe != nullptr && !safe->isClosing())
                                                  safe->getClipControls().finishCrop (ids, result, doneStatus);
                                          });
}

// The sounds are in: the devices baked in go off, and a playing preview of the current clip
// starts again on its new sound.
void MainComponent::ClipControls::finishCrop (const juce::StringArray& ids, ClipCommandResult result,
                                              const juce::String& doneStatus)
{
    if (doneStatus.isNotEmpty())
        result.status = doneStatus;
    const auto currentId = owner.clipList.getCurrentId();
    const bool playing = owner.previewControls != nullptr && owner.getPreviewControls().isPreviewPlaying();
    if (owner.deviceControls != nullptr)
        for (const auto& id : result.arpBaked)
            owner.deviceControls->switchOffClipArp (id);
    if (result.audioChanged && ids.contains (currentId) && owner.previewControls != nullptr)
    {
        owner.getPreviewControls().stopPreview();
        applyResult (result);
        if (playing)
            owner.getPreviewControls().startPreview (currentId, 0.0);
        return;
    }
    applyResult (result);
}

void MainComponent::ClipControls::removeClips (const juce::StringArray& ids)
{
    if (ids.isEmpty())
        return;
    closeNameEditor();
    if (const auto* current = owner.clipList.getCurrent();
        current != nullptr && ids.contains (current->id) && owner.previewControls != nullptr)
        owner.getPreviewControls().stopPreview();
    const auto result = owner.clipList.removeClips (ids, [this] (const ClipRecord& clip) { deleteSessionFile (clip); });
    if (result.changed)
    {
        const juce::ScopedValueSetter<bool> keep (tablePanel->keepPreview, true);
        tablePanel->getTable().deselectAllRows();
    }
    applyResult (result);
}

void MainComponent::ClipControls::applyRemovalStep (const HistoryStep& step)
{
    closeNameEditor();
    for (const auto& clip : step.taken)
    {
        if (owner.previewControls != nullptr && owner.getPreviewControls().getPreviewClipId() == clip.id)
            owner.getPreviewControls().stopPreview();
        deleteSessionFile (clip);
    }
    owner.clipList.changed (true);
    if (!step.restoredIds.isEmpty())
    {
        selectIds (step.restoredIds);
        tablePanel->getTable().scrollToEnsureRowIsOnscreen (owner.clipList.getCurrentRow());
    }
}

void MainComponent::ClipControls::clearClipList()
{
    if (owner.clipList.isEmpty())
        return;
    closeNameEditor();
    if (owner.arrangeControls != nullptr)
        owner.arrangeControls->finishArmedRecording (false);
    if (owner.previewControls != nullptr)
        owner.getPreviewControls().stopPreview();
    const auto result = owner.clipList.clearClips ([this] (const ClipRecord& clip) { deleteSessionFile (clip); });
    {
        const juce::ScopedValueSetter<bool> keep (tablePanel->keepPreview, true);
        tablePanel->getTable().deselectAllRows();
    }
    applyResult (result);
}

void MainComponent::ClipControls::updateClipMetadata (const juce::StringArray& ids)
{
    // An open window of one of the clips keeps its edits: they are written before the update
    // and the window opens again on the updated lines.
    const auto openId = owner.metadataControls != nullptr ? owner.metadataControls->getOpenClipId() : juce::String();
    const bool reopen = openId.isNotEmpty() && ids.contains (openId);
    const bool reopenEditable = reopen && owner.metadataControls->isOpenForEditing();
    if (reopen)
        owner.metadataControls->refreshMetadataPanel (false);
    const juce::ScopeGuard reopenWindow{[this, reopen, openId, reopenEditable]
                                        {
                                            if (reopen)
                                                owner.metadataControls->openMetadataWindow (openId, reopenEditable);
                                        }};
    int considered = 0, updated = 0;
    juce::String lastName;
    for (const auto& id : ids)
    {
        const auto* found = findClip (id);
        if (found == nullptr || found->state == ClipState::capturing)
            continue;
        ++considered;
        std::optional<ClipSnapshot> before;
        owner.clipList.update (
            id,
            [&] (ClipRecord& clip)
            {
                const auto snapshot = makeClipSnapshot (clip);
                if (!refreshMetadataLines (clip))
                    return;
                ++updated;
                lastName = clip.name;
                before = snapshot;
            },
            ClipList::Change::quiet);
        if (before.has_value() && !commands.applyingUndo)
            owner.clipList.recordEdit (*before);
    }
    if (updated > 0)
        owner.clipList.changed (true);

    owner.setStatus (metadataUpdateStatus (ids.size(), considered, updated, lastName));
}

void MainComponent::ClipControls::moveClipsTo (const juce::StringArray& ids, int boundary)
{
    if (!owner.clipList.moveClips (ids, boundary))
        return;
    owner.clipList.changed (true);
    selectIds (ids);
    if (const int row = owner.clipList.indexOf (ids[0]); row >= 0)
        tablePanel->getTable().scrollToEnsureRowIsOnscreen (row);
    owner.setStatus (movedClipsStatus (ids.size()));
}

void MainComponent::ClipControls::importFiles (const juce::StringArray& paths)
{
    const auto dropped = collectDroppedFiles (paths);
    if (dropped.sounds.isEmpty())
    {
        if (dropped.videos.isEmpty())
            owner.setStatus ("Nothing to import");
        else
            owner.fetchControls->importVideoSound (dropped.videos);
        return;
    }
    auto entries = planSoundImport (owner.clipList.getRecords(), dropped.sounds);
    const int toDecode = (int)std::count_if (entries.begin(), entries.end(),
                                             [] (const ImportEntry& e) { return e.kind == ImportEntry::Kind::decode; });
    if (toDecode == 0)
    {
        std::vector<DecodedImport> none (entries.size());
        finishSoundImport (entries, none, 0);
    }
    else
    {
        if (importsRunning == 0)
            importsDone = importsTotal = 0;
        importsRunning += toDecode;
        importsTotal += toDecode;
        publishImportActivity();

        // Decoding a long file takes a while: the pool does it, the window goes on. The sounds
        // the clips hold now count against what this computer leaves for more; what no reader
        // of the program takes goes through the converter.
        ImportOptions options;
        options.budget = SoundBudget::forThisMachine (listFile.sessionFolder());
        options.heldBytes = heldSoundBytes (owner.clipList.getRecords());
        options.convert = fetch::convertSoundFile;
        options.soundFolder = listFile.sessionFolder();
        juce::Component::SafePointer<MainComponent> safe (&owner);
        auto alive = owner.getAliveToken();
        const auto live = [safe, alive] { return safe != nullptr && alive != nullptr && alive->load(); };
        ClipImportJobs::Links links;
        links.keepGoing = [alive] { return alive != nullptr && alive->load(); };
        links.decodedOne = [safe, live]
        {
            if (live())
                safe->getClipControls().importDecoded();
        };
        links.finished =
            [safe, live, toDecode] (const std::vector<ImportEntry>& done, std::vector<DecodedImport>& decoded)
        {
            if (live())
                safe->getClipControls().finishSoundImport (done, decoded, toDecode);
        };
        importJobs.decode (std::move (entries), options, std::move (links));
    }
    if (!dropped.videos.isEmpty())
        owner.fetchControls->importVideoSound (dropped.videos);
}

void MainComponent::ClipControls::importDecoded()
{
    if (importsRunning > 0)
    {
        --importsRunning;
        ++importsDone;
    }
    publishImportActivity();
}

void MainComponent::ClipControls::finishSoundImport (const std::vector<ImportEntry>& entries,
                                                     std::vector<DecodedImport>& decoded, int decodedCount)
{
    juce::ignoreUnused (decodedCount);
    std::set<juce::String> known;
    for (const auto& clip : owner.clipList.getRecords())
        known.insert (clip.id);
    const auto outcome = owner.clipList.addImported (entries, decoded);
    juce::StringArray added;
    for (const auto& clip : owner.clipList.getRecords())
        if (known.count (clip.id) == 0)
            added.add (clip.id);
    for (const auto& id : added)
        startClipAnalysis (id, 0);
    if (outcome.imported + outcome.duplicates > 0)
    {
        owner.clipList.changed (outcome.imported > 0);
        if (juce::isPositiveAndBelow (outcome.rowToShow, (int)owner.clipList.size()))
        {
            tablePanel->getTable().selectRow (outcome.rowToShow);
            tablePanel->getTable().scrollToEnsureRowIsOnscreen (outcome.rowToShow);
        }
    }
    if (outcome.remarked)
        owner.showNotice (outcome.status);
    else
        owner.setStatus (outcome.status);
}

void MainComponent::ClipControls::publishImportActivity()
{
    auto& activity = owner.getActivityState();
    activity.importCount = importsRunning;
    activity.importDone = importsDone;
    activity.importTotal = importsTotal;
    owner.describeActivity();
}

void MainComponent::ClipControls::chooseSoundsToImport()
{
    if (importDialog != nullptr)
        return;
    importDialog = std::make_unique<ImportDialogWindow> (&owner, owner.saveFolder, owner.getLookAndFeel());
    auto& dialog = importDialog->getDialog();
    // The window goes once its own callback has returned.
    auto close = [this, safe = juce::Component::SafePointer<MainComponent> (&owner)]
    {
        importDialog->setVisible (false);
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->getClipControls().importDialog.reset();
            });
    };
    dialog.onCancel = close;
    dialog.onImport = [this, close] (const juce::StringArray& paths)
    {
        close();
        importFiles (paths);
    };
    importDialog->setVisible (true);
    importDialog->toFront (true);
    dialog.getPathField().grabKeyboardFocus();
}

// --- export

ClipRenderContext MainComponent::ClipControls::exportContext() const
{
    ClipRenderContext context;
    context.formatChoiceId = exportRow->saveFormat.getSelectedId();
    context.bitDepthChoiceId = exportRow->bitDepth.getSelectedId();
    context.rateChoiceId = exportRow->sampleRate.getSelectedId();
    context.sessionBpm = owner.tempoModel.getTempo();
    context.saveFolder = owner.saveFolder.getFullPathName();
    // Every render has the arpeggio the preview plays. Used at once, on this thread.
    if (auto* devices = owner.deviceControls.get())
        context.clipArp = [devices] (const juce::String& id) { return devices->previewArpFor (id); };
    return context;
}

void MainComponent::ClipControls::wireExportQueue()
{
    auto& links = exportQueue.links;
    links.setStatus = [this] (const juce::String& text) { owner.setStatus (text); };
    links.context = [this] { return exportContext(); };
    links.master = [this]
    {
        return masterSettingsForExport ? masterSettingsForExport()
                                       : parseMasterSettings (owner.getSettings().getString ("masterChain"));
    };
    links.activityChanged = [this] (const ClipExportQueue::Activity& counts)
    {
        auto& activity = owner.getActivityState();
        activity.exportCount = counts.running;
        activity.exportAll = counts.all;
        activity.exportDone = counts.finished;
        activity.exportTotal = counts.started;
        owner.describeActivity();
    };
}
