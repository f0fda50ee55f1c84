#pragma once

#include "app/life-steps.h"
#include "app/settings-access.h"
#include "app/status-sink.h"
#include "clips/clip-table-controller.h"
#include "engine/clip-imports.h"
#include "engine/clip-list-keeper.h"
#include "engine/engine.h"
#include "ui/module-host.h"
#include "window/clips/export-row.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ClipDragControls;
class ClipTablePanel;
class ImportDialogWindow;

// The clip table in its module place, the export row and the clip list's keeping: the table's
// panel, its commands (ClipTableController), clip-list.json (ClipListKeeper) and the imports
// (ClipImports), wired to each other and to the engine's jobs. What it asks of the rest of the
// window comes through Links. It holds the start's "loadClipList" and the close's
// "saveClipList" steps. Message thread.
class ClipTableControls : private LifePart
{
public:
    struct Links
    {
        std::function<bool()> isClosing;
        // Asked on the pool before each imported file is decoded: false leaves the rest (the close).
        std::function<bool()> keepDecoding;
        // The header's columns changed shape: the window lays out again.
        std::function<void()> relayout;
        // The window's Hide submenu and its items, and Reset view.
        std::function<void (juce::PopupMenu& hide)> buildHideMenu;
        std::function<bool (int choice)> handleHideMenuItem;
        std::function<void()> resetLayout;
        // Refresh list: the page is asked for its sounds again; when empty the table refreshes.
        std::function<void()> refreshPageCaptures;
        std::function<void (const juce::String& id)> showClipPage;
        // The one save folder, its setting and opening, as the export row shows them.
        ExportRow::Links saveFolder;
        // The window's part of an export's context: the tempo, the save folder, the arpeggios.
        std::function<void (ClipRenderContext& context)> completeContext;
        // What the table's commands ask of the window: the preview, the arpeggios, the
        // metadata window, an armed recording, a file's folder (the status, the crops and the
        // session files are this concern's own).
        ClipTableController::Links commands;
        // Video files dropped or chosen for import (their sound is taken by the converter).
        std::function<void (const juce::StringArray& videos)> importVideos;
        SoundConverter convert;
        // The clips' drag out of the table, once the window made it.
        std::function<ClipDragControls*()> dragControls;
        // A store moved these sounds into their session files; the store works again.
        std::function<void (const std::vector<std::pair<SharedAudioBuffer, SharedAudioBuffer>>& moved)> soundsMoved;
        std::function<void()> storedAgain;
        // Files being decoded for an import, decoded so far and in all.
        std::function<void (int running, int done, int total)> importActivity;
        // A clip chosen in the table takes the waveform strip and the Edit panel back from a
        // drum pad, the Sampler or the looper beat they showed.
        std::function<void()> showClipAgain;
    };

    ClipTableControls (ClipList& clips, Engine& engine, SettingsAccess& settings, StatusSink& status, ModuleHost& host,
                       LifeSteps& steps, Links links);
    ~ClipTableControls() override;

    // The table, its menus and the export row follow a changed list.
    void clipsChanged();

    // --- clip-list.json (see ClipListKeeper)
    void scheduleClipListSave() { keeper.scheduleSave(); }
    bool saveClipListNow() { return keeper.saveNow(); }
    void saveClipListInBackground (std::function<void (bool stored)> done,
                                   std::shared_ptr<std::vector<ClipRecord>> listNow = nullptr)
    {
        keeper.saveInBackground (std::move (done), std::move (listNow));
    }
    void loadClipList();
    bool isListLoading() const noexcept { return keeper.isLoading(); }
    bool isListArriving() const noexcept { return keeper.isArriving(); }
    bool isTakingWritten() const noexcept { return keeper.isTakingWritten(); }
    // Called once the clips read at start are in the list; true when clips joined them meanwhile.
    std::function<void (bool joinedMeanwhile, const juce::File& keptAside)> onListLoaded;
    juce::String unstoredClipsText() const { return keeper.unstoredClipsText(); }
    ClipListFile& getListFile() noexcept { return keeper.getListFile(); }
    ClipListKeeper& getKeeper() noexcept { return keeper; }

    // --- the table's commands (see ClipTableController)
    ClipTableController& getController() noexcept { return *controller; }
    void selectClipById (const juce::String& id, bool scroll, bool act = true)
    {
        controller->selectClipById (id, scroll, act);
    }
    juce::StringArray selectedClipIds() const { return controller->selectedClipIds(); }
    int selectedClipIndex() const { return controller->selectedClipIndex(); }
    // Ctrl+R: the name of the highlighted clip opens for editing.
    void renameSelectedClip();
    void renameClip (const juce::String& id, const juce::String& text) { controller->renameClip (id, text); }
    void setClipField (const juce::String& id, int field, const juce::String& text)
    {
        controller->setClipField (id, field, text);
    }
    // Opens the inline editor on a cell (1 the name); an editor open elsewhere commits first.
    void editClipCell (const juce::String& id, int field);
    void closeNameEditor();
    juce::StringArray duplicateClips (const juce::StringArray& ids) { return controller->duplicateClips (ids); }
    void cropClips (const juce::StringArray& ids, const juce::String& doneStatus = {})
    {
        controller->cropClips (ids, doneStatus);
    }
    void removeClips (const juce::StringArray& ids) { controller->removeClips (ids); }
    void clearClipList() { controller->clearClipList(); }
    void applyRemovalStep (const HistoryStep& step) { controller->applyRemovalStep (step); }
    void updateClipMetadata (const juce::StringArray& ids) { controller->updateClipMetadata (ids); }
    void moveClipsTo (const juce::StringArray& ids, int boundary) { controller->moveClipsTo (ids, boundary); }

    // --- imports (see ClipImports)
    void importFiles (const juce::StringArray& paths) { imports.importFiles (paths); }
    int runningImports() const noexcept { return imports.runningImports(); }
    void chooseSoundsToImport();
    bool isImportChooserOpen() const noexcept { return importDialog != nullptr; }
    ImportDialogWindow* getImportDialog() const noexcept { return importDialog.get(); }

    // --- tempo and key readings: the engine's jobs
    void analyzeClip (const juce::String& id) { analysisJobs.analyzeClip (id); }
    void startClipAnalysis (const juce::String& id, int batchId) { analysisJobs.startClipAnalysis (id, batchId); }
    void analyzeClips (const juce::StringArray& ids) { analysisJobs.analyzeClips (ids); }
    const ClipAnalysisBatch& getAnalysisBatch() const noexcept { return analysisJobs.getAnalysisBatch(); }

    // --- export: the engine's queue
    void exportSelectedClips (const juce::StringArray& ids) { exportQueue.exportSelectedClips (ids); }
    void exportAllClips() { exportQueue.exportAllClips(); }
    int runningExports() const noexcept { return exportQueue.runningExports(); }
    // The format, bit depth, rate and folder chosen in the export row, with the window's part.
    ClipRenderContext exportContext() const;

    ClipTablePanel& getTablePanel() const { return *tablePanel; }
    juce::TableListBox& getTable() const;
    ExportRow& getExportRow() const { return *exportRow; }

    ClipList& clipList;
    StatusSink& status;
    SettingsAccess& settings;
    ModuleHost& host;
    Links links;

private:
    void runStartStep (StartStep step) override;
    void runCloseStep (CloseStep step) override;
    bool closing() const { return links.isClosing && links.isClosing(); }

    Engine& engine;
    LifeSteps& steps;
    ClipAnalysisJobs& analysisJobs;
    ClipExportQueue& exportQueue;
    ClipTablePanel* tablePanel = nullptr; // owned by the module place
    ExportRow* exportRow = nullptr;       // owned by the module place
    std::unique_ptr<ClipTableController> controller;
    ClipListKeeper keeper;
    ClipImports imports;
    std::unique_ptr<ImportDialogWindow> importDialog;
    // What a posted call holds: it finds this object only while it lives.
    std::shared_ptr<ClipTableControls*> self = std::make_shared<ClipTableControls*> (this);

    JUCE_DECLARE_NON_COPYABLE (ClipTableControls)
};
