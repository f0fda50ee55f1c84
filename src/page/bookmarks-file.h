#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace page
{
// One saved page; folder empty means the main list.
struct SavedPage
{
    juce::String url;    // at most 2000 characters
    juce::String title;  // trimmed, at most 200 characters
    juce::String folder;
};

struct SavedPages
{
    juce::StringArray folders;     // in the list's order
    std::vector<SavedPage> pages;  // in the list's order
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
} // namespace page
