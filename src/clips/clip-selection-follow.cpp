#include "clips/clip-selection-follow.h"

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
    for (const auto& id : ids)
        if (const int row = list.indexOf (id); row >= 0)
            wanted.rows.addRange ({row, row + 1});
    const int current = list.getCurrentRow();
    if (current >= 0 && wanted.rows.contains (current))
        wanted.last = current;
    wanted.change = wanted.rows != shownRows || (wanted.last >= 0 && shownLast != wanted.last);
    return wanted;
}
