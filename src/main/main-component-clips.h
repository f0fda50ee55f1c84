#pragma once

#include "main/main-component.h"

#include "audio/panels/max-seconds-field.h"
#include "clips/clip-analysis.h"
#include "clips/clip-import.h"
#include "clips/clip-list-file.h"
#include "clips/clip-render.h"
#include "clips/clip-selection-follow.h"
#include "clips/clip-store-record.h"
#include "clips/clip-table-commands.h"
#include "clips/panels/export-row.h"
#include "clips/save-options.h"
#include "engine/clip-analysis-jobs.h"
#include "engine/clip-export-queue.h"
#include "engine/clip-import-jobs.h"
#include "engine/clip-list-store.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <utility>

class ImportDialogWindow;

// The clip table, the export row, the clip list's load and save and the export
// command.
// Message thread.
class MainComponent::ClipControls : private juce::Timer, private LifePart
{
public:
    class TablePanel;
    using ExportRow = ::ExportRow;        // clips/panels/export-row.h
    using TimeFields = ::MaxSecondsField; // audio/panels/max-seconds-field.h

    explicit ClipControls (MainComponent& owner);
    ~ClipControls() override;

    // The table, its menus and the export row follow a changed list.
    void clipsChanged();
    // Writes clip-list.json (on the disk pool) once the current burst of changes is over.
    void scheduleClipListSave();
    // Writes the session WAVs and clip-list.json now, after any save the pool still holds;
    // false when a WAV or the list could not be written. While the start's read of the list is
    // still running it waits for that read first (up to 8000 ms, else the stored list stays).
    bool saveClipListNow();
    // Writes them on the disk pool now, whatever burst of changes is under way, and tells done
    // (on the message thread, unless the window has gone) whether everything was stored.
    // listNow: a copy of the list as it is at the call (made elsewhere), or null for one made here.
    void saveClipListInBackground (std::function<void (bool stored)> done,
                                   std::shared_ptr<std::vector<ClipRecord>> listNow = nullptr);
    // Rebuilds the list from clip-list.json (start-up, with the list empty): the list and its
    // sounds are read on the disk pool, and the clips join the list when they are read.
    void loadClipList();
    bool isListLoading() const noexcept { return listLoad.isLoading(); }
    // The list is telling its listeners that the stored clips came in.
    bool isListArriving() const noexcept { return listArriving; }
    // The rows are taking back what a store wrote: their session files and clean state, no change of the work.
    bool isTakingWritten() const noexcept { return takingWritten; }
    // Called once the clips read at start are in the list; true when clips joined them meanwhile.
    std::function<void (bool joinedMeanwhile)> onListLoaded;
    // What a save stored: a failure is shown once and the store tried again after
    // storeRetryMs; a store that works again says so.
    void noteStore (ClipListFile::SaveReport& report);
    // After a save on the disk pool: the clips whose sound is still what was written take its
    // session file, clean state and, where the save moved the samples to their file, that sound;
    // then done is told. Takes the written copy and the moved sounds from the store's answer.
    void takeWrittenClips (std::vector<ClipRecord>& written, ClipListFile::SaveReport& report,
                           std::function<void (bool stored)> done);
    // What a close now would lose (see ClipStoreRecord); empty when every clip is stored.
    juce::String unstoredClipsText() const;
    int storeRetryMs = ClipStoreRecord::retryMs;

    // Selects the row of that clip, scrolled into view when asked. Acting on it makes it the
    // current clip; otherwise only the table shows it. Nothing for an unknown id.
    void selectClipById (const juce::String& id, bool scroll, bool act = true);

    // --- commands (ids are found again; gone ids are skipped)
    juce::StringArray selectedClipIds() const;
    int selectedClipIndex() const;
    void renameSelectedClip();
    void renameClip (const juce::String& id, const juce::String& text);
    void setClipField (const juce::String& id, int field, const juce::String& text);
    // Opens the inline editor on a cell (1 the name); an editor open elsewhere commits first.
    void editClipCell (const juce::String& id, int field);
    void closeNameEditor();
    // The inline editor's commit and cancel, once its cell is done.
    void commitCellEdit (const juce::String& id, int field, const juce::String& text);
    void cancelCellEdit();
    // The ids of the copies, in order.
    juce::StringArray duplicateClips (const juce::StringArray& ids);
    // On the disk pool; doneStatus (when given) is the status once the sounds are in.
    void cropClips (const juce::StringArray& ids, const juce::String& doneStatus = {});
    void finishCrop (const juce::StringArray& ids, ClipCommandResult result, const juce::String& doneStatus);
    void removeClips (const juce::StringArray& ids);
    void clearClipList();
    // An undo that put removed clips back (they are selected), or a redo that took them out.
    void applyRemovalStep (const HistoryStep& step);
    void updateClipMetadata (const juce::StringArray& ids);
    void moveClipsTo (const juce::StringArray& ids, int boundary);
    // Dropped or chosen paths: sound files become clips at the end of the list. The files are
    // decoded on the disk pool, counted in the work bar meanwhile; the clips arrive together.
    void importFiles (const juce::StringArray& paths);
    int runningImports() const noexcept { return importsRunning; }
    void chooseSoundsToImport();
    bool isImportChooserOpen() const noexcept { return importDialog != nullptr; }
    ImportDialogWindow* getImportDialog() const noexcept { return importDialog.get(); }

    // --- tempo and key readings: the engine's jobs (engine/clip-analysis-jobs.h)
    void analyzeClip (const juce::String& id) { analysisJobs.analyzeClip (id); }
    void startClipAnalysis (const juce::String& id, int batchId) { analysisJobs.startClipAnalysis (id, batchId); }
    void analyzeClips (const juce::StringArray& ids) { analysisJobs.analyzeClips (ids); }
    const ClipAnalysisBatch& getAnalysisBatch() const noexcept { return analysisJobs.getAnalysisBatch(); }

    // --- export: the engine's queue (engine/clip-export-queue.h)
    void exportSelectedClips (const juce::StringArray& ids) { exportQueue.exportSelectedClips (ids); }
    void exportAllClips() { exportQueue.exportAllClips(); }
    // The format, bit depth, rate and folder chosen in the export row.
    ClipRenderContext exportContext() const;
    int runningExports() const noexcept { return exportQueue.runningExports(); }
    // The master chain an export ends with; when empty, the chain saved under "masterChain".
    std::function<MasterSettings()> masterSettingsForExport;

    TablePanel& getTablePanel() const { return *tablePanel; }
    ExportRow& getExportRow() const { return *exportRow; }
    TimeFields& getTimeFields() const { return *timeFields; }
    juce::TableListBox& getTable() const;
    ClipListFile& getListFile() { return listFile; }

    // The inline editor's state (the cell's clip id and column), read by the table.
    juce::String editingId;
    int editingField = 0;
    juce::String editText;

private:
    void runStartStep (StartStep step) override;
    void runCloseStep (CloseStep step) override;
    void timerCallback() override;
    // Writes a copy of the list on the disk pool; a timed save gives way to a newer one.
    void storeOnDiskPool (bool skipWhenSuperseded, std::function<void (bool stored)> done,
                          std::shared_ptr<std::vector<ClipRecord>> listNow = nullptr);
    void wireExportQueue();
    void listArrived (const ClipListLoad::Arrived& arrived);
    void publishImportActivity();
    void importDecoded();
    void finishSoundImport (const std::vector<ImportEntry>& entries, std::vector<DecodedImport>& decoded,
                            int decodedCount);
    void wireAnalysisJobs();
    void applyResult (const ClipCommandResult& result);
    void selectIds (const juce::StringArray& ids);
    void deleteSessionFile (const ClipRecord& clip) const;
    void openCellEditor (const juce::String& id);
    const ClipRecord* findClip (const juce::String& id) const { return std::as_const (owner.clipList).find (id); }

    juce::String nextEditId;
    int nextEditField = 0;

    MainComponent& owner;
    ClipListFile listFile;
    ClipStoreRecord storeRecord;
    ClipCommands& commands; // the list's own
    juce::AudioFormatManager formats;
    std::unique_ptr<ImportDialogWindow> importDialog;
    int importsRunning = 0, importsDone = 0, importsTotal = 0;
    ClipAnalysisJobs& analysisJobs;
    ClipExportQueue& exportQueue;
    ClipListLoad& listLoad;
    ClipListStore listStore{owner.clipList, owner.getDiskPool()};
    ClipImportJobs importJobs{owner.getDiskPool()};
    bool saveAfterLoad = false; // a change while the list was read saves it once it is in
    bool savingNow = false;
    bool listArriving = false;
    bool takingWritten = false;

    TablePanel* tablePanel = nullptr; // owned by the module place
    ExportRow* exportRow = nullptr;   // owned by the module place
    std::unique_ptr<TimeFields> timeFields;

    JUCE_DECLARE_NON_COPYABLE (ClipControls)
};

// The clip table in its module place: the model of the "Clips" table, row moves by drag
// and sound files dropped from the desktop.
class MainComponent::ClipControls::TablePanel : public juce::Component,
                                                public juce::TableListBoxModel,
                                                public juce::DragAndDropContainer,
                                                public juce::DragAndDropTarget,
                                                public juce::FileDragAndDropTarget
{
public:
    TablePanel (MainComponent& owner, ClipControls& controls);
    ~TablePanel() override;

    juce::TableListBox& getTable() noexcept { return table; }
    ClipHeader& getHeader() const noexcept { return *header; }
    // The table shows the list's one selection (see ClipSelectionFollow).
    void followList();
    // The boundary under a point of this panel, -1 when none.
    int dropRowAt (juce::Point<int> position) const;
    int getDropRow() const noexcept { return dropRow; }
    bool isFileDragOver() const noexcept { return fileDragOver; }
    void refresh();
    // The inline editor in its cell, if one stands there.
    juce::Component* getRenameEditor() const { return renameEditor.getComponent(); }
    // Dismisses the inline editor without running its callbacks.
    void dropRenameEditor();

    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;
    // The table's right presses (this listens to the table and all inside it): the row or list
    // menu opens on the release, however long the press was held and whether or not it moved.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::String getCellTooltip (int row, int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;

    // DragAndDropContainer: clips dragged out of the table (ClipDragControls starts them)
    void dragOperationStarted (const SourceDetails&) override;
    void dragOperationEnded (const SourceDetails&) override;
    // The drop line follows a list that scrolled under a held drag.
    void refreshDropRow();

    // DragAndDropTarget
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    // What a choice of the row or list menu does, with the ids and ticks the menu was opened with.
    void handleMenuChoice (int choice, const juce::StringArray& ids, const juce::String& clickedId,
                           std::array<bool, 3> ticks);

    // Set around selection changes made by commands, so that the preview keeps playing.
    bool keepPreview = false;

private:
    void showRowMenu (int row);
    void showListMenu();
    // Which menu a right press at this event opens: a row's, the list's (listMenu) or none of
    // this table's (noMenu: the header, a scroll bar and the name editor have their own).
    static constexpr int noMenu = -2, listMenu = -1;
    int menuTargetAt (const juce::MouseEvent& e);
    void watchColumns (bool structural);

    MainComponent& owner;
    ClipControls& controls;
    juce::TableListBox table{"Clips", this};
    ClipHeader* header = nullptr; // owned by the table
    std::unique_ptr<ColumnWatch> columnWatch;
    juce::String lastColumnLayout;
    juce::Component::SafePointer<juce::Component> renameEditor;
    ClipSelectionFollow selection;
    bool refreshing = false;
    int pressedMenuTarget = noMenu;
    int dropRow = -1;
    bool fileDragOver = false;

    JUCE_DECLARE_NON_COPYABLE (TablePanel)
};
