#include "clips/clip-selection-follow.h"

#include <algorithm>
#include <vector>

void ClipSelectionFollow::noteSelected (const juce::StringArray& ids)
{
    selectedIds = ids;
}

ClipSelectionFollow::Rows ClipSelectionFollow::follow (const ClipList& list, const juce::SparseSet<int>& shownRows,
                                                       int shownLast)
{
    auto ids = selectedIds;
    const auto currentId = list.getCurrentId();
    if (currentId != followedCurrentId)
    {
        followedCurrentId = currentId;
        if (currentId.isNotEmpty() && !ids.contains (currentId))
            ids = {currentId};
    }

    Rows wanted;
    // Sorted rows go in as runs: one range per run, not one insertion per row.
    std::vector<int> rows;
    rows.reserve ((size_t)ids.size());
    juce::StringArray kept;
    for (const auto& id : ids)
        if (const int row = list.indexOf (id); row >= 0)
        {
            rows.push_back (row);
            kept.add (id);
        }
    // The selection is these clips now, whether or not the table's rows have to change: a new
    // clip at the row the old one had leaves the rows as they are, and the next change of the
    // list must not bring the old clip back.
    selectedIds = std::move (kept);
    std::sort (rows.begin(), rows.end());
    for (size_t i = 0; i < rows.size();)
    {
        size_t end = i + 1;
        while (end < rows.size() && rows[end] <= rows[end - 1] + 1)
            ++end;
        wanted.rows.addRange ({rows[i], rows[end - 1] + 1});
        i = end;
    }
    const int current = list.getCurrentRow();
    if (current >= 0 && wanted.rows.contains (current))
        wanted.last = current;
    wanted.change = wanted.rows != shownRows || (wanted.last >= 0 && shownLast != wanted.last);
    return wanted;
}
