#pragma once

#include "clips/clip-record.h"

#include <unordered_map>
#include <vector>

// Where each clip id stands in a list of clips: its first row and how many rows hold it. The
// list that owns it tells it of every row that comes or goes, so a lookup is one probe of a
// hash map and never a walk of the list. Built on any thread for a list not yet shown (an
// opened work file's); afterwards used where its list is.
class ClipIdIndex
{
public:
    ClipIdIndex() = default;
    explicit ClipIdIndex (const std::vector<ClipRecord>& rows) { rebuild (rows); }

    void rebuild (const std::vector<ClipRecord>& rows);
    void clear() noexcept { entries.clear(); }
    // The first row holding the id, or -1.
    int rowOf (const juce::String& id) const;
    size_t size() const noexcept { return entries.size(); }

    // rows[position] came in; the rows from there on moved down by one.
    void inserted (const std::vector<ClipRecord>& rows, int position);
    // The clips of `gone` left their rows (the rows they had, ascending); rows holds what stayed.
    void removed (const std::vector<ClipRecord>& rows, const std::vector<std::pair<juce::String, int>>& gone);

    // True when every id of rows is found at its first row (tests, and debug checks).
    bool matches (const std::vector<ClipRecord>& rows) const;

private:
    struct Entry
    {
        int row = 0;   // the first row holding the id
        int count = 0; // rows holding it
    };
    std::unordered_map<juce::String, Entry> entries;
};
