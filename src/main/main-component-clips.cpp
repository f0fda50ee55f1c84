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
#include "main/main-component-widgets.h"
#include "page/panels/page-controls.h"

#include "app/audio-formats.h"
#include "app/folders.h"
#include "app/panels/main-helpers.h"
#include "clips/clip-export.h"
#include "clips/clip-import.h"
#include "clips/clip-table-ops.h"
#include "clips/clip-table-text.h"
#include "clips/save-options.h"
#include "ui/main-component-ui.h"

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
    // The pool writes a copy: the records share their audio, so the copy is cheap, and the
    // list itself stays with the message thread.
    auto copy = std::make_shared<std::vector<ClipRecord>> (owner.clipList.getRecords());
    const auto generation = ++saveGate->latest;
    auto gate = saveGate;
    const auto library = getLibraryFolder();
    juce::Component::SafePointer<MainComponent> safe (&owner);
    auto alive = owner.getAliveToken();

    owner.getDiskPool().addJob (new MainHelpers::FnJob (
                                    [gate, generation, copy, library, safe, alive]
                                    {
                                        auto report = std::make_shared<ClipListFile::SaveReport>();
                                        {
                                            const std::lock_guard<std::mutex> lock (gate->mutex);
                                            if (gate->latest.load() != generation)
                                                return; // a newer save holds this one's changes too
                                            ClipListFile (library).save (*copy, report.get());
                                        }
                                        juce::MessageManager::callAsync (
                                            [copy, safe, alive, report]
                                            {
                                                if (safe == nullptr || alive == nullptr || !alive->load())
                                                    return;
                                                safe->getClipControls().noteStore (*report);
                                                // Only clips whose audio is still what was written take the written
                                                // state.
                                                for (const auto& written : *copy)
                                                    safe->getClipList().update (
                                                        written.id,
                                                        [&written] (ClipRecord& clip)
                                                        {
                                                            if (clip.audio != written.audio)
                                                                return;
                                                            clip.sessionFile = written.sessionFile;
                                                            clip.sessionDirty =
                                                                clip.sessionDirty && written.sessionDirty;
                                                        },
                                                        ClipList::Change::quiet);
                                            });
                                    }),
                                true);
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
    bool stored = false;
    {
        const std::lock_guard<std::mutex> lock (saveGate->mutex);
        ++saveGate->latest;
        stored = owner.clipList.apply ([this, &report] (auto& records) { return listFile.save (records, &report); });
    }
    noteStore (report);
    return stored;
}

void MainComponent::ClipControls::noteStore (const ClipListFile::SaveReport& report)
{
    const bool wasFailing = storeRecord.isFailing();
    if (const auto text = storeRecord.noteSave (report, getLibraryFolder()); text.isNotEmpty())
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

ClipEditBracket MainComponent::ClipControls::makeBracket()
{
    ClipEditBracket bracket;
    bracket.history = &owner.clipList.getHistory();
    bracket.applyingUndo = commands.applyingUndo;
    return bracket;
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

void MainComponent::ClipControls::cropClips (const juce::StringArray& ids)
{
    closeNameEditor();
    const auto* current = owner.clipList.getCurrent();
    const juce::String currentId = current != nullptr ? current->id : juce::String();
    const bool playing = owner.previewControls != nullptr && owner.getPreviewControls().isPreviewPlaying();
    const auto result = commands.cropClips (ids, exportContext());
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
        owner.clipList.update (
            id,
            [&] (ClipRecord& clip)
            {
                const auto before = makeClipSnapshot (clip);
                const auto linesBefore = clip.fileTags;
                clipInfoRows (clip);
                if (clip.pageTitle.isNotEmpty())
                    setFileTag (clip.fileTags, "Page", clip.pageTitle);
                if (clip.pageUrl.isNotEmpty())
                    setFileTag (clip.fileTags, "URL", clip.pageUrl);
                if (clip.channels > 0)
                    setFileTag (clip.fileTags, "Channels", juce::String (clip.channels));
                if (sameStringEntries (linesBefore, clip.fileTags))
                    return;
                ++updated;
                lastName = clip.name;
                if (!commands.applyingUndo && !clipMatchesSnapshot (before, clip))
                    owner.clipList.getHistory().push (UndoRecord{UndoRecord::clipEdit, before, {}, {}});
            },
            ClipList::Change::quiet);
    }
    if (updated > 0)
        owner.clipList.changed (true);

    if (considered == 0)
        owner.setStatus (ids.size() > 1 ? "Those samples are still being captured."
                                        : "That sample is still being captured.");
    else if (updated == 0)
        owner.setStatus (considered == 1 ? "Metadata already has that reading."
                                         : "Metadata already has those readings.");
    else if (updated == 1)
        owner.setStatus ("Updated metadata for " + lastName + ".");
    else
        owner.setStatus ("Updated metadata for " + juce::String (updated) + " clips.");
}

void MainComponent::ClipControls::moveClipsTo (const juce::StringArray& ids, int boundary)
{
    if (!owner.clipList.apply ([&] (auto& records) { return moveClipsToBoundary (records, ids, boundary); }))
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
        std::vector<std::optional<ClipRecord>> none (entries.size());
        finishSoundImport (entries, none, 0);
    }
    else
    {
        if (importsRunning == 0)
            importsDone = importsTotal = 0;
        importsRunning += toDecode;
        importsTotal += toDecode;
        publishImportActivity();

        // Decoding a long file takes a while: the pool does it, the window goes on.
        juce::Component::SafePointer<MainComponent> safe (&owner);
        auto alive = owner.getAliveToken();
        owner.getDiskPool().addJob (
            new MainHelpers::FnJob (
                [entries, safe, alive, toDecode]
                {
                    const auto stillThere = [alive] { return alive != nullptr && alive->load(); };
                    juce::AudioFormatManager formats;
                    registerAudioFormats (formats);
                    auto decoded = std::make_shared<std::vector<std::optional<ClipRecord>>> (entries.size());
                    for (size_t i = 0; i < entries.size(); ++i)
                    {
                        if (entries[i].kind != ImportEntry::Kind::decode)
                            continue;
                        if (!stillThere())
                            return;
                        if (ClipRecord clip; makeImportedClip (entries[i].file, formats, clip))
                            (*decoded)[i] = std::move (clip);
                        juce::MessageManager::callAsync (
                            [safe, alive]
                            {
                                if (safe != nullptr && alive != nullptr && alive->load())
                                    safe->getClipControls().importDecoded();
                            });
                    }
                    juce::MessageManager::callAsync (
                        [entries, decoded, safe, alive, toDecode]
                        {
                            if (safe != nullptr && alive != nullptr && alive->load())
                                safe->getClipControls().finishSoundImport (entries, *decoded, toDecode);
                        });
                }),
            true);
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
                                                     std::vector<std::optional<ClipRecord>>& decoded, int decodedCount)
{
    juce::ignoreUnused (decodedCount);
    std::set<juce::String> known;
    for (const auto& clip : owner.clipList.getRecords())
        known.insert (clip.id);
    const auto outcome =
        owner.clipList.apply ([&] (auto& records) { return ::finishSoundImport (records, entries, decoded); });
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
