/*
 * Keeps, for each distinct id in a list of clips, the lowest row that holds it and how many rows
 * do. The list is changed first and the change reported afterwards, so both update methods are
 * given rows as they now stand. They shift the stored rows in place, while a rebuild starts again
 * from nothing.
 */
#include "clips/clip-id-index.h"

#include <algorithm>

void ClipIdIndex::rebuild (const std::vector<ClipRecord>& rows)
{
    entries.clear();
    entries.reserve (rows.size());
    for (size_t row = 0; row < rows.size(); ++row)
    {
        // try_emplace leaves an existing entry alone, so a repeated id keeps its first row and
        // only the count grows.
        auto& entry = entries.try_emplace (rows[row].id, Entry{(int)row, 0}).first->second;
        ++entry.count;
    }
}

int ClipIdIndex::rowOf (const juce::String& id) const
{
    const auto found = entries.find (id);
    return found != entries.end() ? found->second.row : -1;
}

void ClipIdIndex::inserted (const std::vector<ClipRecord>& rows, int position)
{
    // A walk of the map's values, no hashing: far less than the move of the rows that follow.
    // Nothing follows a row added at the end.
    if ((size_t)position + 1 < rows.size())
        for (auto& [id, entry] : entries)
            if (entry.row >= position)
                ++entry.row;
    auto& entry = entries.try_emplace (rows[(size_t)position].id, Entry{position, 0}).first->second;
    // An id at row 5 has moved to 6 above when a copy comes in at row 2, and the smaller, 2, is
    // its first row.
    entry.row = std::min (entry.row, position);
    ++entry.count;
}

void ClipIdIndex::removed (const std::vector<ClipRecord>& rows, const std::vector<std::pair<juce::String, int>>& gone)
{
    if (gone.empty())
        return;
    std::vector<juce::String> findAgain; // ids whose first row went while another row holds them
    for (const auto& [id, row] : gone)
        if (auto found = entries.find (id); found != entries.end())
        {
            if (--found->second.count == 0)
                entries.erase (found);
            else if (found->second.row == row)
                findAgain.push_back (id);
        }
    std::vector<int> wentRows;
    wentRows.reserve (gone.size());
    for (const auto& went : gone)
        wentRows.push_back (went.second);
    // Each entry falls by the number of removed rows below it, a search that needs them ascending:
    // with rows 2 and 5 gone, row 7 becomes 5.
    for (auto& [id, entry] : entries)
        entry.row -= (int)(std::lower_bound (wentRows.begin(), wentRows.end(), entry.row) - wentRows.begin());
    for (const auto& id : findAgain)
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row].id == id)
            {
                entries[id].row = (int)row;
                break;
            }
}

bool ClipIdIndex::matches (const std::vector<ClipRecord>& rows) const
{
    std::unordered_map<juce::String, int> counts;
    for (size_t row = 0; row < rows.size(); ++row)
    {
        const auto found = entries.find (rows[row].id);
        if (found == entries.end())
            return false;
        // The count is 0 only at an id's first appearance, the one row its entry must name.
        if (counts[rows[row].id]++ == 0 && found->second.row != (int)row)
            return false;
    }
    if (counts.size() != entries.size())
        return false;
    for (const auto& [id, count] : counts)
        if (entries.at (id).count != count)
            return false;
    return true;
}
