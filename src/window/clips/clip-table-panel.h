#pragma once

#include "clips/clip-selection-follow.h"
#include "clips/clip-table-controller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class ClipHeader;
class ClipTableControls;
class ColumnWatch;

// The width the Name cell gives the name when the name and its state (" (fetch failed)") do not
// both fit in room: the state keeps its whole width, the name is shortened first, down to its
// first letters; room when both fit.
int clipNameRoom (const juce::Font& font, const juce::String& name, const juce::String& stateText, int room);

// The clip table in its module place: the model of the "Clips" table, its cells and inline
// editor, its row and list menus, row moves by drag and sound files dropped from the desktop.
// It holds the table's view state (the selection as the table shows it, the editor's cell) and
// acts through the controls' commands. Message thread.
class ClipTablePanel : public juce::Component,
                       public juce::TableListBoxModel,
                       public juce::DragAndDropContainer,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public ClipTableController::Selection
{
public:
    explicit ClipTablePanel (ClipTableControls& controls);
    ~ClipTablePanel() override;

    juce::TableListBox& getTable() noexcept { return table; }
    ClipHeader& getHeader() const noexcept { return *header; }
    // The table shows the list's one selection (see ClipSelectionFollow).
    void followList();
    // The boundary under a point of this panel, -1 when none.
    int dropRowAt (juce::Point<int> position) const;
    int getDropRow() const noexcept { return dropRow; }
    bool isFileDragOver() const noexcept { return fileDragOver; }
    void refresh();

    // --- the inline editor
    // Opens it on a cell (1 the name); an editor open elsewhere commits first.
    void editClipCell (const juce::String& id, int field);
    // The editor's commit and cancel, once its cell is done.
    void commitCellEdit (const juce::String& id, int field, const juce::String& text);
    void cancelCellEdit();
    // Closes it without committing.
    void closeNameEditor();
    // The editor in its cell, if one stands there.
    juce::Component* getRenameEditor() const { return renameEditor.getComponent(); }
    // The cell's clip id and column while an editor is open (empty and 0 otherwise), and its text.
    const juce::String& getEditingId() const noexcept { return editingId; }
    int getEditingField() const noexcept { return editingField; }
    const juce::String& getEditText() const noexcept { return editText; }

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

    // ClipTableController::Selection
    juce::StringArray selectedIds() const override;
    int selectedRow() const override;
    int highlight (const juce::StringArray& ids) override;
    void selectRow (int row) override;
    void clear() override;
    void scrollTo (int row) override;
    void closeEditor() override { closeNameEditor(); }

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
    // A row with no sound whose state does not fit beside its name in the Name column: the state
    // stands in its Quality cell instead.
    bool stateStandsInQuality (const ClipRecord& clip) const;
    void showRowMenu (int row);
    void showListMenu();
    // Both menus end with Hide, Reset view and Refresh list; a choice acts on what the menu was
    // opened with.
    void showMenu (juce::PopupMenu menu, const juce::StringArray& ids, const juce::String& clickedId,
                   std::array<bool, 3> ticks);
    // Which menu a right press at this event opens: a row's, the list's (listMenu) or none of
    // this table's (noMenu: the header, a scroll bar and the name editor have their own).
    static constexpr int noMenu = -2, listMenu = -1;
    int menuTargetAt (const juce::MouseEvent& e);
    void watchColumns (bool structural);
    void openCellEditor (const juce::String& id);
    // No cell is edited any more; the cell an open editor's commit goes on to stays when asked.
    void forgetEdit (bool keepNext);
    // Dismisses the inline editor without running its callbacks.
    void dropRenameEditor();
    bool previewPlaying() const;

    ClipTableControls& controls;
    ClipList& clipList;
    juce::TableListBox table{"Clips", this};
    ClipHeader* header = nullptr; // owned by the table
    std::unique_ptr<ColumnWatch> columnWatch;
    juce::String lastColumnLayout;
    juce::Component::SafePointer<juce::Component> renameEditor;
    ClipSelectionFollow selection;
    juce::String editingId, editText, nextEditId;
    int editingField = 0, nextEditField = 0;
    bool refreshing = false;
    int pressedMenuTarget = noMenu;
    int dropRow = -1;
    bool fileDragOver = false;

    JUCE_DECLARE_NON_COPYABLE (ClipTablePanel)
};
