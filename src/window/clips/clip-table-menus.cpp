/*
 * Answers the commands' questions about the selected rows, runs the inline cell editor and opens
 * the table's menus. An edit goes from editClipCell to openCellEditor, which sets the editing
 * fields and refreshes so that the table builds the editor there, and ends in commitCellEdit or
 * cancelCellEdit. A right press notes its target in mouseDown, mouseUp opens the menu, and
 * handleMenuChoice acts later on the ids and ticks taken when the menu opened. Clips are carried
 * by id across these later steps, because row numbers may have changed by then.
 */
#include "window/clips/clip-table-panel.h"

#include "clips/clip-table-text.h"
#include "ui/focus-claim.h"
#include "ui/name-editor.h"
#include "ui/table-header-parts.h"
#include "window/clips/clip-table-controls.h"

namespace
{
// Zero counts like one: with "Remove", "Remove " and " clips", n = 0 or 1 gives "Remove" and n = 3
// gives "Remove 3 clips".
juce::String counted (int n, const juce::String& one, const juce::String& prefix, const juce::String& plural)
{
    return n <= 1 ? one : prefix + juce::String (n) + plural;
}
// The name editor takes the keys with its text selected, also when it opens from a menu, whose
// window hands the keys back to the table as it closes.
void claimNameEditorFocus (juce::TextEditor& editor)
{
    // The callback holds the editor weakly, so a call that comes after the table deleted it does
    // nothing.
    claimKeyboardFocus (editor,
                        [safe = juce::Component::SafePointer<juce::TextEditor> (&editor)]
                        {
                            if (safe != nullptr)
                                safe->selectAll();
                        });
}
} // namespace

bool ClipTablePanel::previewPlaying() const
{
    // Calling an empty std::function throws, so a link that was not set counts as no preview
    // playing.
    return controls.links.commands.preview.isPlaying && controls.links.commands.preview.isPlaying();
}

// --- the selection, as the commands ask it

juce::StringArray ClipTablePanel::selectedIds() const
{
    // The ids come in row order, not in the order of the clicks. A row for which the list gives no
    // clip is skipped, so there can be fewer ids than selected rows.
    juce::StringArray ids;
    const auto rows = table.getSelectedRows();
    for (int i = 0; i < rows.size(); ++i)
        if (const auto* clip = clipList.at (rows[i]))
            ids.add (clip->id);
    return ids;
}

// The row chosen last wins while it is still selected, otherwise the topmost selected row. With
// rows 2, 5 and 7 selected and 5 chosen last the answer is 5; with nothing selected it is -1.
int ClipTablePanel::selectedRow() const
{
    const int last = table.getLastRowSelected();
    if (last >= 0 && table.isRowSelected (last))
        return last;
    const auto rows = table.getSelectedRows();
    return rows.isEmpty() ? -1 : rows[0];
}

int ClipTablePanel::highlight (const juce::StringArray& ids)
{
    // The rows change on a command's behalf here: while this is set, selectedRowsChanged neither
    // stops a playing preview nor moves the current row. The old value returns when the method
    // ends.
    const juce::ScopedValueSetter<bool> keep (keepPreview, true);
    table.deselectAllRows();
    bool first = true;
    for (int i = 0; i < clipList.size(); ++i)
        if (ids.contains (clipList.idAt (i)))
        {
            // The first match replaces the selection and later ones join it, without scrolling.
            // Matches are found in list order, so the row returned is the lowest one in the table,
            // whatever the order of the ids.
            table.selectRow (i, true, first);
            first = false;
        }
    return table.getLastRowSelected();
}

// Unlike highlight, this counts as a choice: selectedRowsChanged makes the row current and stops a
// preview that plays another clip.
void ClipTablePanel::selectRow (int row)
{
    table.selectRow (row);
}

void ClipTablePanel::clear()
{
    const juce::ScopedValueSetter<bool> keep (keepPreview, true);
    table.deselectAllRows();
}

void ClipTablePanel::scrollTo (int row)
{
    table.scrollToEnsureRowIsOnscreen (row);
}

// --- the inline editor

void ClipTablePanel::editClipCell (const juce::String& id, int field)
{
    const auto* clip = std::as_const (clipList).find (id);
    if (clip == nullptr || field <= 0 || clip->state == ClipState::capturing)
        return;
    auto* editor = dynamic_cast<NameEditor*> (getRenameEditor());
    // This very cell is open already: it gets the keys back and keeps what was typed, where a new
    // opening would load the clip's stored text again.
    if (editingId == id && editingField == field && editor != nullptr && !editor->isDone())
    {
        claimNameEditorFocus (*editor);
        return;
    }
    // No live editor stands in the way, so the cell opens at once. The field is set first because
    // openCellEditor reads it.
    if (editor == nullptr || editor->isDone() || editingId.isEmpty())
    {
        editingField = field;
        openCellEditor (id);
        return;
    }
    // The open editor commits first; its commit opens this cell.
    nextEditId = id;
    // The target must be stored before commit(): the commit reaches commitCellEdit as a later
    // message, which stores the old text and then picks up this pair.
    nextEditField = field;
    editor->commit();
}

// Shows no editor itself: it sets the fields that refreshComponentForCell reads and refreshes, and
// the table then asks for the cell's component.
void ClipTablePanel::openCellEditor (const juce::String& id)
{
    nextEditId = {};
    nextEditField = 0;
    editingId = id;
    if (editingField <= 0)
        editingField = 1;
    // The clip's text is copied once. From then on editText follows the typing, so an editor that
    // the table has to build again goes on with the typed text.
    if (const auto* clip = std::as_const (clipList).find (id))
        editText = clipFieldText (*clip, editingField);
    // The table makes components for rows in view, so the row is scrolled in before the refresh
    // asks for the editor.
    if (const int row = clipList.indexOf (id); row >= 0)
    {
        table.selectRow (row);
        table.scrollToEnsureRowIsOnscreen (row);
    }
    refresh();
    juce::Component::SafePointer<ClipTablePanel> safe (this);
    // The keys are claimed in a later message, when the menu that may have led here has closed.
    juce::MessageManager::callAsync (
        [safe, id]
        {
            // By then the panel may be gone, or the edit ended or moved to another clip, which
            // claims the keys for itself.
            if (safe == nullptr || safe->editingId != id)
                return;
            if (auto* editor = dynamic_cast<juce::TextEditor*> (safe->getRenameEditor());
                editor != nullptr && editor->isShowing())
                claimNameEditorFocus (*editor);
        });
}

// Clears the state only; the editor component goes when the table next updates its cells. A commit
// passes true so that the cell waiting its turn survives.
void ClipTablePanel::forgetEdit (bool keepNext)
{
    if (!keepNext)
    {
        nextEditId = {};
        nextEditField = 0;
    }
    editingId = {};
    editingField = 0;
    editText = {};
}

void ClipTablePanel::commitCellEdit (const juce::String& id, int field, const juce::String& text)
{
    // Forgotten before the text is stored: a refresh caused by the change then finds no cell being
    // edited and does not build the editor again.
    forgetEdit (true);
    if (field == 1)
        controls.renameClip (id, text);
    else
        controls.setClipField (id, field, text);
    // forgetEdit set editingField to 0, so the waiting field is put back before the next cell
    // opens; without it openCellEditor would fall back to the name, field 1.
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
        refresh();
}

void ClipTablePanel::cancelCellEdit()
{
    forgetEdit (false);
    refresh();
}

void ClipTablePanel::closeNameEditor()
{
    // Nothing is committed, and a cell waiting its turn is dropped too.
    forgetEdit (false);
    dropRenameEditor();
}

// --- right presses

// The table opens a menu on the press only for a row that was not selected, and on the release
// only for one that was, when the press was shorter than 300 ms and did not move: a right-click
// held a little longer did nothing. Here every right press opens its menu once, on its release,
// when no button holds the pointer any more.
int ClipTablePanel::menuTargetAt (const juce::MouseEvent& e)
{
    // Gives a row number, listMenu for the empty space below the rows, or noMenu. The panel
    // listens to the table's nested components as well, so the pressed one can lie several levels
    // down.
    const auto* inside = e.eventComponent;
    if (inside == nullptr || !(inside == &table || table.isParentOf (inside)))
        return noMenu;
    // Climbs from the pressed component to the table: the header, a scroll bar and the open editor
    // keep their own right-click.
    for (const juce::Component* c = inside; c != nullptr && c != &table; c = c->getParentComponent())
        if (c == header || dynamic_cast<const juce::ScrollBar*> (c) != nullptr || c == renameEditor.getComponent())
            return noMenu;
    const auto* viewport = table.getViewport();
    const auto at = e.getEventRelativeTo (&table).getPosition();
    if (viewport == nullptr || !viewport->getBounds().contains (at))
        return noMenu;
    const int row = table.getRowContainingPosition (at.x, at.y);
    return juce::isPositiveAndBelow (row, getNumRows()) ? row : listMenu;
}

void ClipTablePanel::mouseDown (const juce::MouseEvent& e)
{
    pressedMenuTarget = e.mods.isPopupMenu() ? menuTargetAt (e) : noMenu;
}

void ClipTablePanel::mouseUp (const juce::MouseEvent& e)
{
    // Taken and cleared in one step, so one press opens one menu at most. A release outside the
    // table opens none.
    const int target = std::exchange (pressedMenuTarget, noMenu);
    if (target == noMenu || !e.mods.isPopupMenu() ||
        !table.getLocalBounds().contains (e.getEventRelativeTo (&table).getPosition()))
        return;
    if (target == listMenu)
    {
        showListMenu();
        return;
    }
    // The list can have become shorter between press and release.
    if (!juce::isPositiveAndBelow (target, getNumRows()))
        return;
    // A selected row keeps the whole selection, so the menu acts on all of it; another row is
    // first selected alone.
    if (!table.isRowSelected (target))
        table.selectRow (target);
    showRowMenu (target);
}

// --- menus

void ClipTablePanel::showRowMenu (int row)
{
    auto ids = selectedIds();
    const auto clickedId = clipList.getRecords()[(size_t)row].id;
    if (ids.isEmpty())
        ids.add (clickedId);
    const int n = ids.size();
    // Read from the clips' settings only: what an item needs is done when it is chosen.
    const auto state = rowMenuState (clipList, ids, clickedId, controls.exportContext());
    const auto ticks = state.ticks;

    juce::PopupMenu menu, metadata, convert, dither, exportMenu, showIn;
    // The item numbers are the cases of handleMenuChoice, and must not meet those of the Hide
    // items, which are tried first. Zero is taken: it means the menu was dismissed.
    menu.addItem (1, "Rename", n <= 1);
    metadata.addItem (31, "View", state.clickedFound);
    metadata.addItem (32, "Edit", state.clickedFound && !state.clickedCapturing);
    metadata.addItem (30, counted (n, "Update", "Update ", " clips"));
    menu.addSubMenu ("Metadata", metadata);
    menu.addItem (7, "Normalize", true, ticks[0]);
    convert.addItem (10, "Mono", true, ticks[1]);
    convert.addItem (11, "Stereo", true, ticks[2]);
    menu.addSubMenu ("Convert", convert);
    const char* ditherNames[] = {"No dither", "Rectangular", "Triangular", "Noise shaped"};
    // Items 20 to 23 carry the dither mode as the number less 20.
    for (int d = 0; d < 4; ++d)
        dither.addItem (20 + d, ditherNames[d], true, state.sharedDither == d);
    menu.addSubMenu ("Dither", dither);
    menu.addItem (8, counted (n, "Analyze", "Analyze ", " clips"), state.canAnalyze);
    menu.addItem (60, counted (n, "Crop clip", "Crop ", " clips"), state.canCrop);
    menu.addItem (47, counted (n, "Reset sample", "Reset ", " samples"));
    menu.addSeparator();
    // Single clip means the clicked clip even when several are selected.
    exportMenu.addItem (46, "Single clip", state.clickedReady);
    exportMenu.addItem (40, "Export All");
    menu.addSubMenu ("Export", exportMenu, state.clickedReady);
    menu.addItem (50, "Import...", !controls.isImportChooserOpen());
    showIn.addItem (70, "Browser", state.hasWebPage);
    showIn.addItem (71, "Folder", state.savedThere);
    menu.addSubMenu ("Show in", showIn, n <= 1 && (state.hasWebPage || state.savedThere));
    menu.addSeparator();
    menu.addItem (2, counted (n, "Remove", "Remove ", " clips"));
    menu.addSeparator();
    menu.addItem (3, "Clear list");
    menu.addSeparator();
    showMenu (std::move (menu), ids, clickedId, ticks);
}

void ClipTablePanel::showMenu (juce::PopupMenu menu, const juce::StringArray& ids, const juce::String& clickedId,
                               std::array<bool, 3> ticks)
{
    juce::PopupMenu hide;
    if (controls.links.buildHideMenu)
        controls.links.buildHideMenu (hide);
    menu.addSubMenu ("Hide", hide);
    menu.addItem (12, "Reset view");
    menu.addItem (6, "Refresh list");

    // The menu returns at once and its answer comes later, so the lambda owns copies of the ids
    // and ticks and checks that the panel still lives.
    juce::Component::SafePointer<ClipTablePanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safe, ids, clickedId, ticks] (int choice)
                        {
                            if (safe != nullptr && choice != 0)
                                safe->handleMenuChoice (choice, ids, clickedId, ticks);
                        });
}

void ClipTablePanel::showListMenu()
{
    juce::PopupMenu menu, exportMenu;
    const auto state = listMenuState (clipList);
    if (state.hasClips)
    {
        exportMenu.addItem (46, "Single clip", state.currentReady);
        exportMenu.addItem (40, "Export All", state.anyReady);
        menu.addSubMenu ("Export", exportMenu, state.currentReady || state.anyReady);
        menu.addItem (50, "Import...", !controls.isImportChooserOpen());
        menu.addSeparator();
        menu.addItem (3, "Clear list");
        menu.addSeparator();
    }
    // No row was clicked: the current clip takes the clicked one's place for Single clip, and the
    // ids stay empty because no item here uses them.
    showMenu (std::move (menu), {}, state.currentId, {});
}

void ClipTablePanel::handleMenuChoice (int choice, const juce::StringArray& ids, const juce::String& clickedId,
                                       std::array<bool, 3> ticks)
{
    auto& links = controls.links;
    // The window's own items come first; a choice it handled goes no further.
    if (links.handleHideMenuItem && links.handleHideMenuItem (choice))
        return;
    auto& commands = controls.getController();
    switch (choice)
    {
    case 1:
        editClipCell (ids.isEmpty() ? clickedId : ids[0], 1);
        break;
    case 30:
        controls.updateClipMetadata (ids);
        break;
    case 31:
    case 32:
        if (links.commands.openMetadataWindow)
            links.commands.openMetadataWindow (clickedId, choice == 32);
        break;
    case 7:
        // The new value is the opposite of the tick the menu showed, for all the ids alike: ticked
        // Normalize sends false, even if a clip changed while the menu was open.
        commands.applySaveOption (clipList.setNormalize (ids, !ticks[0]));
        break;
    case 10:
        commands.applySaveOption (clipList.setMono (ids, !ticks[1]));
        break;
    case 11:
        commands.applySaveOption (clipList.setSpread (ids, !ticks[2]));
        break;
    case 20:
    case 21:
    case 22:
    case 23:
        // Choice 22 gives mode 2, Triangular.
        commands.applySaveOption (clipList.setDither (ids, choice - 20));
        break;
    case 8:
        controls.analyzeClips (ids);
        break;
    case 60:
        controls.cropClips (ids);
        break;
    case 47:
        commands.resetSamples (ids);
        break;
    case 46:
        controls.exportSelectedClips ({clickedId});
        break;
    case 40:
        controls.exportAllClips();
        break;
    case 50:
        controls.chooseSoundsToImport();
        break;
    case 70:
        if (links.showClipPage)
            links.showClipPage (clickedId);
        break;
    case 71:
        commands.showInFolder (clickedId);
        break;
    case 2:
        controls.removeClips (ids);
        break;
    case 3:
        controls.clearClipList();
        break;
    case 12:
        if (links.resetLayout)
            links.resetLayout();
        break;
    case 6:
        if (links.refreshPageCaptures)
            links.refreshPageCaptures();
        else
            refresh();
        break;
    default:
        break;
    }
}
