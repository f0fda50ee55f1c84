/*
 * Shows the clip list as a table and turns clicks, keys, drags, file drops and menu choices into
 * calls on the list, the controls and the preview. The clips stay in owner.clipList and cells are
 * drawn from it on demand, so a row number holds only until the list changes; menus, drags and
 * edits carry clip ids instead. Selection runs both ways: followList puts the wanted rows into the
 * table, selectedRowsChanged notes the table's rows, and the flags refreshing and keepPreview tell
 * these cases apart. A cell edit lives in controls, and its editor is a view that the table may
 * rebuild. A right press is stored by mouseDown and opens its menu in mouseUp.
 */
#include "clips/panels/clip-drag-controls.h"
#include "clips/panels/metadata-controls.h"
#include "engine/preview-controls.h"
#include "main/main-component-clips.h"
#include "main/main-component-widgets.h"
#include "page/panels/browser-controls.h"
#include "page/panels/page-controls.h"
#include "ui/window-controls.h"

#include "clips/clip-export.h"
#include "clips/clip-table-ops.h"
#include "clips/clip-table-text.h"
#include "clips/panels/clip-badge.h"
#include "clips/panels/clip-columns.h"
#include "clips/save-options.h"
#include "ui/main-component-ui.h"

#include <cmath>

namespace
{
// The chosen row stands out from both row shades at a glance, and from a dragged row.
const juce::Colour selectedRow (0xff253646), selectedEdge (0xff9197a1), oddRow (0xff000000), evenRow (0xff0c0c0c),
    draggedRow (0xff2c3238);
// failureText replaces either of the other two, so a failure stays red on a selected row as well.
const juce::Colour selectedText (0xffe7e9ea), plainText (0xffd4d6dc), failureText (0xffef0101);

// Painting and column auto-sizing both take the font from here; with two different fonts the
// measured widths would not fit the drawn text.
juce::Font cellFont()
{
    return juce::Font (13.5f);
}

// Rounds up, so a text 41.2 pixels wide asks for 42; cutting the fraction off would leave it a
// pixel short.
int measureText (const juce::Font& font, const juce::String& text)
{
    return (int)std::ceil (font.getStringWidthFloat (text));
}

// An address that begins with "http://" or "https://", in any letter case.
bool isWebAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
}

// The count appears from two on: n = 3 with "Remove", "Remove ", " clips" gives "Remove 3 clips",
// while 1 or 0 gives plain "Remove".
juce::String counted (int n, const juce::String& one, const juce::String& prefix, const juce::String& plural)
{
    return n <= 1 ? one : prefix + juce::String (n) + plural;
}
} // namespace

MainComponent::ClipControls::TablePanel::TablePanel (MainComponent& ownerToUse, ClipControls& controlsToUse)
    : owner (ownerToUse), controls (controlsToUse)
{
    setName ("Clip list");
    addAndMakeVisible (table);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff22282a));
    table.setOutlineThickness (1);
    table.setMultipleSelectionEnabled (true);

    auto clipHeader = std::make_unique<ClipHeader>();
    // Taken before the move below empties clipHeader; from setHeader on the table owns the header.
    header = clipHeader.get();
    header->onResetColumns = [this]
    {
        resetClipColumns (*header);
        owner.setStatus ("The clip list columns are back to the usual order and widths.");
    };
    table.setHeader (std::move (clipHeader));
    addClipColumns (*header);
    header->setStretchToFitActive (true);
    // watchColumns compares against this starting value, so the setting is written only once the
    // layout differs from what was restored here.
    lastColumnLayout = restoreClipColumns (*header, owner.settings.getString ("clipColumns"));

    columnWatch = std::make_unique<ColumnWatch>();
    columnWatch->onColumnsChanged = [this] (bool structural) { watchColumns (structural); };
    header->addListener (columnWatch.get());
    owner.hintOnHover (
        *header,
        "Drag a column after Name to move it. Right-click the header to show or hide columns, or Reset columns.");

    table.setRowHeight (32);
    header->setColour (juce::TableHeaderComponent::backgroundColourId, juce::Colour (0xff000000));
    header->setColour (juce::TableHeaderComponent::textColourId, juce::Colour (0xffd4d6dc));
    header->setColour (juce::TableHeaderComponent::outlineColourId, juce::Colour (0xff22282a));
    header->setColour (juce::TableHeaderComponent::highlightColourId, juce::Colour (0xff22282a));
    table.getViewport()->setScrollBarThickness (10);
    for (auto* bar : {&table.getVerticalScrollBar(), &table.getHorizontalScrollBar()})
    {
        bar->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff6e7681));
        bar->setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff000000));
        bar->setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0xff000000));
    }
    // With true the panel also hears presses on the table's children (rows, cells, header, scroll
    // bars), so menuTargetAt has to sort out where each one landed.
    table.addMouseListener (this, true);
}

MainComponent::ClipControls::TablePanel::~TablePanel()
{
    table.removeMouseListener (this);
    // The header keeps a bare pointer to columnWatch, so the watch comes off before it is freed.
    // The check covers a header that is already gone.
    if (header != nullptr)
        header->removeListener (columnWatch.get());
}

// A structural change is repaired first and ends with a new layout of the owner; any other change
// goes no further than the saved setting.
void MainComponent::ClipControls::TablePanel::watchColumns (bool structural)
{
    if (structural && keepFixedClipColumns (*header))
        return; // the repair changes the header again, and this runs once more
    const auto layout = header->toString();
    // Notices can arrive without a new layout, so the text is compared first and the setting is
    // written just for a real difference.
    if (layout != lastColumnLayout)
    {
        lastColumnLayout = layout;
        owner.settings.setString ("clipColumns", layout);
    }
    // An owner with no width yet has nothing to lay out.
    if (structural && owner.getWidth() > 0)
        owner.resized();
}

void MainComponent::ClipControls::TablePanel::refresh()
{
    // Rows the table drops for a shorter list say nothing of the clips: followList decides.
    {
        // updateContent can call selectedRowsChanged when it drops rows; the flag makes that call
        // return at once, so the noted selection survives a shorter list.
        const juce::ScopedValueSetter<bool> hold (refreshing, true);
        table.updateContent();
    }
    // updateContent need not redraw a row that keeps its number and selection, though the text of
    // its clip may have changed.
    table.repaint();
}

// Brings the table's selection in line with the list after it changed. selection.follow compares
// the rows selected now with the clips noted earlier and answers whether to change, which rows to
// select and which of them comes last.
void MainComponent::ClipControls::TablePanel::followList()
{
    const auto wanted = selection.follow (owner.clipList, table.getSelectedRows(), table.getLastRowSelected());
    if (!wanted.change)
        return;
    // While this is set, selectedRowsChanged notes the rows but neither stops the preview nor
    // moves the current row, since the user did not pick anything.
    const juce::ScopedValueSetter<bool> keep (keepPreview, true);
    auto others = wanted.rows;
    // The table takes the row selected most recently as its last one, and a row that is already
    // selected would not count as new. For rows 2, 3, 4 with last 3, rows 2 and 4 go in first and
    // 3 is added after them.
    if (wanted.last >= 0)
        others.removeRange ({wanted.last, wanted.last + 1});
    table.setSelectedRows (others, juce::dontSendNotification);
    // The true keeps the table from scrolling to the row; the false keeps the other rows selected.
    if (wanted.last >= 0)
        table.selectRow (wanted.last, true, false);
    // setSelectedRows was silent, and with last below 0 no selectRow follows it, so the final rows
    // are noted by a direct call.
    selectedRowsChanged (table.getLastRowSelected());
}

void MainComponent::ClipControls::TablePanel::dropRenameEditor()
{
    // Ends the editor on screen, if there is one. The edit in controls must be over before this
    // runs: updateContent goes through refreshComponentForCell, which keeps or makes an editor for
    // a cell that controls still names.
    if (auto* editor = dynamic_cast<MainHelpers::NameEditor*> (renameEditor.getComponent()))
        editor->dismiss();
    renameEditor = nullptr;
    table.updateContent();
}

void MainComponent::ClipControls::TablePanel::resized()
{
    table.setBounds (getLocalBounds());
}

// --- model

int MainComponent::ClipControls::TablePanel::getNumRows()
{
    return (int)owner.clipList.size();
}

void MainComponent::ClipControls::TablePanel::paintRowBackground (juce::Graphics& g, int row, int, int height,
                                                                  bool selected)
{
    // The list can shrink before refresh tells the table, so a paint may ask for a row past the
    // end.
    if (!juce::isPositiveAndBelow (row, getNumRows()))
        return;
    const auto& clip = owner.clipList.getRecords()[(size_t)row];
    const auto draggedId = owner.clipDragControls != nullptr ? owner.clipDragControls->getDragClipId() : juce::String();
    // An id alone is not enough: rows turn grey just while a drag is really going on.
    if (draggedId.isNotEmpty() && isDragAndDropActive())
    {
        // Marks what a drop would move, by the same rule as itemDropped: dragging one of three
        // selected clips greys all three, dragging an unselected clip greys that one alone.
        const bool wholeSelection = controls.selectedClipIds().contains (draggedId);
        if (clip.id == draggedId || (wholeSelection && selected))
        {
            g.fillAll (draggedRow);
            return;
        }
    }
    // Rows count from 0, so the second row on screen is the first to get oddRow.
    g.fillAll (selected ? selectedRow : (row % 2 == 1 ? oddRow : evenRow));
    if (selected)
    {
        g.setColour (selectedEdge);
        g.fillRect (0, 0, 3, height);
    }
}

void MainComponent::ClipControls::TablePanel::paintCell (juce::Graphics& g, int row, int columnId, int width,
                                                         int height, bool selected)
{
    if (!juce::isPositiveAndBelow (row, getNumRows()))
        return;
    const auto& clip = owner.clipList.getRecords()[(size_t)row];
    const auto colour = selected ? selectedText : plainText;
    // The text starts 6 pixels in; in column 1 it moves right to make room for the badges.
    int x = 6;
    if (columnId == 1)
    {
        const auto badges = clipBadgeText (clip);
        if (badges.isNotEmpty())
        {
            g.setColour (colour);
            g.setFont (clipBadgeFont());
            g.drawText (badges, 6, 0, measureText (clipBadgeFont(), badges) + 2, height,
                        juce::Justification::centredLeft, false);
            x = clipBadgeWidth (clip) + 6;
        }
    }
    // The badges are already drawn by now, so they stay visible beside the editor, whose indent
    // leaves room for them.
    if (clip.id == controls.editingId && columnId == controls.editingField)
        return; // the editor stands over the text

    const auto text = clipCellText (clip, row, columnId);
    // Column 11 is left out of the failure test, so its text keeps the row's normal colour
    // whatever it says.
    g.setColour (columnId != 11 && looksLikeFailure (text) ? failureText : colour);
    g.setFont (cellFont());
    // Leaves 4 pixels free on the right. A column 20 wide with x at 40 would give -24, so the
    // width stops at 0. Text that does not fit ends in an ellipsis.
    g.drawText (text, x, 0, std::max (0, width - 4 - x), height, juce::Justification::centredLeft, true);
}

// The table hands existing over to this method: it must come back as the result or be deleted
// here. A cell has a component only while it is being edited; otherwise null leaves it to
// paintCell.
juce::Component* MainComponent::ClipControls::TablePanel::refreshComponentForCell (int row, int columnId, bool,
                                                                                   juce::Component* existing)
{
    // The row is matched by clip id and not by a stored number, so the editor follows its clip
    // when rows move.
    const bool editing = controls.editingField > 0 && controls.editingId.isNotEmpty() &&
                         columnId == controls.editingField && juce::isPositiveAndBelow (row, getNumRows()) &&
                         owner.clipList.getRecords()[(size_t)row].id == controls.editingId;
    if (!editing)
    {
        if (existing != nullptr && existing == renameEditor.getComponent())
            renameEditor = nullptr;
        delete existing;
        return nullptr;
    }
    // Reusing the live editor keeps its caret and focus through a table update; one that is done
    // is replaced instead.
    if (auto* reused = dynamic_cast<MainHelpers::NameEditor*> (existing); reused != nullptr && !reused->isDone())
        return reused;
    delete existing;

    auto* editor = new MainHelpers::NameEditor();
    // editText holds what was typed so far, so an editor rebuilt in the middle of an edit goes on
    // with the same text. No notification is needed, as the text came from there.
    editor->setText (controls.editText, juce::dontSendNotification);
    // Copied into the commit, because controls may already name another cell when the later step
    // runs.
    const auto id = controls.editingId;
    const int field = controls.editingField;
    juce::Component::SafePointer<MainComponent> safe (&owner);
    juce::Component::SafePointer<juce::Component> self (editor);
    // Saves each change to editText for a rebuilt editor to pick up. An editor that is no longer
    // the panel's current one is ignored, or it could overwrite the text of the edit that took its
    // place.
    editor->onTextChange = [safe, self, editor]
    {
        if (safe != nullptr && self != nullptr && safe->getClipControls().getTablePanel().getRenameEditor() == editor)
            safe->getClipControls().editText = editor->getText();
    };
    // The table rebuilds its cells while the commit applies, so the commit runs as a later step.
    editor->onCommit = [safe, id, field] (const juce::String& text)
    {
        juce::MessageManager::callAsync (
            [safe, id, field, text]
            {
                // The owner can be destroyed between the commit and this step, so it is checked
                // here and not when the step is queued.
                if (safe != nullptr)
                    safe->getClipControls().commitCellEdit (id, field, text);
            });
    };
    editor->onCancel = [safe]
    {
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->getClipControls().cancelCellEdit();
            });
    };
    // Starts the typed text where the cell's text stands: 6 pixels in, and in column 1 past the
    // clip's badges.
    const int indent = columnId == 1 ? 6 + clipBadgeWidth (owner.clipList.getRecords()[(size_t)row]) : 6;
    editor->setIndents (indent, 0);
    // onTextChange accepts text only from the editor stored here. The table owns the component
    // once it is returned.
    renameEditor = editor;
    return editor;
}

void MainComponent::ClipControls::TablePanel::cellClicked (int row, int, const juce::MouseEvent& event)
{
    // A right press opens its menu on the release (mouseUp).
    if (!juce::isPositiveAndBelow (row, getNumRows()) || event.mods.isPopupMenu())
        return;
    // Clicking the only selected row changes no selection and so brings no selectedRowsChanged;
    // the current row is therefore set here too.
    owner.clipList.setCurrentRow (row);
}

void MainComponent::ClipControls::TablePanel::cellDoubleClicked (int row, int columnId, const juce::MouseEvent&)
{
    if (!juce::isPositiveAndBelow (row, getNumRows()))
        return;
    const auto& clip = owner.clipList.getRecords()[(size_t)row];
    // A copy, so it does not depend on the record staying in place through the calls below.
    const auto id = clip.id;
    if (columnId == 1)
    {
        if (clip.state == ClipState::capturing)
            return;
        // Cuts a selection of several rows down to the clicked one, and leaves it alone when that
        // is already the case.
        if (table.getNumSelectedRows() != 1 || !table.isRowSelected (row))
            table.selectRow (row);
        // The row is selected and made current before the preview starts. selectedRowsChanged
        // stops a playing preview when the newly selected row is not the current one, so selecting
        // afterwards could end the new preview.
        owner.clipList.setCurrentRow (row);
        if (owner.previewControls != nullptr)
            owner.getPreviewControls().startPreview (id, 0.0);
        return;
    }
    if (columnId == 9)
    {
        owner.getMetadataControls().openMetadataWindow (id, true);
        return;
    }
    // Columns 2 to 6, 8 and 10 open an editor on a double click. Column 10 does so even while the
    // clip is being captured; the others wait until the capture is over.
    const bool editable = columnId == 10 || (columnId >= 2 && columnId <= 6) || columnId == 8;
    if (editable && (clip.state != ClipState::capturing || columnId == 10))
        controls.editClipCell (id, columnId);
}

void MainComponent::ClipControls::TablePanel::backgroundClicked (const juce::MouseEvent&)
{
    // A right press on the background opens the list menu on its release (mouseUp).
}

// The table opens a menu on the press only for a row that was not selected, and on the release
// only for one that was, when the press was shorter than 300 ms and did not move: a right-click
// held a little longer did nothing. Here every right press opens its menu once, on its release,
// when no button holds the pointer any more.
int MainComponent::ClipControls::TablePanel::menuTargetAt (const juce::MouseEvent& e)
{
    // The panel listens to the table and its children and also gets its own mouse events, so the
    // pressed component decides whether the table is meant at all.
    const auto* inside = e.eventComponent;
    if (inside == nullptr || !(inside == &table || table.isParentOf (inside)))
        return noMenu;
    // Walks from the pressed component up to the table, so a press on a child of the header, a
    // scroll bar or the editor counts as a press on that part and opens no menu from here.
    for (const juce::Component* c = inside; c != nullptr && c != &table; c = c->getParentComponent())
        if (c == header || dynamic_cast<const juce::ScrollBar*> (c) != nullptr || c == renameEditor.getComponent())
            return noMenu;
    const auto* viewport = table.getViewport();
    const auto at = e.getEventRelativeTo (&table).getPosition();
    if (viewport == nullptr || !viewport->getBounds().contains (at))
        return noMenu;
    const int row = table.getRowContainingPosition (at.x, at.y);
    // Below the last row the table finds no row and gives -1, which turns into the list menu.
    return juce::isPositiveAndBelow (row, getNumRows()) ? row : listMenu;
}

void MainComponent::ClipControls::TablePanel::mouseDown (const juce::MouseEvent& e)
{
    // The target is fixed on the press, so the menu belongs to the row where the press began even
    // if the pointer slides to another row. A press of another button clears it.
    pressedMenuTarget = e.mods.isPopupMenu() ? menuTargetAt (e) : noMenu;
}

void MainComponent::ClipControls::TablePanel::mouseUp (const juce::MouseEvent& e)
{
    // Emptied as it is read, so one press opens at most one menu.
    const int target = std::exchange (pressedMenuTarget, noMenu);
    if (target == noMenu || !e.mods.isPopupMenu() ||
        !table.getLocalBounds().contains (e.getEventRelativeTo (&table).getPosition()))
        return;
    if (target == listMenu)
    {
        showListMenu();
        return;
    }
    // The list may have become shorter between press and release.
    if (!juce::isPositiveAndBelow (target, getNumRows()))
        return;
    // A right-click inside the selection keeps all of it for the menu; one outside selects the
    // clicked row alone first.
    if (!table.isRowSelected (target))
        table.selectRow (target);
    showRowMenu (target);
}

int MainComponent::ClipControls::TablePanel::getColumnAutoSizeWidth (int columnId)
{
    // The width is that of the widest title or cell, found by measuring the column's text in every
    // row, so the cost grows with the list.
    const juce::Font titleFont (14.0f, juce::Font::bold);
    int widest = measureText (titleFont, header->getColumnName (columnId)) + 16;
    for (int row = 0; row < getNumRows(); ++row)
    {
        const auto& clip = owner.clipList.getRecords()[(size_t)row];
        int margin = 6;
        if (columnId == 1 && clipBadgeText (clip).isNotEmpty())
            margin = measureText (clipBadgeFont(), clipBadgeText (clip)) + 12;
        // A text 100 wide without badges asks for 116: paintCell uses 6 on the left and 4 on the
        // right, and 6 are spare. In column 1 with badges 40 wide the margin is 52, which gives
        // 162.
        widest = std::max (widest, measureText (cellFont(), clipCellText (clip, row, columnId)) + 10 + margin);
    }
    // One very long text may not push the column past 600 pixels.
    return std::min (widest, 600);
}

juce::String MainComponent::ClipControls::TablePanel::getCellTooltip (int row, int columnId)
{
    return juce::isPositiveAndBelow (row, getNumRows()) ? clipCellTooltip (columnId) : juce::String();
}

void MainComponent::ClipControls::TablePanel::selectedRowsChanged (int lastRowSelected)
{
    // These are rows dropped by updateContent inside refresh, not a choice of the user.
    if (refreshing)
        return;
    juce::StringArray ids;
    const auto rows = table.getSelectedRows();
    for (int i = 0; i < rows.size(); ++i)
        if (const auto id = owner.clipList.idAt (rows[i]); id.isNotEmpty())
            ids.add (id);
    // Noted even when followList made the change, so the next follow starts from the rows that are
    // really selected.
    selection.noteSelected (ids);

    // Must come before the current row moves: afterwards the two rows would be equal and the old
    // clip would play on. An emptied selection gives -1 and leaves both the preview and the
    // current row alone.
    if (!keepPreview && owner.previewControls != nullptr && owner.getPreviewControls().isPreviewPlaying() &&
        lastRowSelected >= 0 && lastRowSelected != owner.clipList.getCurrentRow())
    {
        owner.getPreviewControls().stopPreview();
        owner.setStatus ("Stopped");
    }
    if (!keepPreview && juce::isPositiveAndBelow (lastRowSelected, getNumRows()) &&
        lastRowSelected != owner.clipList.getCurrentRow())
        owner.clipList.setCurrentRow (lastRowSelected);
}

void MainComponent::ClipControls::TablePanel::deleteKeyPressed (int)
{
    controls.removeClips (controls.selectedClipIds());
}

// --- row moves

int MainComponent::ClipControls::TablePanel::dropRowAt (juce::Point<int> position) const
{
    // Drag positions are relative to the panel, while the boundary is worked out in the table's
    // own coordinates.
    const auto local = table.getLocalPoint (this, position);
    if (local.x < 0 || local.x >= table.getWidth())
        return -1;
    // The result is a gap between rows, not a row: paintOverChildren draws 0 above the first row
    // and the list's size below the last. Below 0 means no place to drop.
    return clipDropBoundary (local.y, table.getHeight(), table.getHeaderHeight(),
                             table.getViewport()->getViewPositionY(), table.getRowHeight(), (int)owner.clipList.size());
}

bool MainComponent::ClipControls::TablePanel::isInterestedInDragSource (const SourceDetails& details)
{
    // A row drag describes itself as "clip:" followed by the clip's id, which itemDropped reads
    // back.
    return details.description.toString().startsWith ("clip:");
}

void MainComponent::ClipControls::TablePanel::itemDragEnter (const SourceDetails& details)
{
    itemDragMove (details);
}

void MainComponent::ClipControls::TablePanel::itemDragMove (const SourceDetails& details)
{
    const int boundary = dropRowAt (details.localPosition);
    // Moves arrive for every small step of the pointer, so a repaint waits until the gap changes.
    if (boundary != dropRow)
    {
        dropRow = boundary;
        repaint();
        table.repaint();
    }
}

void MainComponent::ClipControls::TablePanel::dragOperationStarted (const SourceDetails&)
{
    if (owner.clipDragControls != nullptr)
        owner.clipDragControls->dragStarted();
}

void MainComponent::ClipControls::TablePanel::dragOperationEnded (const SourceDetails& details)
{
    if (owner.clipDragControls != nullptr)
        owner.clipDragControls->dragEnded();
    // A drag can also end away from the table, so the drop line is cleared here as well.
    itemDragExit (details);
    // Needed even without a drop line: the dragged rows are still painted grey, and itemDragExit
    // repaints only when a line was showing.
    table.repaint();
}

void MainComponent::ClipControls::TablePanel::refreshDropRow()
{
    if (dropRow < 0)
        return;
    // Uses the pointer's place now instead of a drag event, so the line can follow rows that
    // scroll under a still pointer.
    const int boundary = dropRowAt (getMouseXYRelative());
    if (boundary != dropRow)
    {
        dropRow = boundary;
        repaint();
        table.repaint();
    }
}

void MainComponent::ClipControls::TablePanel::itemDragExit (const SourceDetails&)
{
    if (dropRow >= 0)
    {
        dropRow = -1;
        repaint();
        table.repaint();
    }
}

void MainComponent::ClipControls::TablePanel::itemDropped (const SourceDetails& details)
{
    // Worked out again from the drop's own position. The line is then cleared before anything
    // else, because a drop brings no itemDragExit.
    const int boundary = dropRowAt (details.localPosition);
    dropRow = -1;
    repaint();
    table.repaint();
    if (boundary < 0)
        return;
    const auto dragged = details.description.toString().fromFirstOccurrenceOf ("clip:", false, false);
    const auto selected = controls.selectedClipIds();
    // A clip dragged from within the selection takes the whole selection along; any other moves
    // alone and leaves the selected clips where they are.
    controls.moveClipsTo (selected.contains (dragged) ? selected : juce::StringArray{dragged}, boundary);
}

// --- file drops

bool MainComponent::ClipControls::TablePanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return isInterestingFileDrop (files);
}

void MainComponent::ClipControls::TablePanel::fileDragEnter (const juce::StringArray&, int, int)
{
    // Repaints only when the frame appears, not again while it is already shown.
    if (!fileDragOver)
    {
        fileDragOver = true;
        repaint();
    }
}

void MainComponent::ClipControls::TablePanel::fileDragExit (const juce::StringArray&)
{
    if (fileDragOver)
    {
        fileDragOver = false;
        repaint();
    }
}

void MainComponent::ClipControls::TablePanel::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop comes in place of fileDragExit, so the frame has to be taken away here.
    fileDragOver = false;
    repaint();
    controls.importFiles (files);
}

void MainComponent::ClipControls::TablePanel::paintOverChildren (juce::Graphics& g)
{
    if (fileDragOver)
    {
        g.setColour (juce::Colour (0xff8eb6d9));
        g.drawRect (table.getBounds().expanded (1), 2);
    }
    const int rowHeight = table.getRowHeight();
    if (dropRow < 0 || rowHeight <= 0 || !table.isShowing())
        return;
    // The gap's height in table coordinates: with rows of 32, a header of 28 and the list scrolled
    // by 64, gap 5 lies at 160 + 28 - 64 = 124.
    const int y = rowHeight * dropRow + table.getHeaderHeight() - table.getViewport()->getViewPositionY();
    const auto rows = table.getViewport()->getBounds().withTrimmedTop (table.getHeaderHeight()) + table.getPosition();
    const auto area = rows.getIntersection (getLocalBounds());
    if (area.isEmpty() || y + table.getY() < rows.getY() || y + table.getY() > rows.getBottom())
        return;
    g.setColour (juce::Colour (0xff6e7681));
    // The limit keeps the line inside the area: a gap right at the bottom edge would fall one
    // pixel below it and not be seen.
    g.fillRect (area.getX(), juce::jlimit (area.getY(), area.getBottom() - 1, table.getY() + y), area.getWidth(), 1);
}

// --- menus

void MainComponent::ClipControls::TablePanel::showRowMenu (int row)
{
    // The ids and ticks gathered here travel with the menu to handleMenuChoice, so a choice acts
    // on the clips selected when the menu opened, even if the selection changes meanwhile.
    auto ids = controls.selectedClipIds();
    const auto clickedId = owner.clipList.getRecords()[(size_t)row].id;
    if (ids.isEmpty())
        ids.add (clickedId);
    const int n = ids.size();

    bool allFound = true, allNormalize = true, allMono = true, allSpread = true, canCrop = false, canAnalyze = false;
    // -1 means no clip has been looked at yet; the first one found sets the value and the rest are
    // compared with it. Dithers 2, 2 and 0 share nothing, so no dither gets a tick.
    int sharedDither = -1;
    bool ditherShared = true;
    const auto context = controls.exportContext();
    for (const auto& id : ids)
    {
        const auto* clip = owner.clipList.find (id);
        if (clip == nullptr)
        {
            // One id missing from the list takes away the ticks, since nothing can be said of all
            // the clips.
            allFound = false;
            continue;
        }
        allNormalize = allNormalize && clip->normalize;
        allMono = allMono && clip->mono;
        allSpread = allSpread && clip->spread;
        if (sharedDither < 0)
            sharedDither = clip->dither;
        ditherShared = ditherShared && clip->dither == sharedDither;
        canAnalyze =
            canAnalyze || (clip->audio != nullptr && clip->audio->getNumSamples() > 0 && clip->sampleRate > 0.0);
        canCrop = canCrop || clipHasSomethingToCrop (*clip, context);
    }
    // A tick needs the option on every clip. With two of three normalized there is none, so
    // choosing Normalize turns it on for all three; choosing it again turns it off.
    const std::array<bool, 3> ticks{allFound && allNormalize, allFound && allMono, allFound && allSpread};
    const auto* clicked = owner.clipList.find (clickedId);

    juce::PopupMenu menu, metadata, convert, dither, exportMenu, showIn, hide;
    menu.addItem (1, "Rename", n <= 1);
    metadata.addItem (31, "View", clicked != nullptr);
    metadata.addItem (32, "Edit", clicked != nullptr && clicked->state != ClipState::capturing);
    metadata.addItem (30, counted (n, "Update", "Update ", " clips"));
    menu.addSubMenu ("Metadata", metadata);
    menu.addItem (7, "Normalize", true, ticks[0]);
    convert.addItem (10, "Mono", true, ticks[1]);
    convert.addItem (11, "Stereo", true, ticks[2]);
    menu.addSubMenu ("Convert", convert);
    const char* ditherNames[] = {"No dither", "Rectangular", "Triangular", "Noise shaped"};
    // handleMenuChoice gets the dither back as the choice minus 20, so these four numbers must
    // stay in a row and in this order.
    for (int d = 0; d < 4; ++d)
        dither.addItem (20 + d, ditherNames[d], true, allFound && ditherShared && sharedDither == d);
    menu.addSubMenu ("Dither", dither);
    menu.addItem (8, counted (n, "Analyze", "Analyze ", " clips"), canAnalyze);
    menu.addItem (60, counted (n, "Crop clip", "Crop ", " clips"), canCrop);
    menu.addItem (47, counted (n, "Reset sample", "Reset ", " samples"));
    menu.addSeparator();
    const bool clickedReady = clicked != nullptr && isClipReadyToExport (*clicked);
    exportMenu.addItem (46, "Single clip", clickedReady);
    exportMenu.addItem (40, "Export All");
    menu.addSubMenu ("Export", exportMenu, clickedReady);
    menu.addItem (50, "Import...", !controls.isImportChooserOpen());
    // The path is tested as absolute before a juce::File is made of it, as JUCE expects absolute
    // paths there and asserts on others.
    const bool savedThere = clicked != nullptr && clicked->savedFile.isNotEmpty() &&
                            juce::File::isAbsolutePath (clicked->savedFile) &&
                            juce::File (clicked->savedFile).existsAsFile();
    const bool hasWebPage = clicked != nullptr && isWebAddress (clicked->pageUrl);
    showIn.addItem (70, "Browser", hasWebPage);
    showIn.addItem (71, "Folder", savedThere);
    menu.addSubMenu ("Show in", showIn, n <= 1 && (hasWebPage || savedThere));
    menu.addSeparator();
    menu.addItem (2, counted (n, "Remove", "Remove ", " clips"));
    menu.addSeparator();
    menu.addItem (3, "Clear list");
    menu.addSeparator();
    owner.buildHideMenu (hide);
    menu.addSubMenu ("Hide", hide);
    menu.addItem (12, "Reset view");
    menu.addItem (6, "Refresh list");

    // The menu answers later, when the panel may be gone.
    juce::Component::SafePointer<TablePanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safe, ids, clickedId, ticks] (int choice)
                        {
                            // 0 is a menu closed without a choice.
                            if (safe != nullptr && choice != 0)
                                safe->handleMenuChoice (choice, ids, clickedId, ticks);
                        });
}

void MainComponent::ClipControls::TablePanel::showListMenu()
{
    juce::PopupMenu menu, exportMenu, hide;
    const auto* current = owner.clipList.getCurrent();
    // The id is kept and not the pointer, since the list can change while the menu is open.
    const juce::String currentId = current != nullptr ? current->id : juce::String();
    // An empty list has nothing to export or clear, so its menu starts at the view items.
    if (!owner.clipList.isEmpty())
    {
        const bool currentReady = current != nullptr && isClipReadyToExport (*current);
        const bool anyReady = !planExportAll (owner.clipList.getRecords()).ids.isEmpty();
        exportMenu.addItem (46, "Single clip", currentReady);
        exportMenu.addItem (40, "Export All", anyReady);
        menu.addSubMenu ("Export", exportMenu, currentReady || anyReady);
        menu.addItem (50, "Import...", !controls.isImportChooserOpen());
        menu.addSeparator();
        menu.addItem (3, "Clear list");
        menu.addSeparator();
    }
    owner.buildHideMenu (hide);
    menu.addSubMenu ("Hide", hide);
    menu.addItem (12, "Reset view");
    menu.addItem (6, "Refresh list");

    juce::Component::SafePointer<TablePanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safe, currentId] (int choice)
                        {
                            // No ids and no ticks go along, because none of this menu's items
                            // reads them; the single export works on the current clip's id.
                            if (safe != nullptr && choice != 0)
                                safe->handleMenuChoice (choice, {}, currentId, {});
                        });
}

void MainComponent::ClipControls::TablePanel::handleMenuChoice (int choice, const juce::StringArray& ids,
                                                                const juce::String& clickedId,
                                                                std::array<bool, 3> ticks)
{
    // The Hide submenu is built by the owner, which gets the first look at the choice, so its item
    // numbers must not meet those used here.
    if (owner.handleHideMenuItem (choice))
        return;
    // The list announces a change only if a clip really changed, while a status is shown either
    // way.
    const auto saveOption = [this] (const SaveOptionOutcome& outcome)
    {
        if (outcome.changed > 0)
            owner.clipList.changed (true);
        if (outcome.status.isNotEmpty())
            owner.setStatus (outcome.status);
    };
    switch (choice)
    {
    case 1:
        controls.editClipCell (ids.isEmpty() ? clickedId : ids[0], 1);
        break;
    case 30:
        controls.updateClipMetadata (ids);
        break;
    case 31:
    case 32:
        // The two items differ only in the last argument: true opens the window for Edit, false
        // for View.
        owner.getMetadataControls().openMetadataWindow (clickedId, choice == 32);
        break;
    case 7:
        // The choice flips the tick the user saw: a ticked option goes off for all the ids, an
        // unticked one goes on.
        saveOption (owner.clipList.setNormalize (ids, !ticks[0]));
        break;
    case 10:
        saveOption (owner.clipList.setMono (ids, !ticks[1]));
        break;
    case 11:
        saveOption (owner.clipList.setSpread (ids, !ticks[2]));
        break;
    case 20:
    case 21:
    case 22:
    case 23:
        saveOption (owner.clipList.setDither (ids, choice - 20));
        break;
    case 8:
        controls.analyzeClips (ids);
        break;
    case 60:
        controls.cropClips (ids);
        break;
    case 47:
    {
        const auto* current = owner.clipList.getCurrent();
        // Read before the reset, because resetClips takes it into account and answers in
        // previewAgain whether the current clip should play again from its start.
        const bool playing = owner.previewControls != nullptr && owner.getPreviewControls().isPreviewPlaying();
        const auto outcome =
            owner.clipList.resetClips (ids, current != nullptr ? current->id : juce::String(), playing);
        if (outcome.reset > 0)
            owner.clipList.changed (true);
        if (outcome.previewAgain && current != nullptr)
            owner.getPreviewControls().startPreview (current->id, 0.0);
        if (outcome.status.isNotEmpty())
            owner.setStatus (outcome.status);
        break;
    }
    case 46:
        // Exports just the clicked clip, even when several are selected.
        controls.exportSelectedClips ({clickedId});
        break;
    case 40:
        controls.exportAllClips();
        break;
    case 50:
        controls.chooseSoundsToImport();
        break;
    case 70:
        if (owner.browserControls != nullptr)
            owner.getBrowserControls().showClipPage (clickedId);
        break;
    case 71:
        // Looked up again, since the clip or its file may have gone while the menu was open.
        if (const auto* clip = owner.clipList.find (clickedId);
            clip != nullptr && clip->savedFile.isNotEmpty() && juce::File (clip->savedFile).existsAsFile())
            owner.getWindowControls().showFileInFolder (juce::File (clip->savedFile));
        else
            owner.setStatus ("Save the clip first with Export > Single clip.");
        break;
    case 2:
        controls.removeClips (ids);
        break;
    case 3:
        controls.clearClipList();
        break;
    case 12:
        owner.resetLayout();
        break;
    case 6:
        // Without page controls there are no captures to refresh, so the table alone is brought up
        // to date.
        if (owner.pageControls != nullptr)
            owner.getPageControls().refreshPageCaptures();
        else
            refresh();
        break;
    default:
        break;
    }
}
