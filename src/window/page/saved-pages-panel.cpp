/*
 * Shows saved pages and folders as rows that depend on one mode: the list itself, a choice of
 * folder for a page, the actions on a folder, or a name being typed. Clicks on the header and
 * footer reach BookmarkPanel directly, and clicks on rows come through RowList. They change the
 * mode or call the owner, and rebuildRows then derives the rows, the height and the layout from
 * the current state. The panel does not edit its own items or folders: the owner makes the change
 * and passes new data to setItems.
 */
#include "window/page/saved-pages-panel.h"

#include "page/bookmarks-file.h"

namespace page
{
namespace
{
const juce::Colour black (0xff000000), hoverFill (0xff1a1a1a), hotText (0xffe7e9ea), plainText (0xffd4d6dc),
    dimText (0xff9197a1), lineColour (0xff6e7681);

juce::String backMark()
{
    return juce::String::charToString ((juce::juce_wchar)0x2039) + "  ";
}
} // namespace

std::vector<BookmarkItem> bookmarkItemsFrom (const SavedPages& saved)
{
    std::vector<BookmarkItem> items;
    items.reserve (saved.pages.size());
    for (auto& p : saved.pages)
        items.push_back ({p.title, p.url, p.folder});
    return items;
}

// Works only from its arguments. openFolder matters in list mode and movingAddress in movePage
// mode; nameEntry gives no rows, as the text field takes their place.
std::vector<BookmarkRow> buildBookmarkRows (BookmarkMode mode, const std::vector<BookmarkItem>& items,
                                            const juce::StringArray& folders, const juce::String& openFolder,
                                            const juce::String& movingAddress)
{
    std::vector<BookmarkRow> rows;
    auto pageRow = [] (const BookmarkItem& item)
    {
        BookmarkRow r;
        r.kind = BookmarkRow::pageRow;
        r.text = item.title;
        r.url = item.url;
        r.folder = item.folder;
        return r;
    };
    auto actionRow = [] (const juce::String& text, int action, const juce::String& folder)
    {
        BookmarkRow r;
        r.kind = BookmarkRow::actionRow;
        r.text = text;
        r.action = action;
        r.folder = folder;
        return r;
    };

    switch (mode)
    {
    case BookmarkMode::list:
        if (openFolder.isEmpty())
        {
            // Folder rows come first, each with its page count, then the pages without a folder.
            // The empty test keeps an unfiled page out of the counts. With folders A and B and
            // three pages in A, A and none, the rows are A (2), B (0) and the loose page.
            for (auto& f : folders)
            {
                BookmarkRow r;
                r.kind = BookmarkRow::folderRow;
                r.text = r.folder = f;
                for (auto& item : items)
                    r.count += (item.folder.isNotEmpty() && sameFolderName (item.folder, f)) ? 1 : 0;
                rows.push_back (r);
            }
            for (auto& item : items)
                if (item.folder.isEmpty())
                    rows.push_back (pageRow (item));
        }
        else
        {
            for (auto& item : items)
                if (item.folder.isNotEmpty() && sameFolderName (item.folder, openFolder))
                    rows.push_back (pageRow (item));
        }
        break;

    case BookmarkMode::movePage:
    {
        juce::String current;
        // Pages are matched by pageKey, not by the raw address, and the first match decides where
        // the page is now. No match leaves current empty, as for a page in the main list.
        const auto key = pageKey (movingAddress);
        for (auto& item : items)
            if (pageKey (item.url) == key)
            {
                current = item.folder;
                break;
            }
        if (current.isNotEmpty())
            rows.push_back (actionRow ("Main list", BookmarkRow::toMainList, {}));
        // The place the page is already in is left out. With folders A and B, a page in A gets
        // Main list, B and New folder; an unfiled page gets A, B and New folder.
        for (auto& f : folders)
            if (current.isEmpty() || !sameFolderName (f, current))
                rows.push_back (actionRow (f, BookmarkRow::intoFolder, f));
        rows.push_back (actionRow ("New folder", BookmarkRow::newFolderAction, {}));
        break;
    }

    case BookmarkMode::folderActions:
        rows.push_back (actionRow ("Rename", BookmarkRow::renameAction, {}));
        rows.push_back (actionRow ("Remove folder", BookmarkRow::removeFolderAction, {}));
        break;

    case BookmarkMode::nameEntry:
        break;
    }
    return rows;
}

// The height of the row area. At most seven rows show and the rest scroll: 3 rows give 138 pixels,
// 10 rows give 322. An empty list gets 72 pixels for the hint that paint draws there.
int bookmarkListHeight (BookmarkMode mode, int rowCount)
{
    if (mode == BookmarkMode::nameEntry)
        return 0;
    if (mode == BookmarkMode::list && rowCount == 0)
        return 72;
    return juce::jlimit (bookmarkRowHeight, 7 * bookmarkRowHeight, rowCount * bookmarkRowHeight);
}

// 104 is the header's 40 plus the footer's 64; the other modes have no footer. Three rows in list
// mode make 138 + 104 = 242, and the two folder actions make 92 + 40 = 132. These numbers have to
// change along with the header and footer constants.
int bookmarkPanelHeight (BookmarkMode mode, int rowCount)
{
    return bookmarkListHeight (mode, rowCount) + (mode == BookmarkMode::list ? 104 : 40);
}

juce::String bookmarkHeaderText (BookmarkMode mode, const juce::String& openFolder, const juce::String& targetFolder)
{
    if (mode == BookmarkMode::movePage)
        return backMark() + "Move into";
    if (mode == BookmarkMode::folderActions)
        return backMark() + targetFolder;
    return openFolder.isEmpty() ? juce::String ("New folder") : backMark() + openFolder;
}

juce::String folderCountText (int count)
{
    if (count <= 0)
        return "Empty";
    return count == 1 ? juce::String ("1 page") : juce::String (count) + " pages";
}

// Draws the panel's rows at a fixed height and finds a row by dividing y by that height. It keeps
// no rows of its own, just the hovered index. The panel checks the index of a click, which can lie
// past the last row.
class BookmarkPanel::RowList : public juce::Component
{
public:
    explicit RowList (BookmarkPanel& p) : panel (p) {}

    int hoverRow = -1;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (black);
        const int w = getWidth();
        const bool listMode = panel.mode == BookmarkMode::list;
        for (size_t i = 0; i < panel.rows.size(); ++i)
        {
            const auto& row = panel.rows[i];
            const int y = (int)i * bookmarkRowHeight;
            const bool hot = (int)i == hoverRow;
            if (hot)
            {
                g.setColour (hoverFill);
                g.fillRect (0, y, w, bookmarkRowHeight);
            }
            const auto mainColour = hot ? hotText : plainText;
            auto markArea = juce::Rectangle<int> (w - bookmarkMarkWidth, y, bookmarkMarkWidth, bookmarkRowHeight);

            if (row.kind == BookmarkRow::folderRow)
            {
                g.setColour (mainColour);
                g.setFont (14.5f);
                // The text stops short of the mark at the right: on a 372-pixel row it runs from
                // 12 to 324, and the mark starts at 340.
                g.drawText (row.text, 12, y + 4, w - 24 - 36, 20, juce::Justification::centredLeft, true);
                g.setColour (dimText);
                g.setFont (12.0f);
                g.drawText (folderCountText (row.count), 12, y + 24, w - 24 - 36, 18, juce::Justification::centredLeft,
                            true);
                g.setColour (hot ? hotText : dimText);
                g.setFont (16.0f);
                g.drawText (juce::String::charToString ((juce::juce_wchar)0x203a), markArea,
                            juce::Justification::centred);
            }
            else if (row.kind == BookmarkRow::actionRow)
            {
                g.setColour (mainColour);
                g.setFont (14.5f);
                g.drawText (row.text, 12, y, w - 24, bookmarkRowHeight, juce::Justification::centredLeft, true);
            }
            else
            {
                g.setColour (mainColour);
                g.setFont (14.5f);
                if (row.text.isNotEmpty())
                {
                    g.drawText (row.text, 12, y + 4, w - 24 - 28, 20, juce::Justification::centredLeft, true);
                    g.setColour (dimText);
                    g.setFont (12.0f);
                    g.drawText (row.url, 12, y + 24, w - 24 - 28, 18, juce::Justification::centredLeft, true);
                }
                else
                    g.drawText (row.url, 12, y + 4, w - 24 - 28, 38, juce::Justification::centredLeft, true);
                if (listMode)
                {
                    g.setColour (hot ? hotText : lineColour);
                    g.setFont (16.0f);
                    g.drawText (juce::String::charToString ((juce::juce_wchar)0xd7), markArea,
                                juce::Justification::centred);
                }
            }
        }
    }

    void mouseMove (const juce::MouseEvent& e) override { setHover (e.y / bookmarkRowHeight); }
    void mouseExit (const juce::MouseEvent&) override { setHover (-1); }

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (e.mods.isRightButtonDown())
            panel.rightClickRow (e.y / bookmarkRowHeight, e.x);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        // Integer division rounds toward zero, so a release just above the list, say at y = -5,
        // would come out as row 0. The test on y stops that from counting as a click.
        if (e.mods.isLeftButtonDown() && e.y >= 0)
            panel.leftClickRow (e.y / bookmarkRowHeight, e.x);
    }

    void setHover (int row)
    {
        if (row == hoverRow)
            return;
        hoverRow = row;
        repaint();
    }

private:
    BookmarkPanel& panel;
};

BookmarkPanel::BookmarkPanel() : rowList (std::make_unique<RowList> (*this))
{
    setOpaque (true);
    // The false leaves ownership with rowList, so the viewport does not delete the component.
    viewport.setViewedComponent (rowList.get(), false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, lineColour);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, black);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, black);
    addChildComponent (viewport);

    nameField.setFont (14.5f);
    nameField.setTextToShowWhenEmpty ("Folder name", dimText);
    nameField.setJustification (juce::Justification::centredLeft);
    nameField.setIndents (8, 0);
    nameField.onReturnKey = [this] { commitNameEntry(); };
    nameField.onEscapeKey = [this] { cancelNameEntry(); };
    addChildComponent (nameField);
    rebuildRows();
}

BookmarkPanel::~BookmarkPanel()
{
    // Detaches the row list while both it and the viewport still exist.
    viewport.setViewedComponent (nullptr, false);
}

void BookmarkPanel::setSupportAddress (const juce::String& address)
{
    supportAddress = address;
    repaint();
}

// Swaps in the owner's data, then repairs the state that refers to it. The open folder is looked
// up again and takes the new list's spelling; if it is gone, openFolder becomes empty and the
// panel falls back to the main list.
void BookmarkPanel::setItems (std::vector<BookmarkItem> newItems, juce::StringArray newFolders)
{
    items = std::move (newItems);
    folders = std::move (newFolders);
    if (openFolder.isNotEmpty())
    {
        juce::String match;
        for (auto& f : folders)
            if (sameFolderName (f, openFolder))
            {
                match = f;
                break;
            }
        openFolder = match;
        if (match.isEmpty() && mode == BookmarkMode::folderActions)
            mode = BookmarkMode::list;
    }
    // Name entry has no rows to refresh. commitNameEntry and cancelNameEntry rebuild from the new
    // data when it ends.
    if (mode != BookmarkMode::nameEntry)
        rebuildRows();
}

juce::String BookmarkPanel::headerText() const
{
    return bookmarkHeaderText (mode, openFolder, targetFolder);
}

// Has to follow a change of mode, items, folders or openFolder. The hover is cleared because the
// same index may now be a different row.
void BookmarkPanel::rebuildRows()
{
    rowList->hoverRow = -1;
    rows = buildBookmarkRows (mode, items, folders, openFolder, movingAddress);
    updateSize();
}

void BookmarkPanel::updateSize()
{
    setSize (bookmarkPanelWidth, bookmarkPanelHeight (mode, (int)rows.size()));
    // setSize calls resized only when the size changes. Going from 9 rows to 8 keeps the panel at
    // 322 + 104, yet the row list must shrink from 414 to 368, so the layout is run by hand.
    resized();
    repaint();
    rowList->repaint();
}

int BookmarkPanel::listAreaHeight() const
{
    return bookmarkListHeight (mode, (int)rows.size());
}

void BookmarkPanel::resized()
{
    nameField.setBounds (8, 5, juce::jmax (0, getWidth() - 16), 30);
    nameField.setVisible (mode == BookmarkMode::nameEntry);

    const bool showList = mode != BookmarkMode::nameEntry && !rows.empty();
    viewport.setVisible (showList);
    if (!showList)
        return;
    const int footer = mode == BookmarkMode::list ? bookmarkFooterHeight : 0;
    viewport.setBounds (0, bookmarkHeaderHeight, getWidth(),
                        juce::jmax (0, getHeight() - bookmarkHeaderHeight - footer));
    rowList->setSize (juce::jmax (1, viewport.getMaximumVisibleWidth()),
                      juce::jmax (1, (int)rows.size() * bookmarkRowHeight));
}

void BookmarkPanel::leftClickRow (int index, int x)
{
    if (!juce::isPositiveAndBelow (index, (int)rows.size()))
        return;
    // A copy, not a reference: the callback may lead to setItems, which replaces rows while
    // row.url is still in use.
    const auto row = rows[(size_t)index];
    if (mode == BookmarkMode::list && row.kind == BookmarkRow::pageRow && x >= rowList->getWidth() - bookmarkMarkWidth)
    {
        if (onRemovePage != nullptr)
            onRemovePage (row.url);
        return;
    }
    rowClicked (index);
}

// Expects a valid index, which leftClickRow has checked. What a click means depends on the mode
// first and on the row's kind or action second.
void BookmarkPanel::rowClicked (int index)
{
    const auto row = rows[(size_t)index];
    if (mode == BookmarkMode::list)
    {
        if (row.kind == BookmarkRow::folderRow)
        {
            openFolder = row.folder;
            if (onFolderOpened != nullptr)
                onFolderOpened (openFolder);
            rebuildRows();
        }
        else if (row.kind == BookmarkRow::pageRow)
        {
            if (onOpenPage != nullptr)
                onOpenPage (row.url);
            dismiss();
        }
        return;
    }
    if (mode == BookmarkMode::movePage)
    {
        if (row.action == BookmarkRow::newFolderAction)
        {
            startNameEntry (false);
            return;
        }
        // List mode is set before the callback, so a setItems made from inside it already builds
        // list rows. The main list is passed on as an empty folder name.
        mode = BookmarkMode::list;
        if (onMovePage != nullptr)
            onMovePage (movingAddress, row.action == BookmarkRow::toMainList ? juce::String() : row.folder);
        listChanged();
        return;
    }
    if (mode == BookmarkMode::folderActions)
    {
        if (row.action == BookmarkRow::renameAction)
        {
            startNameEntry (true);
            return;
        }
        mode = BookmarkMode::list;
        if (sameFolderName (openFolder, targetFolder))
            openFolder = {};
        if (onFolderOpened != nullptr)
            onFolderOpened (openFolder);
        if (onRemoveFolder != nullptr)
            onRemoveFolder (targetFolder);
        listChanged();
    }
}

void BookmarkPanel::rightClickRow (int index, int x)
{
    if (mode != BookmarkMode::list || !juce::isPositiveAndBelow (index, (int)rows.size()) ||
        x >= rowList->getWidth() - bookmarkMarkWidth)
        return;
    // The folder or address is stored before the rows are rebuilt, because the header text, the
    // new rows and the later callbacks need it once the list rows are gone.
    const auto row = rows[(size_t)index];
    if (row.kind == BookmarkRow::folderRow)
    {
        targetFolder = row.folder;
        mode = BookmarkMode::folderActions;
    }
    else if (row.kind == BookmarkRow::pageRow)
    {
        movingAddress = row.url;
        mode = BookmarkMode::movePage;
    }
    else
        return;
    rebuildRows();
}

// One line with three meanings: it leaves the move and folder-action modes with the open folder
// unchanged, starts a new folder from the main list, and closes an open folder.
void BookmarkPanel::clickHeader()
{
    if (mode == BookmarkMode::nameEntry)
        return;
    if (mode != BookmarkMode::list)
    {
        mode = BookmarkMode::list;
        rebuildRows();
    }
    else if (openFolder.isEmpty())
        startNameEntry (false);
    else
    {
        openFolder = {};
        if (onFolderOpened != nullptr)
            onFolderOpened ({});
        rebuildRows();
    }
}

void BookmarkPanel::clickFooter()
{
    if (mode != BookmarkMode::list)
        return;
    if (onReportBug != nullptr)
        onReportBug();
    dismiss();
}

void BookmarkPanel::startNameEntry (bool rename)
{
    renaming = rename;
    mode = BookmarkMode::nameEntry;
    nameField.setText (renaming ? targetFolder : juce::String(), false);
    // Rebuilding runs the layout that makes the field visible. It must come before the focus call,
    // since a field that is not showing cannot take keyboard focus.
    rebuildRows();
    if (isShowing())
        nameField.grabKeyboardFocus();
    if (renaming)
        nameField.selectAll();
}

// The callbacks return the name to use, and an empty result leaves openFolder as it was. List mode
// is set first, so a setItems from inside a callback rebuilds the rows. A new folder with a
// non-empty result becomes the open one.
void BookmarkPanel::commitNameEntry()
{
    const auto text = nameField.getText();
    mode = BookmarkMode::list;
    nameField.clear();
    if (renaming)
    {
        const auto result = onRenameFolder != nullptr ? onRenameFolder (targetFolder, text) : juce::String();
        if (result.isNotEmpty() && openFolder.isNotEmpty() && sameFolderName (openFolder, targetFolder))
            openFolder = result;
    }
    else
    {
        const auto result = onNewFolder != nullptr ? onNewFolder (text) : juce::String();
        if (result.isNotEmpty())
            openFolder = result;
    }
    if (onFolderOpened != nullptr)
        onFolderOpened (openFolder);
    listChanged();
}

void BookmarkPanel::cancelNameEntry()
{
    mode = BookmarkMode::list;
    nameField.clear();
    rebuildRows();
}

void BookmarkPanel::listChanged()
{
    // The owner answers with setItems; rebuilding here as well keeps a panel
    // whose owner had nothing new to hand in step with its mode.
    if (onListChanged != nullptr)
        onListChanged();
    rebuildRows();
}

// Does nothing when the panel is not inside a call-out box.
void BookmarkPanel::dismiss()
{
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void BookmarkPanel::mouseUp (const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown() || mode == BookmarkMode::nameEntry)
        return;
    // The footer is 64 pixels high, but just its lowest 40 act as the bug-report line; the 24
    // above them hold the right-click hint. mouseMove uses the same limits for the hover.
    if (e.y < bookmarkHeaderHeight)
        clickHeader();
    else if (mode == BookmarkMode::list && e.y >= getHeight() - 40)
        clickFooter();
}

void BookmarkPanel::mouseMove (const juce::MouseEvent& e)
{
    const bool header = e.y < bookmarkHeaderHeight && mode != BookmarkMode::nameEntry;
    const bool footer = mode == BookmarkMode::list && e.y >= getHeight() - 40;
    if (header != headerHover || footer != footerHover)
    {
        headerHover = header;
        footerHover = footer;
        repaint();
    }
}

void BookmarkPanel::mouseExit (const juce::MouseEvent&)
{
    if (headerHover || footerHover)
    {
        headerHover = footerHover = false;
        repaint();
    }
}

void BookmarkPanel::paint (juce::Graphics& g)
{
    g.fillAll (black);
    if (mode == BookmarkMode::nameEntry)
        return;
    const int w = getWidth(), h = getHeight();
    if (headerHover)
    {
        g.setColour (hoverFill);
        g.fillRect (0, 0, w, bookmarkHeaderHeight);
    }
    g.setFont (14.5f);
    g.setColour (headerHover ? hotText : plainText);
    g.drawText (headerText(), 12, 0, w - 24, bookmarkHeaderHeight, juce::Justification::centredLeft, true);

    if (mode != BookmarkMode::list)
        return;
    if (rows.empty())
    {
        g.setColour (dimText);
        g.drawFittedText ("Star a page to save it here",
                          juce::Rectangle<int> (0, bookmarkHeaderHeight, w, listAreaHeight()).reduced (12),
                          juce::Justification::centred, 2);
    }
    const int footerTop = h - bookmarkFooterHeight;
    g.setColour (lineColour);
    g.fillRect (12, footerTop, juce::jmax (0, w - 24), 1);
    g.setColour (dimText);
    g.setFont (12.0f);
    g.drawText ("Right-click a page or a folder", 12, footerTop, w - 24, 24, juce::Justification::centredLeft, true);
    if (footerHover)
    {
        g.setColour (hoverFill);
        g.fillRect (0, h - 40, w, 40);
    }
    g.setFont (14.5f);
    g.setColour (footerHover ? hotText : plainText);
    g.drawText ("Report a bug", 12, h - 40 + 4, w - 24, 18, juce::Justification::centredLeft, true);
    g.setFont (12.0f);
    g.setColour (dimText);
    g.drawText (supportAddress, 12, h - 40 + 22, w - 24, 16, juce::Justification::centredLeft, true);
}
} // namespace page
