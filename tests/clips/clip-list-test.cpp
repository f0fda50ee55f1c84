#include "clips/clip-list.h"

#include <gtest/gtest.h>

namespace
{
ClipRecord clipWithId (const juce::String& id)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Clip " + id;
    return clip;
}

struct CountingListener : ClipList::Listener
{
    void clipListChanged (bool saveList) override
    {
        ++calls;
        saves += saveList ? 1 : 0;
    }
    int calls = 0, saves = 0;
};

void fill (ClipList& list, std::initializer_list<const char*> ids)
{
    for (auto* id : ids)
        list.add (clipWithId (id));
}
} // namespace

TEST (ClipList, CurrentRowClampsAndFollowsItsClip)
{
    ClipList list;
    fill (list, {"a", "b", "c"});

    for (auto [row, expected] : std::initializer_list<std::pair<int, int>>{{1, 1}, {3, -1}, {-5, -1}, {2, 2}})
    {
        list.setCurrentRow (row);
        EXPECT_EQ (list.getCurrentRow(), expected) << row;
    }

    list.setCurrentRow (1); // "b"
    list.insert (0, clipWithId ("z"));
    EXPECT_EQ (list.getCurrentId(), "b");
    list.insert (99, clipWithId ("end"));
    EXPECT_EQ (list.getCurrentId(), "b");
    EXPECT_EQ (list.idAt (list.size() - 1), "end");

    EXPECT_TRUE (list.remove ("z"));
    EXPECT_EQ (list.getCurrentId(), "b");
    EXPECT_FALSE (list.remove ("gone"));

    EXPECT_TRUE (list.remove ("b"));
    EXPECT_EQ (list.getCurrentRow(), -1);
    EXPECT_EQ (list.getCurrent(), nullptr);

    ASSERT_TRUE (list.selectId ("c"));
    EXPECT_FALSE (list.selectId ("b"));
    EXPECT_EQ (list.getCurrentId(), "c");

    // A list operation that reorders the records keeps the current row on its clip.
    list.apply ([] (std::vector<ClipRecord>& records) { std::reverse (records.begin(), records.end()); });
    EXPECT_EQ (list.getCurrentId(), "c");

    list.replaceAll ({clipWithId ("n")}, false);
    EXPECT_EQ (list.getCurrentRow(), -1);
    EXPECT_EQ (list.size(), 1);
}

TEST (ClipList, ListenersAreToldOncePerChange)
{
    ClipList list;
    CountingListener first, second;
    list.addListener (&first);
    list.addListener (&second);
    fill (list, {"a", "b"});
    EXPECT_EQ (first.calls, 0); // changes notify only through changed()

    list.setCurrentRow (1);
    list.changed (true);
    for (auto* l : {&first, &second})
    {
        EXPECT_EQ (l->calls, 2);
        EXPECT_EQ (l->saves, 1);
    }

    // A row left behind by a removal is cleared before the listeners hear of it.
    int rowSeen = 99;
    struct RowListener : ClipList::Listener
    {
        ClipList& list;
        int& seen;
        RowListener (ClipList& l, int& s) : list (l), seen (s) {}
        void clipListChanged (bool) override { seen = list.getCurrentRow(); }
    } rowListener (list, rowSeen);
    list.addListener (&rowListener);
    list.editRecords().pop_back();
    list.changed (false);
    EXPECT_EQ (rowSeen, -1);

    list.removeListener (&second);
    list.changed (false);
    EXPECT_EQ (first.calls, 4);
    EXPECT_EQ (second.calls, 3);
    list.removeListener (&rowListener);
    list.removeListener (&first);
}

TEST (ClipList, UndoRoundTrip)
{
    ClipList list;
    fill (list, {"a", "b"});

    list.getHistory().beginClipEdit (*list.find ("b"));
    list.find ("b")->name = "Snare";
    list.find ("b")->cropStart = 10;
    list.commitEdit (*list.find ("b"));
    ASSERT_TRUE (list.getHistory().canUndo());

    auto step = list.undoStep();
    ASSERT_TRUE (step.applied);
    EXPECT_EQ (step.clipIndex, 1);
    EXPECT_EQ (list.find ("b")->name, "Clip b");
    EXPECT_EQ (list.find ("b")->cropStart, 0);

    step = list.redoStep();
    ASSERT_TRUE (step.applied);
    EXPECT_EQ (list.find ("b")->name, "Snare");
    EXPECT_EQ (list.find ("b")->cropStart, 10);

    list.replaceAll ({}, true);
    EXPECT_FALSE (list.getHistory().canUndo());
    EXPECT_FALSE (list.getHistory().canRedo());
}
