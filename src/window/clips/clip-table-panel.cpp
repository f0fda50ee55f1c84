/*
 * Shows the clip list as a table and turns clicks, keys, row drags and file drops into calls on
 * ClipTableControls. Rows are read from the list at each paint, while the editing fields pick the
 * cell that holds an editor instead of text. The selection is also kept as clip ids, so followList
 * can put it back on the same clips after the list changed; the refreshing and keepPreview flags
 * tell selectedRowsChanged that a change was not the user's choice. During a clip drag dropRow
 * holds the boundary where the clips would land, painted as a line over the rows.
 */
#include "window/clips/clip-table-panel.h"

#include "clips/clip-table-ops.h"
#include "clips/clip-table-text.h"
#include "ui/clip-drag.h"
#include "ui/name-editor.h"
#include "ui/table-header-parts.h"
#include "window/clips/clip-badge.h"
#include "window/clips/clip-columns.h"
#include "window/clips/clip-drag-controls.h"
#include "window/clips/clip-table-controls.h"

#include <cmath>

namespace
{
// The chosen row stands out from both row shades at a glance, and from a dragged row.
const juce::Colour selectedShade (0xff253646), selectedEdge (0xff9197a1), oddRow (0xff000000), evenRow (0xff0c0c0c),
    draggedRow (0xff2c3238);
const juce::Colour selectedText (0xffe7e9ea), plainText (0xffd4d6dc), failureText (0xffef0101);

juce::Font cellFont()
{
    return juce::Font (13.5f);
}

// Rounded up, so a text 61.2 pixels wide gets 62 and is not cut for a fraction.
int measureText (const juce::Font& font, const juce::String& text)
{
    return (int)std::ceil (font.getStringWidthFloat (text));
}
} // namespace

ClipTablePanel::ClipTablePanel (ClipTableControls& controlsToUse)
    : controls (controlsToUse), clipList (controlsToUse.clipList)
{
    setName ("Clip list");
    addAndMakeVisible (table);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff22282a));
    table.setOutlineThickness (1);
    table.setMultipleSelectionEnabled (true);

    auto clipHeader = std::make_unique<ClipHeader>();
    // The plain pointer is taken before the table becomes the header's owner; it stays good as
    // long as the table keeps this header.
    header = clipHeader.get();
    header->onResetColumns = [this]
    {
        resetClipColumns (*header);
        controls.status.setStatus ("The clip list columns are back to the usual order and widths.");
    };
    table.setHeader (std::move (clipHeader));
    addClipColumns (*header);
    header->setStretchToFitActive (true);
    bool unreadableLayout = false;
    // Kept for comparison: watchColumns writes the setting when the header's text differs from
    // this, so putting back the stored layout does not by itself store it again.
    lastColumnLayout = restoreClipColumns (*header, controls.settings.getString ("clipColumns"), &unreadableLayout);
    if (unreadableLayout)
        controls.status.setStatus ("Could not read the stored clip column layout: the columns are in the usual order.",
                                   StatusKind::failure);

    columnWatch = std::make_unique<ColumnWatch>();
    columnWatch->onColumnsChanged = [this] (bool structural) { watchColumns (structural); };
    // The watch is added after the columns are built and restored, so it follows the changes from
    // here on.
    header->addListener (columnWatch.get());
    controls.host.hintOnHover (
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
    // True takes in the nested components too: right presses land on rows and cells, and mouseDown
    // and mouseUp must hear of them.
    table.addMouseListener (this, true);
}

ClipTablePanel::~ClipTablePanel()
{
    // The members still live while this body runs, so both listeners come off before the watch and
    // the table are destroyed.
    table.removeMouseListener (this);
    if (header != nullptr)
        header->removeListener (columnWatch.get());
}

void ClipTablePanel::watchColumns (bool structural)
{
    if (structural && keepFixedClipColumns (*header))
        return; // the repair changes the header again, and this runs once more
    const auto layout = header->toString();
    // One change can be reported more than once; the setting is written only when the layout's
    // text is new. A changed width is stored as well, but only a structural change makes the
    // window lay out again.
    if (layout != lastColumnLayout)
    {
        lastColumnLayout = layout;
        controls.settings.setString ("clipColumns", layout);
    }
    if (structural && controls.links.relayout)
        controls.links.relayout();
}

void ClipTablePanel::refresh()
{
    // Rows the table drops for a shorter list say nothing of the clips: followList decides.
    {
        // updateContent can call selectedRowsChanged when selected rows fall off the end, and the
        // flag makes that call return at once. The inner block ends the hold before the repaint.
        const juce::ScopedValueSetter<bool> hold (refreshing, true);
        table.updateContent();
    }
    // A clip's text can change while the number of rows stays the same, so the cells are painted
    // again in any case.
    table.repaint();
}

// Call this after the list changed and the table was refreshed: it moves the selection to the rows
// where the chosen clips now stand.
void ClipTablePanel::followList()
{
    const auto wanted = selection.follow (clipList, table.getSelectedRows(), table.getLastRowSelected());
    if (!wanted.change)
        return;
    const juce::ScopedValueSetter<bool> keep (keepPreview, true);
    // The last chosen row is left out and added at the end, because the table takes the row
    // selected last as its last one. For rows 1, 4 and 6 with 4 last, rows 1 and 6 are set first
    // and 4 joins them.
    auto others = wanted.rows;
    if (wanted.last >= 0)
        others.removeRange ({wanted.last, wanted.last + 1});
    table.setSelectedRows (others, juce::dontSendNotification);
    if (wanted.last >= 0)
        table.selectRow (wanted.last, true, false);
    // The rows above were set without a notice, and with no last row no other call would tell of
    // them. Where selectRow has already told, this finds the same ids and adds nothing.
    selectedRowsChanged (table.getLastRowSelected());
}

// The editing fields must be cleared first, as closeNameEditor does: the update then finds no cell
// being edited, and refreshComponentForCell deletes the editor.
void ClipTablePanel::dropRenameEditor()
{
    if (auto* editor = dynamic_cast<NameEditor*> (renameEditor.getComponent()))
        editor->dismiss();
    renameEditor = nullptr;
    table.updateContent();
}

void ClipTablePanel::resized()
{
    table.setBounds (getLocalBounds());
}

// --- model

int ClipTablePanel::getNumRows()
{
    return (int)clipList.size();
}

void ClipTablePanel::paintRowBackground (juce::Graphics& g, int row, int, int height, bool selected)
{
    // The table can paint before it has heard of a shorter list, so a row past the end is left
    // alone.
    if (!juce::isPositiveAndBelow (row, getNumRows()))
        return;
    const auto& clip = clipList.getRecords()[(size_t)row];
    auto* drag = controls.links.dragControls ? controls.links.dragControls() : nullptr;
    const auto draggedId = drag != nullptr ? drag->getDragClipId() : juce::String();
    if (draggedId.isNotEmpty() && isDragAndDropActive())
    {
        // The shade shows what a drop would move, by the same rule as itemDropped: the whole
        // selection when the dragged clip is part of it, otherwise that clip alone.
        const bool wholeSelection = selectedIds().contains (draggedId);
        if (clip.id == draggedId || (wholeSelection && selected))
        {
            g.fillAll (draggedRow);
            return;
        }
    }
    g.fillAll (selected ? selectedShade : (row % 2 == 1 ? oddRow : evenRow));
    if (selected)
    {
        g.setColour (selectedEdge);
        g.fillRect (0, 0, 3, height);
    }
}

void ClipTablePanel::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    if (!juce::isPositiveAndBelow (row, getNumRows()))
        return;
    const auto& clip = clipList.getRecords()[(size_t)row];
    const auto colour = selected ? selectedText : plainText;
    int x = 6;
    if (columnId == 1)
    {
        // Badges are drawn before the check for an open editor, so they stay while the name is
        // edited, and the name starts to their right.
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
    if (clip.id == editingId && columnId == editingField)
        return; // the editor stands over the text

    const auto text = clipCellText (clip, row, columnId);
    // The Quality column, 11, keeps the plain colour here whatever its text says.
    g.setColour (columnId != 11 && looksLikeFailure (text) ? failureText : colour);
    g.setFont (cellFont());
    // Four pixels stay free on the right: a cell 200 wide with no badges leaves 200 - 4 - 6 = 190.
    // A very narrow cell gives 0, not a negative width.
    const int room = std::max (0, width - 4 - x);
    // A row with no sound says its state beside its name; where the Name column is too narrow for
    // both, the state stands in the Quality cell, which such a row leaves empty.
    const auto state = clipShownState (clip);
    if (state.isNotEmpty() && stateStandsInQuality (clip))
    {
        if (columnId == 11)
        {
            // The colour is judged by the Name cell's text, so the state looks the same in either
            // column.
            g.setColour (looksLikeFailure (clipCellText (clip, row, 1)) ? failureText : colour);
            // Squeezed a little before it is shortened: the cell is narrow at the window's first size.
            g.drawFittedText (state, x, 0, room, height, juce::Justification::centredLeft, 1, 0.75f);
            return;
        }
        if (columnId == 1)
        {
            g.drawText (clip.name, x, 0, room, height, juce::Justification::centredLeft, true);
            return;
        }
    }
    // Otherwise a narrow Name column shortens the name, not the state.
    if (columnId == 1 && state.isNotEmpty())
    {
        const auto stateText = " (" + state + ")";
        const int nameRoom = clipNameRoom (cellFont(), clip.name, stateText, room);
        // Less than the full room means that name and state do not fit together. When they do, the
        // whole text is drawn at the end as in other cells.
        if (nameRoom < room)
        {
            // The state follows the shortened name as drawn, not the room it was given.
            juce::GlyphArrangement shortened;
            // Shortening stops at a whole letter, so the drawn name can be narrower than its room:
            // with 80 given and 73 drawn, the state starts 73 pixels in and leaves no gap.
            shortened.addCurtailedLineOfText (cellFont(), clip.name, 0.0f, 0.0f, (float)nameRoom, true);
            const int drawn = std::min (nameRoom, (int)std::ceil (shortened.getBoundingBox (0, -1, true).getRight()));
            g.drawText (clip.name, x, 0, nameRoom, height, juce::Justification::centredLeft, true);
            g.drawText (stateText, x + drawn, 0, room - drawn, height, juce::Justification::centredLeft, true);
            return;
        }
    }
    g.drawText (text, x, 0, room, height, juce::Justification::centredLeft, true);
}

bool ClipTablePanel::stateStandsInQuality (const ClipRecord& clip) const
{
    auto& header = table.getHeader();
    // The state moves over only for a clip without audio, with the Quality column shown and its
    // cell empty; otherwise it would be hidden or cover other text.
    if (clip.audio != nullptr || !header.isColumnVisible (11) || clipCellText (clip, 0, 11).isNotEmpty())
        return false;
    // These sums must stay the same as the ones in paintCell. Both columns ask this method, so the
    // state is drawn in one of them and not in both or neither.
    const int x = 6 + (clipBadgeText (clip).isNotEmpty() ? clipBadgeWidth (clip) : 0);
    const int room = std::max (0, header.getColumnWidth (1) - 4 - x);
    const auto stateText = " (" + clipShownState (clip) + ")";
    return measureText (cellFont(), clip.name) + measureText (cellFont(), stateText) > room;
}

// Gives the name the room the state leaves, but at least three letters and an ellipsis. In a room
// of 120 with a name of 100, a state of 50 leaves the name 70; a state of 110 would leave 10, so
// the name takes its least width, say 30, and the state is shortened.
int clipNameRoom (const juce::Font& font, const juce::String& name, const juce::String& stateText, int room)
{
    const int nameWidth = measureText (font, name), stateWidth = measureText (font, stateText);
    if (nameWidth + stateWidth <= room)
        return room;
    // A name shorter than that least width asks for no more than its own.
    const int leastName =
        std::min (nameWidth, measureText (font, name.substring (0, 3) + juce::String::fromUTF8 ("\u2026")));
    // The least width may itself exceed the room, so the result is held between 0 and the room.
    return juce::jlimit (0, room, std::max (room - stateWidth, leastName));
}

// The table hands over the cell's old component, and what is returned becomes the table's. The old
// one must therefore be returned or deleted here; an ordinary cell gets null and is painted by
// paintCell.
juce::Component* ClipTablePanel::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    const bool editing = editingField > 0 && editingId.isNotEmpty() && columnId == editingField &&
                         juce::isPositiveAndBelow (row, getNumRows()) &&
                         clipList.getRecords()[(size_t)row].id == editingId;
    if (!editing)
    {
        // Tested before the delete, so that renameEditor is not left naming an editor that is
        // gone.
        if (existing != nullptr && existing == renameEditor.getComponent())
            renameEditor = nullptr;
        delete existing;
        return nullptr;
    }
    // A live editor stays through a refresh, with its caret and selection as they are.
    if (auto* reused = dynamic_cast<NameEditor*> (existing); reused != nullptr && !reused->isDone())
        return reused;
    delete existing;

    auto* editor = new NameEditor();
    editor->setText (editText, juce::dontSendNotification);
    // The commit runs later, when editingId and editingField may be cleared or mean another cell,
    // so the editor carries its own copies.
    const auto id = editingId;
    const int field = editingField;
    juce::Component::SafePointer<ClipTablePanel> safe (this);
    juce::Component::SafePointer<juce::Component> self (editor);
    editor->onTextChange = [safe, self, editor]
    {
        // Only the editor now in use may write editText; one already replaced would overwrite the
        // new one's text.
        if (safe != nullptr && self != nullptr && safe->getRenameEditor() == editor)
            safe->editText = editor->getText();
    };
    // The table rebuilds its cells while the commit applies, so the commit runs as a later step.
    editor->onCommit = [safe, id, field] (const juce::String& text)
    {
        juce::MessageManager::callAsync (
            [safe, id, field, text]
            {
                if (safe != nullptr)
                    safe->commitCellEdit (id, field, text);
            });
    };
    // Posted like the commit, because the cancel's refresh deletes the very editor that is
    // calling.
    editor->onCancel = [safe]
    {
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->cancelCellEdit();
            });
    };
    // The text starts to the right of the badges in the Name column, close to where the name is
    // painted, and 6 pixels in elsewhere.
    const int indent = columnId == 1 ? 6 + clipBadgeWidth (clipList.getRecords()[(size_t)row]) : 6;
    editor->setIndents (indent, 0);
    renameEditor = editor;
    return editor;
}

void ClipTablePanel::cellClicked (int row, int, const juce::MouseEvent& event)
{
    // A right press opens its menu on the release (mouseUp).
    if (!juce::isPositiveAndBelow (row, getNumRows()) || event.mods.isPopupMenu())
        return;
    // A click on the row already selected changes no selection, and still means that clip.
    if (controls.links.showClipAgain)
        controls.links.showClipAgain();
    // The table reports no selection change for a row already selected, so the current row is set
    // here too.
    clipList.setCurrentRow (row);
}

void ClipTablePanel::cellDoubleClicked (int row, int columnId, const juce::MouseEvent&)
{
    if (!juce::isPositiveAndBelow (row, getNumRows()))
        return;
    const auto& clip = clipList.getRecords()[(size_t)row];
    // Copied, because the calls below work on the list and must not depend on a reference into it.
    const auto id = clip.id;
    if (columnId == 1)
    {
        if (clip.state == ClipState::capturing)
            return;
        // The row is selected before the preview starts: the other way round, selectedRowsChanged
        // could take it for a new choice and stop the sound just begun.
        if (table.getNumSelectedRows() != 1 || !table.isRowSelected (row))
            table.selectRow (row);
        clipList.setCurrentRow (row);
        if (controls.links.commands.preview.start)
            controls.links.commands.preview.start (id);
        return;
    }
    if (columnId == 9)
    {
        if (controls.links.commands.openMetadataWindow)
            controls.links.commands.openMetadataWindow (id, true);
        return;
    }
    // These columns are typed in place, the column number being the field number; a double-click
    // on column 7 or 11 does nothing.
    const bool editable = columnId == 10 || (columnId >= 2 && columnId <= 6) || columnId == 8;
    if (editable && (clip.state != ClipState::capturing || columnId == 10))
        editClipCell (id, columnId);
}

void ClipTablePanel::backgroundClicked (const juce::MouseEvent&)
{
    // A right press on the background opens the list menu on its release (mouseUp).
}

// Measures the title and the text of each row, so the time grows with the list. A text 100 pixels
// wide without badges asks for 100 + 10 + 6 = 116, and no column gets more than 600.
int ClipTablePanel::getColumnAutoSizeWidth (int columnId)
{
    const juce::Font titleFont (14.0f, juce::Font::bold);
    int widest = measureText (titleFont, header->getColumnName (columnId)) + 16;
    for (int row = 0; row < getNumRows(); ++row)
    {
        const auto& clip = clipList.getRecords()[(size_t)row];
        int margin = 6;
        if (columnId == 1 && clipBadgeText (clip).isNotEmpty())
            margin = measureText (clipBadgeFont(), clipBadgeText (clip)) + 12;
        widest = std::max (widest, measureText (cellFont(), clipCellText (clip, row, columnId)) + 10 + margin);
    }
    return std::min (widest, 600);
}

juce::String ClipTablePanel::getCellTooltip (int row, int columnId)
{
    return juce::isPositiveAndBelow (row, getNumRows()) ? clipCellTooltip (columnId) : juce::String();
}

void ClipTablePanel::selectedRowsChanged (int lastRowSelected)
{
    // Rows dropped during refresh() are not a choice; the noted ids must stay as they were for
    // followList to find those clips again.
    if (refreshing)
        return;
    juce::StringArray ids;
    const auto rows = table.getSelectedRows();
    for (int i = 0; i < rows.size(); ++i)
        if (const auto id = clipList.idAt (rows[i]); id.isNotEmpty())
            ids.add (id);
    // Rows that moved under the same clips are no new choice.
    const bool otherClips = ids != selection.getSelectedIds();
    // Noted after the comparison above, which needs the old ids, and also for changes made by
    // commands, so followList starts from what is selected now.
    selection.noteSelected (ids);
    if (otherClips && controls.links.showClipAgain)
        controls.links.showClipAgain();

    // A choice of another row silences the preview. This must come before the current row moves
    // below, since it compares with the old one. A cleared selection gives -1 and stops nothing.
    if (!keepPreview && previewPlaying() && lastRowSelected >= 0 && lastRowSelected != clipList.getCurrentRow())
    {
        if (controls.links.commands.preview.stop)
            controls.links.commands.preview.stop();
        controls.status.setStatus ("Stopped");
    }
    if (!keepPreview && juce::isPositiveAndBelow (lastRowSelected, getNumRows()) &&
        lastRowSelected != clipList.getCurrentRow())
        clipList.setCurrentRow (lastRowSelected);
}

void ClipTablePanel::deleteKeyPressed (int)
{
    controls.removeClips (selectedIds());
}

// --- row moves

int ClipTablePanel::dropRowAt (juce::Point<int> position) const
{
    // Gives a boundary between rows, not a row: 0 lies above the first row and the list's size
    // below the last. To the left or right of the table it is -1, which means no drop.
    const auto local = table.getLocalPoint (this, position);
    if (local.x < 0 || local.x >= table.getWidth())
        return -1;
    return clipDropBoundary (local.y, table.getHeight(), table.getHeaderHeight(),
                             table.getViewport()->getViewPositionY(), table.getRowHeight(), (int)clipList.size());
}

bool ClipTablePanel::isInterestedInDragSource (const SourceDetails& details)
{
    return isClipDrag (details.description.toString());
}

void ClipTablePanel::itemDragEnter (const SourceDetails& details)
{
    itemDragMove (details);
}

void ClipTablePanel::itemDragMove (const SourceDetails& details)
{
    const int boundary = dropRowAt (details.localPosition);
    // Moves arrive far more often than the boundary changes, so only a new boundary repaints.
    if (boundary != dropRow)
    {
        dropRow = boundary;
        repaint();
        table.repaint();
    }
}

void ClipTablePanel::dragOperationStarted (const SourceDetails&)
{
    if (auto* drag = controls.links.dragControls ? controls.links.dragControls() : nullptr)
        drag->dragStarted();
}

void ClipTablePanel::dragOperationEnded (const SourceDetails& details)
{
    if (auto* drag = controls.links.dragControls ? controls.links.dragControls() : nullptr)
        drag->dragEnded();
    // A drag can also end away from the table or be given up, so the line is cleared here too.
    itemDragExit (details);
    // Painted even when no line was shown, because the dragged rows still carry their drag shade.
    table.repaint();
}

void ClipTablePanel::refreshDropRow()
{
    // Works out the boundary again from the pointer's present place, without a drag event, and
    // only while a line is shown.
    if (dropRow < 0)
        return;
    const int boundary = dropRowAt (getMouseXYRelative());
    if (boundary != dropRow)
    {
        dropRow = boundary;
        repaint();
        table.repaint();
    }
}

void ClipTablePanel::itemDragExit (const SourceDetails&)
{
    if (dropRow >= 0)
    {
        dropRow = -1;
        repaint();
        table.repaint();
    }
}

void ClipTablePanel::itemDropped (const SourceDetails& details)
{
    // Taken from the drop's own position and not from dropRow, which holds the place of the last
    // move.
    const int boundary = dropRowAt (details.localPosition);
    dropRow = -1;
    repaint();
    table.repaint();
    if (boundary < 0)
        return;
    const auto dragged = draggedClipId (details.description.toString());
    const auto selected = selectedIds();
    // A dragged clip that is selected takes the whole selection along; an unselected one moves
    // alone and the selection is left out.
    controls.moveClipsTo (selected.contains (dragged) ? selected : juce::StringArray{dragged}, boundary);
}

// --- file drops

bool ClipTablePanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return isInterestingFileDrop (files);
}

void ClipTablePanel::fileDragEnter (const juce::StringArray&, int, int)
{
    if (!fileDragOver)
    {
        fileDragOver = true;
        repaint();
    }
}

void ClipTablePanel::fileDragExit (const juce::StringArray&)
{
    if (fileDragOver)
    {
        fileDragOver = false;
        repaint();
    }
}

void ClipTablePanel::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the drag without a fileDragExit, so the frame is cleared here.
    fileDragOver = false;
    repaint();
    controls.importFiles (files);
}

// Painted after the children, since the table fills the panel and would cover anything drawn in
// paint().
void ClipTablePanel::paintOverChildren (juce::Graphics& g)
{
    if (fileDragOver)
    {
        g.setColour (juce::Colour (0xff8eb6d9));
        g.drawRect (table.getBounds().expanded (1), 2);
    }
    const int rowHeight = table.getRowHeight();
    if (dropRow < 0 || rowHeight <= 0 || !table.isShowing())
        return;
    // The boundary's height within the table: with rows of 32, a header of 30 and the list
    // scrolled by 40, boundary 3 lies at 96 + 30 - 40 = 86.
    const int y = rowHeight * dropRow + table.getHeaderHeight() - table.getViewport()->getViewPositionY();
    const auto rows = table.getViewport()->getBounds().withTrimmedTop (table.getHeaderHeight()) + table.getPosition();
    const auto area = rows.getIntersection (getLocalBounds());
    if (area.isEmpty() || y + table.getY() < rows.getY() || y + table.getY() > rows.getBottom())
        return;
    g.setColour (juce::Colour (0xff6e7681));
    // A boundary right at the lower edge passes the check above but would fall one pixel outside,
    // so the line is held inside the area.
    g.fillRect (area.getX(), juce::jlimit (area.getY(), area.getBottom() - 1, table.getY() + y), area.getWidth(), 1);
}
