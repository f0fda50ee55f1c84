// A copy of the clip list gathered a slice a turn: rows that come or go between slices neither
// repeat nor shift the rest, the exact copy is the list as it ends, and a gathering nobody wants
// any more tells nobody.
#include "engine/list-collector.h"

#include "rig/message-loop.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
ClipRecord clipNamed (const juce::String& id)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = id;
    return clip;
}

// 300 clips "c0" .. "c299": with no time for a slice, 64 records a slice.
void fill (ClipList& list)
{
    std::vector<ClipRecord> clips;
    for (int i = 0; i < 300; ++i)
        clips.push_back (clipNamed ("c" + juce::String (i)));
    list.replaceAll (std::move (clips), true);
}

juce::StringArray idsOf (const std::vector<ClipRecord>& clips)
{
    juce::StringArray ids;
    for (const auto& clip : clips)
        ids.add (clip.id);
    return ids;
}

// Gathers the list, running change before the slice of that number (the second slice is 1; -1:
// before every slice).
std::shared_ptr<list_collect::Copy> gatherWith (ClipList& list, bool exact, int changeBefore,
                                                const std::function<void (ClipList&)>& change, int* slices = nullptr)
{
    auto alive = std::make_shared<int> (0);
    std::shared_ptr<list_collect::Copy> got;
    int later = 0;
    list_collect::Options options;
    options.exact = exact;
    options.sliceMs = 0.0;
    options.stillWanted = [&]
    {
        if ((++later == changeBefore || changeBefore < 0) && change)
            change (list);
        return true;
    };
    list_collect::gather (list, std::move (options), alive,
                          [&got] (std::shared_ptr<list_collect::Copy> copy) { got = std::move (copy); });
    EXPECT_EQ (got, nullptr) << "the first slice runs in a later turn";
    EXPECT_TRUE (rig::runMessagesUntil ([&got] { return got != nullptr; }, 10000));
    if (slices != nullptr)
        *slices = later;
    return got;
}
} // namespace

TEST (ListCollector, RowsThatComeOrGoBetweenSlicesNeitherRepeatNorShiftTheRest)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::StringArray all;
    for (int i = 0; i < 300; ++i)
        all.add ("c" + juce::String (i));
    const auto without = [&all] (const juce::StringArray& gone)
    {
        auto ids = all;
        for (const auto& id : gone)
            ids.removeString (id);
        return ids;
    };
    const struct
    {
        const char* what;
        std::function<void (ClipList&)> change;
        juce::StringArray expected;
    } cases[] = {
        {"a clip added at the top, above the slices",
         [] (ClipList& l)
         {
             l.insert (0, clipNamed ("new"));
             l.changed (true);
         },
         all},
        {"a copied clip removed",
         [] (ClipList& l)
         {
             l.remove ("c10");
             l.changed (true);
         },
         all},
        {"a clip not copied yet removed",
         [] (ClipList& l)
         {
             l.remove ("c200");
             l.changed (true);
         },
         without ({"c200"})},
        // The last record copied went: the slices start again from the top.
        {"the last clip copied removed",
         [] (ClipList& l)
         {
             l.remove ("c63");
             l.changed (true);
         },
         without ({"c63"})},
        {"a clip added below the slices",
         [] (ClipList& l)
         {
             l.add (clipNamed ("end"));
             l.changed (true);
         },
         [&all]
         {
             auto ids = all;
             ids.add ("end");
             return ids;
         }()},
    };
    for (const auto& c : cases)
    {
        ClipList list;
        fill (list);
        int slices = 0;
        const auto copy = gatherWith (list, false, 2, c.change, &slices);
        ASSERT_NE (copy, nullptr) << c.what;
        EXPECT_EQ (idsOf (copy->clips), c.expected) << c.what;
        EXPECT_FALSE (copy->unchanged) << c.what;
        EXPECT_GE (slices, 5) << c.what << ": the list was copied in " << slices << " slices";
    }

    // Nothing changed: the list as it is, and said so.
    ClipList list;
    fill (list);
    const auto copy = gatherWith (list, false, 0, {});
    EXPECT_EQ (idsOf (copy->clips), all);
    EXPECT_TRUE (copy->unchanged);
}

// The list store takes the exact copy: a change between slices starts the gathering again, and a
// list that changes before every slice is copied whole in one turn after two fresh starts.
TEST (ListCollector, AnExactCopyIsTheListAsItEnds)
{
    juce::ScopedJuceInitialiser_GUI gui;
    {
        ClipList list;
        fill (list);
        const auto copy = gatherWith (list, true, 3,
                                      [] (ClipList& l)
                                      {
                                          l.update ("c5", [] (ClipRecord& c) { c.name = "renamed"; });
                                          l.insert (0, clipNamed ("new"));
                                          l.changed (true);
                                      });
        EXPECT_EQ (idsOf (copy->clips), idsOf (list.getRecords()));
        EXPECT_EQ (copy->clips[6].name, "renamed");
    }
    {
        ClipList list;
        fill (list);
        int added = 0;
        const auto got = gatherWith (list, true, -1,
                                     [&added] (ClipList& l)
                                     {
                                         l.add (clipNamed ("more" + juce::String (++added)));
                                         l.changed (true);
                                     });
        ASSERT_NE (got, nullptr);
        EXPECT_EQ (idsOf (got->clips), idsOf (list.getRecords()));
        EXPECT_EQ (added, 4); // before the first slice, two fresh starts and the whole copy
    }
}

TEST (ListCollector, AGatheringNobodyWantsTellsNobody)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (const bool dropOwner : {true, false})
    {
        ClipList list;
        fill (list);
        auto alive = std::make_shared<int> (0);
        bool told = false;
        list_collect::Options options;
        options.sliceMs = 0.0;
        int later = 0;
        options.stillWanted = [&] { return ++later < 2; };
        list_collect::gather (list, std::move (options), alive,
                              [&told] (std::shared_ptr<list_collect::Copy>) { told = true; });
        if (dropOwner)
            alive.reset();
        rig::runMessagesUntil ({}, 100);
        EXPECT_FALSE (told) << (dropOwner ? "its owner went" : "it was no longer wanted");
    }

    // At the close no turn follows: an endless slice copies the whole list in the call.
    ClipList list;
    fill (list);
    std::shared_ptr<list_collect::Copy> got;
    list_collect::Options options;
    options.sliceMs = std::numeric_limits<double>::infinity();
    list_collect::gather (list, std::move (options), std::make_shared<int> (0),
                          [&got] (std::shared_ptr<list_collect::Copy> copy) { got = std::move (copy); });
    ASSERT_NE (got, nullptr);
    EXPECT_EQ (got->clips.size(), 300u);
}
