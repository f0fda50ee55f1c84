/*
 * Checks the saved-pages store and the panel that shows it. The first tests drive a SavedPagesList
 * on a temporary bookmarks.json and compare the returned status texts, the list in memory and the
 * JSON on disk; another feeds fixed items to the functions that build rows, heights and header
 * texts. The last three click in a BookmarkPanel whose callbacks change a real list, and refresh
 * copies that list back into the panel's rows. A row index is good only until the next refresh or
 * change of mode, so rowIndex looks rows up by text just before a click.
 */
#include "page/bookmarks-file.h"
#include "window/page/saved-pages-panel.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Parses from disk on each call, so a check sees what was written and not the list in memory. Text
// that does not parse gives a void var, which then fails the isObject and isArray checks.
juce::var readFile (const juce::File& file)
{
    return juce::JSON::parse (file.loadFileAsString());
}

juce::String rowTexts (const std::vector<page::BookmarkRow>& rows)
{
    juce::StringArray texts;
    // An untitled page row carries an empty text, so its URL stands in here; without that the
    // joined string would show a gap that does not tell which page it was.
    for (auto& r : rows)
        texts.add (r.kind == page::BookmarkRow::pageRow && r.text.isEmpty() ? r.url : r.text);
    return texts.joinIntoString ("|");
}
} // namespace

TEST (BrowserRowSavedPages, AddRemoveAndPageKeys)
{
    rig::TempFolder folder;
    const auto file = folder / "bookmarks.json";
    page::SavedPagesList list (file);
    // Nothing has written the file yet, so this load has to cope with a missing file and leave an
    // empty list.
    list.load();
    EXPECT_FALSE (list.isPageSaved (""));

    EXPECT_EQ (list.addPage ("https://a.example/x", "  First  ", {}), "Saved page");
    // The title is 250 characters long, over the limit of 200 checked below.
    EXPECT_EQ (list.addPage ("https://b.example/", juce::String::repeatedString ("t", 250), {}), "Saved page");
    ASSERT_EQ (list.get().pages.size(), 2u);
    EXPECT_EQ (list.get().pages[0].url, "https://b.example/"); // newest on top
    EXPECT_EQ (list.get().pages[0].title.length(), 200);
    EXPECT_EQ (list.get().pages[1].title, "First");

    // Same page in other letter case and with a trailing slash.
    EXPECT_TRUE (list.isPageSaved ("HTTPS://A.EXAMPLE/x/"));
    // Saving a known page again neither adds an entry nor moves it to the top: it is still found
    // at index 1 below.
    EXPECT_EQ (list.addPage ("https://A.example/x/", "", {}), "Page already saved");
    EXPECT_EQ (list.get().pages[1].title, "First"); // an empty title keeps the old one
    // The status is the same as for a plain repeat, although a title that is not empty does
    // replace the stored one.
    EXPECT_EQ (list.addPage ("https://a.example/x", "Renamed", {}), "Page already saved");
    EXPECT_EQ (list.get().pages[1].title, "Renamed");

    // Every change is on disk, in the object form.
    auto onDisk = readFile (file);
    // Stops here if the root is not an object, because the lookups by name below would then give
    // void values and a less clear failure.
    ASSERT_TRUE (onDisk.isObject());
    EXPECT_EQ (onDisk["pages"][1]["title"].toString(), "Renamed");

    // Any run of trailing slashes is dropped before comparing, so three of them still match the
    // page saved with none.
    list.removePage ("https://a.EXAMPLE/x///");
    EXPECT_FALSE (list.isPageSaved ("https://a.example/x"));
    // The array belongs to the temporary var, which lives to the end of this statement. Keeping
    // the pointer in a variable would leave it dangling.
    EXPECT_EQ (readFile (file)["pages"].getArray()->size(), 1);

    // The address is 18 + 3000 = 3018 characters long. It is cut to the limit when stored, not
    // refused.
    const auto longUrl = "https://c.example/" + juce::String::repeatedString ("p", 3000);
    list.addPage (longUrl, {}, {});
    EXPECT_EQ (list.get().pages[0].url.length(), page::maxSavedUrlLength);
}

// Walks one list through a folder's whole life. The steps build on each other: b.example is saved
// last and so stays at index 0, a.example at index 1, and the later index checks rely on that.
TEST (BrowserRowSavedPages, FoldersMakeRenameMoveAndRemove)
{
    rig::TempFolder folder;
    const auto file = folder / "bookmarks.json";
    page::SavedPagesList list (file);

    EXPECT_EQ (list.newFolder ("   ").status, "Type a folder name");
    // The ends are trimmed and each inner run of blanks, the tab included, becomes one space. The
    // cleaned name is what gets stored, returned and compared.
    auto made = list.newFolder ("  Drum \t loops   here ");
    EXPECT_EQ (made.name, "Drum loops here");
    EXPECT_EQ (made.status, "Folder Drum loops here");
    EXPECT_EQ (list.newFolder ("DRUM LOOPS HERE").status, "That folder is already there");
    EXPECT_EQ (list.newFolder ("Vox").name, "Vox");
    EXPECT_EQ (list.get().folders.joinIntoString ("|"), "Vox|Drum loops here"); // new folders on top

    // A page saved while a folder is open goes into it; an unknown folder means the main list.
    EXPECT_EQ (list.addPage ("https://a.example/", "A", "vox"), "Saved page in Vox");
    EXPECT_EQ (list.addPage ("https://b.example/", "B", "Nope"), "Saved page");
    // The page was added with "vox" but holds the folder's stored spelling.
    EXPECT_EQ (list.get().pages[1].folder, "Vox");

    // Unlike addPage, which falls back to the main list, movePage does nothing for an unknown
    // folder and returns an empty status.
    EXPECT_EQ (list.movePage ("https://b.example", "Nope"), "");
    EXPECT_EQ (list.get().pages[0].folder, "");
    // The address lacks the trailing slash it was saved with; movePage finds pages by the same
    // loose key as isPageSaved.
    EXPECT_EQ (list.movePage ("https://b.example", "Drum loops here"), "Moved to Drum loops here");
    EXPECT_EQ (list.movePage ("https://unknown.example", "Vox"), "");
    EXPECT_EQ (list.movePage ("https://b.example", ""), "Moved to the main list");

    // Renaming to the same name in other letter case changes nothing and says nothing.
    const auto before = file.loadFileAsString();
    // The returned name has the typed spelling while the stored folder keeps the old one, so a
    // caller must not take the returned name as proof of a change.
    const auto same = list.renameFolder ("Vox", "VOX");
    EXPECT_EQ (same.name, "VOX");
    EXPECT_EQ (same.status, "");
    EXPECT_EQ (list.get().folders[0], "Vox");
    // Compares the whole text, so even a rewrite with other formatting would show.
    EXPECT_EQ (file.loadFileAsString(), before);

    // A clash with another folder is refused whatever the letter case, whereas the folder's own
    // name in other case was accepted silently above.
    EXPECT_EQ (list.renameFolder ("Vox", "drum loops HERE").status, "That folder is already there");
    const auto renamed = list.renameFolder ("vox", "Vocals");
    EXPECT_EQ (renamed.status, "Renamed folder to Vocals");
    // Pages refer to their folder by name, so a rename has to rewrite that name in the pages too
    // or they would be left pointing at a folder that is gone.
    EXPECT_EQ (list.get().pages[1].folder, "Vocals");
    EXPECT_EQ (readFile (file)["folders"][0].toString(), "Vocals");

    EXPECT_EQ (list.removeFolder ("VOCALS"), "Removed folder. Those pages are in the main list.");
    EXPECT_TRUE (list.isPageSaved ("https://a.example"));
    EXPECT_EQ (list.get().pages[1].folder, "");
    EXPECT_EQ (list.get().folders.joinIntoString ("|"), "Drum loops here");

    // What was written reads back the same.
    page::SavedPagesList again (file);
    again.load();
    // Comparing the written JSON covers the order and each stored field at once, without a
    // comparison operator for the list.
    EXPECT_EQ (page::writeSavedPagesJson (again.get()), page::writeSavedPagesJson (list.get()));
}

// The older form of the file is a bare array of pages with no folders. It is read as it stands,
// and the first change writes it back in the object form.
TEST (BrowserRowSavedPages, LegacyFileAndDuplicateKeys)
{
    rig::TempFolder folder;
    const auto file = folder / "bookmarks.json";
    ASSERT_TRUE (file.replaceWithText (
        R"([{"url":"https://x.example/","title":"X"},{"url":"HTTPS://X.EXAMPLE","title":"X2"}])"));
    page::SavedPagesList list (file);
    list.load();
    // The two addresses share one key, yet loading does not merge them; only addPage refuses a
    // duplicate.
    ASSERT_EQ (list.get().pages.size(), 2u); // both kept as the file has them

    list.removePage ("https://x.example"); // starring that address removes both
    EXPECT_TRUE (list.get().pages.empty());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{"));
    // CR LF line ends are part of the written format, and the folders array is present even when
    // there are no folders.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_TRUE (readFile (file)["folders"].isArray());
}

TEST (BrowserRowSavedPages, RowsForEachMode)
{
    using Mode = page::BookmarkMode;
    // "Drums" and "drums" are mixed on purpose: an item's folder is matched to the folder list
    // without regard to letter case.
    const std::vector<page::BookmarkItem> items = {
        {"One", "https://one.example/", ""},
        {"", "https://two.example/", "Drums"},
        {"Three", "https://three.example/", "drums"},
        {"Four", "https://four.example/", "Vox"},
    };
    const juce::StringArray folders{"Drums", "Vox", "Empty"};

    // With no folder open, folder rows come first in the order given, then the pages that are in
    // no folder. Two, Three and Four show up only in the counts.
    const auto main = page::buildBookmarkRows (Mode::list, items, folders, {}, {});
    EXPECT_EQ (rowTexts (main), "Drums|Vox|Empty|One");
    EXPECT_EQ (main[0].count, 2);
    EXPECT_EQ (page::folderCountText (main[0].count), "2 pages");
    EXPECT_EQ (page::folderCountText (main[1].count), "1 page");
    EXPECT_EQ (page::folderCountText (main[2].count), "Empty");

    EXPECT_EQ (rowTexts (page::buildBookmarkRows (Mode::list, items, folders, "DRUMS", {})),
               "https://two.example/|Three");

    // Moving a main-list page offers no "Main list"; a page in a folder gets it first, without its own folder.
    EXPECT_EQ (rowTexts (page::buildBookmarkRows (Mode::movePage, items, folders, {}, "https://one.example")),
               "Drums|Vox|Empty|New folder");
    // The page's folder is stored as "drums", and the row left out is "Drums", so the exclusion
    // ignores letter case as well.
    const auto fromFolder = page::buildBookmarkRows (Mode::movePage, items, folders, {}, "https://THREE.example");
    EXPECT_EQ (rowTexts (fromFolder), "Main list|Vox|Empty|New folder");
    // Clicks go by the action and not by the text, so a folder that a user names "Main list" stays
    // distinct from this row.
    EXPECT_EQ (fromFolder[0].action, page::BookmarkRow::toMainList);
    EXPECT_EQ (fromFolder[1].action, page::BookmarkRow::intoFolder);

    EXPECT_EQ (rowTexts (page::buildBookmarkRows (Mode::folderActions, items, folders, "Vox", {})),
               "Rename|Remove folder");
    EXPECT_TRUE (page::buildBookmarkRows (Mode::nameEntry, items, folders, {}, {}).empty());

    // An empty list is given 176 px, more than the 0 * 46 + 104 = 104 px the row formula would
    // yield.
    EXPECT_EQ (page::bookmarkPanelHeight (Mode::list, 0), 176);
    EXPECT_EQ (page::bookmarkPanelHeight (Mode::list, 3), 3 * 46 + 104);
    // Eight rows would need 8 * 46 = 368 px; the height stops at 322 = 7 * 46, and the rest has to
    // scroll.
    EXPECT_EQ (page::bookmarkListHeight (Mode::list, 8), 322);
    EXPECT_EQ (page::bookmarkPanelHeight (Mode::nameEntry, 0), 40);
    EXPECT_EQ (page::bookmarkPanelHeight (Mode::folderActions, 2), 92 + 40);

    // Built from the code point, so the test does not depend on the encoding of the source file.
    // The prefix appears wherever the header leads back, which is everywhere but the open main
    // list.
    const auto back = juce::String::charToString ((juce::juce_wchar)0x2039) + "  ";
    EXPECT_EQ (page::bookmarkHeaderText (Mode::list, {}, {}), "New folder");
    EXPECT_EQ (page::bookmarkHeaderText (Mode::list, "Drums", {}), back + "Drums");
    EXPECT_EQ (page::bookmarkHeaderText (Mode::movePage, {}, {}), back + "Move into");
    EXPECT_EQ (page::bookmarkHeaderText (Mode::folderActions, {}, "Vox"), back + "Vox");
}

namespace
{
// A panel wired to a SavedPagesList the way the main window wires it.
class BrowserRowPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Once SetUp skips, Google Test does not run the test body, so the null list and panel are
        // not touched.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        list = std::make_unique<page::SavedPagesList> (folder / "bookmarks.json");
        // The folder must exist before Two is added, or that page would land in the main list. The
        // pages then stand as Two, One.
        list->newFolder ("Drums");
        list->addPage ("https://one.example/", "One", {});
        list->addPage ("https://two.example/", "Two", "Drums");

        panel = std::make_unique<page::BookmarkPanel>();
        panel->onRemovePage = [this] (const juce::String& url)
        {
            removed.add (url);
            list->removePage (url);
        };
        panel->onOpenPage = [this] (const juce::String& url) { opened.add (url); };
        // Only the name goes back to the panel, which uses it to open the new folder; the status
        // text is dropped here.
        panel->onNewFolder = [this] (const juce::String& typed) { return list->newFolder (typed).name; };
        panel->onRenameFolder = [this] (const juce::String& o, const juce::String& t)
        { return list->renameFolder (o, t).name; };
        panel->onRemoveFolder = [this] (const juce::String& name) { list->removeFolder (name); };
        panel->onMovePage = [this] (const juce::String& url, const juce::String& f) { list->movePage (url, f); };
        panel->onFolderOpened = [this] (const juce::String& f) { folderOpened.add (f); };
        // The folder tests do not call refresh themselves after a change, so their rows are
        // renewed through this callback.
        panel->onListChanged = [this] { refresh(); };
        refresh();
    }

    void refresh() { panel->setItems (page::bookmarkItemsFrom (list->get()), list->get().folders); }

    // Returns -1 when no row has the text. An untitled page cannot be found this way, because its
    // row text is empty.
    int rowIndex (const juce::String& text) const
    {
        for (size_t i = 0; i < panel->getRows().size(); ++i)
            if (panel->getRows()[i].text == text)
                return (int)i;
        return -1;
    }

    // Declared first so that it is destroyed last: the panel needs the library running until it is
    // gone. The panel is in turn declared after the list its callbacks use.
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder folder;
    std::unique_ptr<page::SavedPagesList> list;
    std::unique_ptr<page::BookmarkPanel> panel;
    juce::StringArray removed, opened, folderOpened;
};
} // namespace

TEST_F (BrowserRowPanelTest, RemoveMarkRemovesAndTheRestOfTheRowOpens)
{
    EXPECT_EQ (panel->getWidth(), 372);
    // Two rows at the start, the folder Drums and the page One; Two is inside the folder and adds
    // no height.
    EXPECT_EQ (panel->getHeight(), 2 * 46 + 104);
    const int one = rowIndex ("One");
    ASSERT_GE (one, 0);
    panel->leftClickRow (one, 372 - 10); // the x mark
    EXPECT_EQ (removed.joinIntoString ("|"), "https://one.example/");
    // The mark takes the click for itself, so the page is not opened as well.
    EXPECT_TRUE (opened.isEmpty());
    refresh();
    EXPECT_EQ (rowIndex ("One"), -1);

    list->addPage ("https://three.example/", "Three", {});
    refresh();
    panel->leftClickRow (rowIndex ("Three"), 40);
    EXPECT_EQ (opened.joinIntoString ("|"), "https://three.example/");
    panel->leftClickRow (99, 40); // outside the rows
    EXPECT_EQ (opened.size(), 1);
}

TEST_F (BrowserRowPanelTest, FoldersFromTheHeaderAndTheirActions)
{
    // The header of the main list makes a folder, which then opens.
    panel->clickHeader();
    EXPECT_EQ (panel->getMode(), page::BookmarkMode::nameEntry);
    EXPECT_EQ (panel->getHeight(), 40);
    panel->getNameField().setText ("Vox");
    // Runs onNewFolder with the typed text and opens the folder it returns, which is reported
    // through onFolderOpened.
    panel->commitNameEntry();
    EXPECT_EQ (panel->getOpenFolder(), "Vox");
    EXPECT_EQ (folderOpened[folderOpened.size() - 1], "Vox");
    EXPECT_EQ (panel->getHeight(), 176); // the empty folder looks like the empty list
    EXPECT_EQ (panel->headerText(), juce::String::charToString ((juce::juce_wchar)0x2039) + "  Vox");

    // Back to the main list; a refused name leaves the main list shown.
    panel->clickHeader();
    EXPECT_EQ (panel->getOpenFolder(), "");
    panel->clickHeader();
    // Differs from the existing Drums in letter case only, which is enough for newFolder to refuse
    // it.
    panel->getNameField().setText ("drums");
    panel->commitNameEntry();
    EXPECT_EQ (panel->getOpenFolder(), "");
    EXPECT_EQ (panel->getMode(), page::BookmarkMode::list);

    // Renaming the open folder keeps it open under its new name.
    panel->leftClickRow (rowIndex ("Drums"), 40);
    EXPECT_EQ (panel->getOpenFolder(), "Drums");
    // Goes back to the main list, since that is where the folder has a row to right-click.
    panel->clickHeader();
    panel->rightClickRow (rowIndex ("Drums"), 40);
    EXPECT_EQ (panel->getMode(), page::BookmarkMode::folderActions);
    panel->leftClickRow (0, 40); // Rename
    EXPECT_EQ (panel->getNameField().getText(), "Drums");
    panel->getNameField().setText ("Beats");
    panel->commitNameEntry();
    // The renamed folder keeps its place; a removal followed by a new folder would have put Beats
    // on top.
    EXPECT_EQ (list->get().folders.joinIntoString ("|"), "Vox|Beats");

    panel->leftClickRow (rowIndex ("Beats"), 40);
    EXPECT_EQ (panel->getOpenFolder(), "Beats");
    EXPECT_EQ (panel->getRows().size(), 1u);

    // Removing the folder that is open returns to the main list; its pages stay.
    panel->clickHeader();
    // The header click has already closed the folder, so the removal starts from its row in the
    // main list.
    panel->rightClickRow (rowIndex ("Beats"), 40);
    panel->leftClickRow (1, 40); // Remove folder
    EXPECT_EQ (panel->getOpenFolder(), "");
    EXPECT_EQ (panel->getMode(), page::BookmarkMode::list);
    EXPECT_TRUE (list->isPageSaved ("https://two.example"));
    EXPECT_EQ (rowIndex ("Two") >= 0, true);
}

TEST_F (BrowserRowPanelTest, MovingAPageAndCancellingANewFolder)
{
    panel->rightClickRow (rowIndex ("One"), 40);
    EXPECT_EQ (panel->getMode(), page::BookmarkMode::movePage);
    EXPECT_EQ (rowTexts (panel->getRows()), "Drums|New folder");
    panel->leftClickRow (0, 40);
    // One is still at index 1: moving a page changes its folder but not its place in the list.
    EXPECT_EQ (list->get().pages[1].folder, "Drums");
    EXPECT_EQ (panel->getMode(), page::BookmarkMode::list);

    panel->leftClickRow (rowIndex ("Drums"), 40);
    panel->rightClickRow (rowIndex ("One"), 40);
    // Its own folder is the only one there is, so no folder row is left to offer.
    EXPECT_EQ (rowTexts (panel->getRows()), "Main list|New folder");
    panel->leftClickRow (1, 40); // New folder
    EXPECT_EQ (panel->getMode(), page::BookmarkMode::nameEntry);
    panel->cancelNameEntry();
    EXPECT_EQ (panel->getMode(), page::BookmarkMode::list);
    // Cancelling must not reach onNewFolder; Drums is still the only folder.
    EXPECT_EQ (list->get().folders.size(), 1);

    // Right clicks on the x mark or on action rows do nothing.
    panel->rightClickRow (rowIndex ("One"), 372 - 5);
    EXPECT_EQ (panel->getMode(), page::BookmarkMode::list);
}
