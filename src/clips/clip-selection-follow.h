#pragma once

#include "clips/clip-list.h"

// The clip table's selection is a set of clips, not of rows: the rows it shows follow their
// clips when rows are inserted or removed above them, and a clip that a command makes the
// list's current clip (a capture, a fetch, a bounce, an undo) becomes the selection. The
// current clip is the table's last selected row, so the clip shown, played, edited and
// reported is one and the same. Message thread.
class ClipSelectionFollow
{
public:
    // The table's selection changed (a click, a command): these clips are selected now.
    void noteSelected (const juce::StringArray& ids);
    const juce::StringArray& getSelectedIds() const noexcept { return selectedIds; }

    struct Rows
    {
        bool change = false; // the table must be told
        juce::SparseSet<int> rows;
        int last = -1; // the row to select last (the current clip's), -1 for none
    };
    // After a change of the list: what the table, showing shownRows with shownLast as its last
    // selected row, must show.
    Rows follow (const ClipList& list, const juce::SparseSet<int>& shownRows, int shownLast);

private:
    juce::StringArray selectedIds;
    juce::String followedCurrentId;
};
