#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace page
{
struct SavedPages;

// The panel's copy of one saved page.
struct BookmarkItem
{
    juce::String title, url, folder;
};

struct BookmarkRow
{
    enum Kind
    {
        pageRow = 0,
        folderRow = 1,
        actionRow = 2
    };
    enum Action
    {
        noAction = 0,
        toMainList = 1,
        newFolderAction = 2,
        renameAction = 3,
        removeFolderAction = 4,
        intoFolder = 5
    };

    int kind = pageRow;
    juce::String text;   // page title, folder name or action label
    juce::String url;    // pages only
    juce::String folder; // the page's folder, the folder's name, or an action's target
    int count = 0;       // pages in a folder row's folder
    int action = noAction;
};

enum class BookmarkMode
{
    list = 0,
    movePage = 1,
    folderActions = 2,
    nameEntry = 3
};

std::vector<BookmarkItem> bookmarkItemsFrom (const SavedPages& saved);

// What the panel lists in a mode. movingAddress is the page being moved.
std::vector<BookmarkRow> buildBookmarkRows (BookmarkMode mode, const std::vector<BookmarkItem>& items,
                                            const juce::StringArray& folders, const juce::String& openFolder,
                                            const juce::String& movingAddress);

// Panel geometry in pixels.
constexpr int bookmarkPanelWidth = 372;
constexpr int bookmarkHeaderHeight = 40;
constexpr int bookmarkRowHeight = 46;
constexpr int bookmarkFooterHeight = 64;
constexpr int bookmarkMarkWidth = 32;
int bookmarkListHeight (BookmarkMode mode, int rowCount);
int bookmarkPanelHeight (BookmarkMode mode, int rowCount);

juce::String bookmarkHeaderText (BookmarkMode mode, const juce::String& openFolder, const juce::String& targetFolder);
// "Empty", "1 page", "2 pages".
juce::String folderCountText (int count);

// The saved pages and folders in a call-out under the saved-pages button. It
// holds a copy of the data; every change goes out through a callback and the
// owner hands back a fresh copy with setItems.
class BookmarkPanel : public juce::Component
{
public:
    BookmarkPanel();
    ~BookmarkPanel() override;

    std::function<void (const juce::String& url)> onOpenPage;
    std::function<void (const juce::String& url)> onRemovePage;
    std::function<juce::String (const juce::String& typed)> onNewFolder;
    std::function<juce::String (const juce::String& oldName, const juce::String& typed)> onRenameFolder;
    std::function<void (const juce::String& name)> onRemoveFolder;
    std::function<void (const juce::String& url, const juce::String& folder)> onMovePage;
    std::function<void()> onReportBug;
    std::function<void (const juce::String& folder)> onFolderOpened;
    std::function<void()> onListChanged;

    void setSupportAddress (const juce::String& address);
    void setItems (std::vector<BookmarkItem> items, juce::StringArray folders);

    BookmarkMode getMode() const noexcept { return mode; }
    const juce::String& getOpenFolder() const noexcept { return openFolder; }
    const std::vector<BookmarkRow>& getRows() const noexcept { return rows; }
    juce::String headerText() const;

    // The gestures, also used by the row list: a left click on row index at x,
    // a right click, a click on the header line and on the footer's bug-report line.
    void leftClickRow (int index, int x);
    void rightClickRow (int index, int x);
    void clickHeader();
    void clickFooter();
    void startNameEntry (bool renaming);
    void commitNameEntry();
    void cancelNameEntry();
    juce::TextEditor& getNameField() noexcept { return nameField; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    class RowList;

private:
    void rebuildRows();
    void updateSize();
    void rowClicked (int index);
    void listChanged();
    void dismiss();
    int listAreaHeight() const;

    std::vector<BookmarkItem> items;
    juce::StringArray folders;
    std::vector<BookmarkRow> rows;
    juce::String openFolder, movingAddress, targetFolder, supportAddress;
    BookmarkMode mode = BookmarkMode::list;
    bool renaming = false, headerHover = false, footerHover = false;
    std::unique_ptr<RowList> rowList;
    juce::Viewport viewport;
    juce::TextEditor nameField;

    JUCE_DECLARE_NON_COPYABLE (BookmarkPanel)
};
} // namespace page
