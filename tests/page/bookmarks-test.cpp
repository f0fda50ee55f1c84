/*
 * Checks how the user's saved pages are normalised, written and read back, and which paths the
 * built-in start page answers. Saving goes from a SavedPages value through JSON text to a file,
 * and loading runs the same path backwards, so the tests compare both the raw bytes and the parsed
 * result. The parser is also given older and damaged input, where it drops what it cannot use and
 * keeps the rest. The tests share no state and may run in any order.
 */
#include "page/bookmarks-file.h"
#include "page/start-page.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST (SavedPages, KeysAndFolderNames)
{
    // The whole address is lower-cased, path included, and every trailing slash goes, so pages
    // differing only in those ways share one key.
    EXPECT_EQ (page::pageKey ("  HTTPS://Example.COM/Path///  "), "https://example.com/path");
    EXPECT_EQ (page::pageKey ("///"), "");
    EXPECT_EQ (page::cleanFolderName ("  Drum \t loops\r\nand   more  "), "Drum loops and more");
    // Names are cut at 60 characters, so 70 come back as 60.
    EXPECT_EQ (page::cleanFolderName (juce::String::repeatedString ("a", 70)).length(), 60);
    EXPECT_TRUE (page::sameFolderName (" Loops", "loops "));
    EXPECT_FALSE (page::sameFolderName ("Loops", "Loop"));
}

TEST (SavedPages, FileKeepsKeyOrderAndCrlf)
{
    page::SavedPages saved;
    saved.folders = {"Drums", "Vox"};
    // Only the second page has a folder, which lets the check further down expect a single
    // "folder" key.
    saved.pages.push_back ({"https://a.example/", "A page", ""});
    saved.pages.push_back ({"https://b.example/x", "", "Drums"});

    rig::TempFolder folder;
    const auto file = folder / "bookmarks.json";
    ASSERT_TRUE (page::saveSavedPages (file, saved));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    struct stat info
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u); // page addresses are the user's alone

    EXPECT_FALSE (text.startsWith ("\xef\xbb\xbf"));
    EXPECT_TRUE (text.contains ("\r\n"));
    // With each CRLF pair taken out, any newline still present was a bare one: "a\r\nb\n" would
    // leave "ab\n" and fail.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\r'));
    EXPECT_LT (text.indexOf ("\"folders\""), text.indexOf ("\"pages\""));
    const int first = text.indexOf ("https://a.example/");
    EXPECT_LT (text.indexOf ("\"url\""), text.indexOf ("\"title\""));
    EXPECT_LT (first, text.indexOf ("https://b.example/x"));
    // "folder" only for pages in a folder.
    EXPECT_EQ (text.indexOf ("\"folder\""), text.lastIndexOf ("\"folder\""));
    EXPECT_FALSE ((folder / ".bookmarks.json.tmp").exists());

    // jq reads it as the same object, keys in this order.
    const auto parsed = page::loadSavedPages (file);
    ASSERT_EQ (parsed.pages.size(), 2u);
    EXPECT_EQ (parsed.folders.joinIntoString ("|"), "Drums|Vox");
    EXPECT_EQ (parsed.pages[1].folder, "Drums");
    // Writing what was loaded gives the same text again, so a load and save changes nothing in the
    // file.
    EXPECT_EQ (page::writeSavedPagesJson (parsed), text);
}

TEST (SavedPages, LegacyArrayFormIsUpgradedAndBadEntriesDropped)
{
    const auto legacy = juce::String (R"([{"url":" https://one.example ","title":"  One  "},)") +
                        R"({"title":"no address"},{"url":"   "},42,)" + R"({"url":"https://two.example","title":")" +
                        juce::String::repeatedString ("t", 250) + R"(","folder":"  New   box "},)" +
                        R"({"url":"https://ONE.example/","title":"dup"}])";
    const auto saved = page::parseSavedPagesJson (legacy);
    // Six entries go in; the one without an address, the blank address and the bare 42 are
    // dropped.
    ASSERT_EQ (saved.pages.size(), 3u);
    EXPECT_EQ (saved.pages[0].url, "https://one.example");
    EXPECT_EQ (saved.pages[0].title, "One");
    EXPECT_EQ (saved.pages[1].title.length(), 200);
    EXPECT_EQ (saved.folders.joinIntoString ("|"), "New box");
    // Parsing does not merge duplicates: both entries stay in the list although their keys are
    // equal.
    EXPECT_EQ (page::pageKey (saved.pages[0].url), page::pageKey (saved.pages[2].url));

    const auto upgraded = juce::JSON::parse (page::writeSavedPagesJson (saved));
    ASSERT_TRUE (upgraded.isObject());
    EXPECT_EQ (upgraded.getDynamicObject()->getProperties().getName (0).toString(), "folders");
    EXPECT_EQ (upgraded.getDynamicObject()->getProperties().getName (1).toString(), "pages");

    // A page whose folder is not listed adds it after the listed ones; unparsable text gives nothing.
    const auto withFolders =
        page::parseSavedPagesJson (R"({"folders":["B","b"," A "],"pages":[{"url":"https://x.example","folder":"C"}]})");
    // "b" repeats "B" under the case-blind comparison and is dropped, and " A " is trimmed.
    EXPECT_EQ (withFolders.folders.joinIntoString ("|"), "B|A|C");
    EXPECT_TRUE (page::parseSavedPagesJson ("{not json").pages.empty());
    EXPECT_TRUE (page::loadSavedPages (juce::File ("/nonexistent/bookmarks.json")).folders.isEmpty());
}

TEST (StartPage, ServedAtTheRootAndIndexOnly)
{
    for (auto path : {"/", "/index.html"})
    {
        auto r = page::servePageResource (path);
        ASSERT_TRUE (r.has_value()) << path;
        EXPECT_EQ (r->status, 200);
        EXPECT_EQ (r->mimeType, "text/html");
        // The exact size is pinned, so an edit that changes the page's length must change this
        // number too.
        EXPECT_EQ (r->data.getSize(), 244u);
        EXPECT_EQ (r->data.toString(), page::startPageHtml());
        EXPECT_TRUE (
            r->data.toString().startsWith ("<!DOCTYPE html><html style=\"background:#000;color-scheme:dark\">"));
    }
    // Paths are matched exactly, case included; neither an empty path nor a doubled slash counts
    // as the root.
    for (auto path : {"", "/index.htm", "/Index.html", "/frame.html", "//"})
    {
        EXPECT_FALSE (page::servePageResource (path).has_value()) << path;
        EXPECT_EQ (page::pageResourceOrNotFound (path).status, 404);
    }
}
