#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace page
{
// One saved page; folder empty means the main list.
struct SavedPage
{
    juce::String url;   // at most 2000 characters
    juce::String title; // trimmed, at most 200 characters
    juce::String folder;
};

struct SavedPages
{
    juce::StringArray folders;    // in the list's order
    std::vector<SavedPage> pages; // in the list's order
};

constexpr int maxSavedUrlLength = 2000;
constexpr int maxSavedTitleLength = 200;
constexpr int maxFolderNameLength = 60;

// Address trimmed, trailing "/" removed, lower case: equal keys are one page.
juce::String pageKey (const juce::String& url);
juce::String cleanFolderName (const juce::String& typed);
bool sameFolderName (const juce::String& a, const juce::String& b);
bool hasFolder (const SavedPages& saved, const juce::String& name);

// bookmarks.json as text: {"folders": [...], "pages": [{url, title[, folder]}]},
// multi-line, CRLF. Reading also takes the older form, a bare array of pages.
juce::String writeSavedPagesJson (const SavedPages& saved);
SavedPages parseSavedPagesJson (const juce::String& text);

SavedPages loadSavedPages (const juce::File& file);

// Writes through a hidden temporary file beside it; false when that failed.
bool saveSavedPages (const juce::File& file, const SavedPages& saved);

// The saved pages and their folders as the program holds them, written back to
// bookmarks.json after every change (a failed write is not reported). The
// status texts returned are the user's one-sentence answers. Message thread.
class SavedPagesList
{
public:
    explicit SavedPagesList (juce::File bookmarksFile);

    void load();
    const SavedPages& get() const noexcept { return saved; }
    const juce::File& getFile() const noexcept { return file; }

    bool isPageSaved (const juce::String& url) const;
    bool hasFolder (const juce::String& name) const;

    // A new page goes to the top, into intoFolder when that folder exists.
    // An already saved page only takes a new non-empty title.
    juce::String addPage (const juce::String& url, const juce::String& title, const juce::String& intoFolder);
    // Removes every page with the same page key.
    void removePage (const juce::String& url);
    // Empty text when nothing moved (unknown folder or page).
    juce::String movePage (const juce::String& url, const juce::String& folder);

    struct FolderResult
    {
        juce::String name;   // empty when refused
        juce::String status; // empty when nothing is to be said
    };
    FolderResult newFolder (const juce::String& typed);
    FolderResult renameFolder (const juce::String& oldName, const juce::String& typed);
    juce::String removeFolder (const juce::String& name);

private:
    void save();

    juce::File file;
    SavedPages saved;
};
} // namespace page
