#include "clips/clip-export.h"
#include "clips/clip-list.h"
#include "clips/clip-selection-follow.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include <time.h>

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

// This thread's CPU time, in ms, to the nanosecond.
double threadCpuMs()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1.0e6;
}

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
    ASSERT_TRUE (list.moveClips ({"c"}, 0));
    EXPECT_EQ (list.getCurrentId(), "c");
    EXPECT_EQ (list.getCurrentRow(), 0);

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

TEST (ClipList, UpdateKeepsAndTellsAsAsked)
{
    using Change = ClipList::Change;
    struct Case
    {
        Change how;
        size_t undoSteps;
        int calls, saves;
    };
    for (const auto& c : {Case{Change::edit, 1, 1, 1}, Case{Change::state, 0, 1, 1}, Case{Change::shown, 0, 1, 0},
                          Case{Change::quiet, 0, 0, 0}})
    {
        ClipList list;
        fill (list, {"a", "b"});
        CountingListener listener;
        list.addListener (&listener);

        int runs = 0;
        EXPECT_TRUE (list.update (
            "b",
            [&runs] (ClipRecord& clip)
            {
                ++runs;
                clip.cropStart = 10;
                clip.mono = true;
            },
            c.how));
        EXPECT_EQ (runs, 1);
        EXPECT_EQ (list.find ("b")->cropStart, 10);
        EXPECT_EQ (list.getHistory().undoCount(), c.undoSteps) << (int)c.how;
        EXPECT_EQ (listener.calls, c.calls) << (int)c.how;
        EXPECT_EQ (listener.saves, c.saves) << (int)c.how;
        list.removeListener (&listener);
    }
}

// Rows added and dropped from outside the list: placed where asked, the current row kept on
// its clip, no undo step, and told once as asked (a drop that finds nothing tells nobody).
TEST (ClipList, RowsComeAndGoTellingAsAsked)
{
    using Change = ClipList::Change;
    struct Case
    {
        Change how;
        int calls, saves;
    };
    for (const auto& c :
         {Case{Change::edit, 1, 1}, Case{Change::state, 1, 1}, Case{Change::shown, 1, 0}, Case{Change::quiet, 0, 0}})
    {
        ClipList list;
        fill (list, {"a", "b"});
        list.setCurrentRow (1);
        CountingListener listener;
        list.addListener (&listener);

        list.insertClip (0, clipWithId ("front"), c.how);
        list.insertClip (-1, clipWithId ("end"), c.how);
        list.insertClip (99, clipWithId ("past"), c.how);
        EXPECT_EQ (list.idAt (0), "front");
        EXPECT_EQ (list.idAt (3), "end");
        EXPECT_EQ (list.idAt (4), "past");
        EXPECT_EQ (list.getCurrentId(), "b");
        EXPECT_EQ (listener.calls, 3 * c.calls) << (int)c.how;
        EXPECT_EQ (listener.saves, 3 * c.saves) << (int)c.how;

        EXPECT_EQ (list.removeClipsIf ([] (const ClipRecord& clip) { return clip.id == "none"; }, c.how), 0);
        EXPECT_EQ (listener.calls, 3 * c.calls);
        EXPECT_EQ (list.removeClipsIf ([] (const ClipRecord& clip) { return clip.id.length() > 1; }, c.how), 3);
        EXPECT_EQ (list.size(), 2);
        EXPECT_EQ (list.getCurrentId(), "b");
        EXPECT_EQ (listener.calls, 4 * c.calls) << (int)c.how;
        EXPECT_EQ (listener.saves, 4 * c.saves) << (int)c.how;
        EXPECT_EQ (list.getHistory().undoCount(), 0u);
        list.removeListener (&listener);
    }
}

TEST (ClipList, AnEditIsOneUndoStepAndAMissingIdChangesNothing)
{
    ClipList list;
    fill (list, {"a", "b"});
    CountingListener listener;
    list.addListener (&listener);

    bool ran = false;
    EXPECT_FALSE (list.update ("gone", [&ran] (ClipRecord&) { ran = true; }));
    EXPECT_FALSE (list.update ({}, [&ran] (ClipRecord&) { ran = true; }));
    EXPECT_FALSE (ran);
    EXPECT_EQ (listener.calls, 0);
    EXPECT_FALSE (list.getHistory().canUndo());

    // An edit that leaves the clip as it was is told but keeps no step.
    EXPECT_TRUE (list.update ("a", [] (ClipRecord& clip) { clip.mono = false; }));
    EXPECT_FALSE (list.getHistory().canUndo());

    // Two changes of one edit are one step: one undo takes both back.
    EXPECT_TRUE (list.update ("a",
                              [] (ClipRecord& clip)
                              {
                                  clip.name = "Kick";
                                  clip.fadeIn = 64;
                              }));
    ASSERT_EQ (list.getHistory().undoCount(), 1u);
    ASSERT_TRUE (list.undoStep().applied);
    EXPECT_EQ (list.find ("a")->name, "Clip a");
    EXPECT_EQ (list.find ("a")->fadeIn, 0);

    // A gesture left open on another clip is its own step, ended before the edit.
    list.getHistory().beginClipEdit (*list.find ("b"));
    list.update (
        "b", [] (ClipRecord& clip) { clip.cropStart = 5; }, ClipList::Change::quiet);
    list.update ("a", [] (ClipRecord& clip) { clip.loop = true; });
    EXPECT_FALSE (list.getHistory().isEditPending());
    EXPECT_EQ (list.getHistory().undoCount(), 2u);

    // Several clips: a step each, one word to the listeners; the missing one is not counted.
    listener.calls = 0;
    EXPECT_EQ (list.updateEach ({"a", "gone", "b"}, [] (ClipRecord& clip) { clip.pitch = 3; }), 2);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (list.getHistory().undoCount(), 4u);

    const auto copy = list.copyOf ("b");
    ASSERT_TRUE (copy.has_value());
    EXPECT_EQ (copy->pitch, 3);
    EXPECT_FALSE (list.copyOf ("gone").has_value());
    list.removeListener (&listener);
}

TEST (ClipList, AGestureIsOneUndoStepWhenItEnds)
{
    using Change = ClipList::Change;
    ClipList list;
    fill (list, {"a", "b"});
    CountingListener listener;
    list.addListener (&listener);

    // Many quiet steps tell nobody; the end is one undo step and one list save.
    list.beginGesture ("a");
    for (int step = 1; step <= 5; ++step)
        list.update (
            "a", [step] (ClipRecord& clip) { clip.fadeIn = step * 10; }, Change::quiet);
    EXPECT_EQ (listener.calls, 0);
    EXPECT_TRUE (list.endGesture ("a"));
    EXPECT_EQ (listener.saves, 1);
    ASSERT_EQ (list.getHistory().undoCount(), 1u);
    ASSERT_TRUE (list.undoStep().applied);
    EXPECT_EQ (list.find ("a")->fadeIn, 0);

    // A gesture that puts the clip back as it was keeps no step, and is still told.
    list.beginGesture ("b");
    list.update (
        "b", [] (ClipRecord& clip) { clip.fadeIn = 7; }, Change::quiet);
    list.update (
        "b", [] (ClipRecord& clip) { clip.fadeIn = 0; }, Change::quiet);
    EXPECT_TRUE (list.endGesture ("b"));
    EXPECT_EQ (list.getHistory().undoCount(), 0u);
    EXPECT_EQ (listener.saves, 2);

    // A second begin records the gesture left open on the other clip first.
    list.beginGesture ("a");
    list.update (
        "a", [] (ClipRecord& clip) { clip.loop = true; }, Change::quiet);
    list.beginGesture ("b");
    EXPECT_EQ (list.getHistory().undoCount(), 1u);
    EXPECT_TRUE (list.getHistory().isEditPending());

    // The clip went during its gesture: the end only closes it, saves nothing and says so.
    list.remove ("b");
    EXPECT_FALSE (list.endGesture ("b"));
    EXPECT_FALSE (list.getHistory().isEditPending());
    EXPECT_EQ (listener.saves, 2);

    // No gesture opens on a missing id.
    list.beginGesture ("gone");
    EXPECT_FALSE (list.getHistory().isEditPending());
}

// A take's row comes in current without a save and goes with one; neither is an undo step.
TEST (ClipList, ATakeRowComesInCurrentAndGoesWithTheFirstRowCurrent)
{
    ClipList list;
    fill (list, {"a", "b"});
    list.setCurrentRow (1);
    CountingListener listener;
    list.addListener (&listener);

    list.insertCurrent (0, clipWithId ("take"));
    EXPECT_EQ (list.idAt (0), "take");
    EXPECT_EQ (list.getCurrentId(), "take");
    EXPECT_GE (listener.calls, 1);
    EXPECT_EQ (listener.saves, 0);

    list.selectId ("b");
    listener.calls = 0;
    EXPECT_TRUE (list.removeSelectingFirst ("take"));
    EXPECT_EQ (list.size(), 2);
    EXPECT_EQ (list.getCurrentId(), "a") << "the first row, not the one that was current";
    EXPECT_EQ (listener.saves, 1);
    EXPECT_FALSE (list.getHistory().canUndo());

    listener.calls = listener.saves = 0;
    EXPECT_FALSE (list.removeSelectingFirst ("gone"));
    EXPECT_EQ (list.getCurrentId(), "a");
    EXPECT_EQ (listener.calls, 0);

    EXPECT_TRUE (list.removeSelectingFirst ("a"));
    EXPECT_TRUE (list.removeSelectingFirst ("b"));
    EXPECT_EQ (list.getCurrentRow(), -1);
    list.removeListener (&listener);
}

// The selection is a set of clips: a new current clip on top takes it even when its row is the
// row the old clip had, and a later change of the list does not bring the old clip back.
TEST (ClipList, ANewCurrentClipOnTopKeepsTheSelection)
{
    ClipList list;
    fill (list, {"a", "b"});
    ClipSelectionFollow follow;
    // The table as the follower leaves it: the rows it shows and its last selected row.
    juce::SparseSet<int> shown;
    int shownLast = -1;
    const auto settle = [&]
    {
        const auto wanted = follow.follow (list, shown, shownLast);
        if (wanted.change)
        {
            shown = wanted.rows;
            shownLast = wanted.last;
        }
        juce::StringArray ids;
        for (int i = 0; i < shown.size(); ++i)
            ids.add (list.idAt (shown[i]));
        return ids.joinIntoString (" ");
    };
    list.setCurrentRow (0);
    follow.noteSelected ({"a"});
    EXPECT_EQ (settle(), juce::String ("a"));

    for (const auto* take : {"one", "two"})
    {
        list.insert (0, clipWithId (take));
        list.setCurrentRow (0);
        EXPECT_EQ (settle(), juce::String (take)) << "the new row, at the row the old clip had";
        EXPECT_EQ (follow.getSelectedIds().joinIntoString (" "), juce::String (take));
        list.changed (true); // the capture's completion
        EXPECT_EQ (settle(), juce::String (take)) << "after a later change of the list";
        list.selectId (take);
        EXPECT_EQ (settle(), juce::String (take));
    }

    // A selected clip that goes leaves the others selected.
    follow.noteSelected ({"two", "a"});
    shown = {};
    EXPECT_EQ (settle(), juce::String ("two a"));
    list.remove ("two");
    list.changed (true);
    EXPECT_EQ (settle(), juce::String ("a"));
    EXPECT_EQ (follow.getSelectedIds().joinIntoString (" "), juce::String ("a"));
}

// A save's written copy comes back: each clip whose sound is still the written one (or the one
// the save moved into its file) takes the written sound and file, whether the list kept its
// rows or changed them meanwhile.
TEST (ClipList, AWrittenCopyIsTakenByIdWhereverTheRowsWent)
{
    struct Case
    {
        const char* name;
        std::vector<juce::String> listAfter; // the list's rows when the copy comes back
    };
    const Case cases[] = {
        {"rows kept", {"a", "b", "c"}},
        {"a row came in first", {"n", "a", "b", "c"}},
        {"rows moved and one went", {"c", "a"}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        std::map<juce::String, ClipRecord> clips;
        for (const auto* id : {"a", "b", "c", "n"})
        {
            clips[id] = clipWithId (id);
            clips[id].audio = makeSharedBuffer (1, 8);
        }
        // The save wrote a, b and c: a's sound moved into its file, b's was written as it was,
        // and c's sound was replaced while the save ran.
        std::vector<ClipRecord> written = {clips["a"], clips["b"], clips["c"]};
        const auto movedA = makeSharedBuffer (1, 8);
        written[0].audio = movedA;
        for (auto& clip : written)
        {
            clip.sessionFile = juce::File ("/session/" + clip.id + ".wav");
            clip.sessionDirty = false;
        }
        const auto newC = makeSharedBuffer (1, 8);
        clips["c"].audio = newC;

        ClipList list;
        for (const auto& id : test.listAfter)
            list.add (clips[id]);
        EXPECT_TRUE (list.noteWritten (written, {{clips["a"].audio, movedA}}));

        for (const auto& id : test.listAfter)
        {
            const auto& clip = *list.find (id);
            if (id == "a")
                EXPECT_EQ (clip.audio, movedA);
            if (id == "b")
                EXPECT_EQ (clip.audio, clips["b"].audio);
            if (id == "c")
                EXPECT_EQ (clip.audio, newC);
            const bool takesTheFile = id == "a" || id == "b";
            EXPECT_EQ (clip.sessionFile == juce::File ("/session/" + id + ".wav"), takesTheFile) << id;
            EXPECT_EQ (clip.sessionDirty, !takesTheFile) << id;
        }
    }
}

// Rows come and go every way the program moves them, ids repeated among them: after each step
// every id is found at its first row and a gone id nowhere, as a walk of the list finds them.
TEST (ClipList, TheIdIndexFollowsEveryChangeOfTheRows)
{
    ClipList list;
    std::mt19937 random (7);
    const auto pick = [&random] (int n) { return n > 0 ? (int)(random() % (unsigned)n) : 0; };
    const auto sound = makeSharedBuffer (1, 16);
    sound->clear();
    int made = 0;
    const auto newClip = [&]
    {
        // Now and then an id a row holds already (a hand-made list may repeat one).
        auto clip =
            clipWithId (made > 4 && pick (6) == 0 ? "c" + juce::String (pick (made)) : "c" + juce::String (made));
        ++made;
        clip.audio = sound;
        clip.sampleRate = 48000.0;
        return clip;
    };
    const auto someIds = [&]
    {
        juce::StringArray ids;
        for (int i = 0, n = 1 + pick (4); i < n && !list.isEmpty(); ++i)
            ids.addIfNotAlreadyThere (list.idAt (pick (list.size())));
        return ids;
    };
    const std::function<void()> steps[] = {
        [&] { list.insert (pick (list.size() + 1), newClip()); },
        [&] { list.add (newClip()); },
        [&] { list.insertClip (0, newClip(), ClipList::Change::state); },
        [&]
        {
            const auto ids = someIds();
            list.removeClipsIf ([&ids] (const ClipRecord& c) { return ids.contains (c.id); }, ClipList::Change::state);
        },
        [&] { list.remove (list.idAt (pick (list.size()))); },
        [&] { list.duplicateClips (someIds()); },
        [&] { list.removeClips (someIds(), {}); },
        [&] { list.undoStep(); },
        [&] { list.redoStep(); },
        [&] { list.moveClips (someIds(), pick (list.size() + 1)); },
        [&]
        {
            if (pick (8) == 0)
            {
                std::vector<ClipRecord> fresh;
                for (int i = 0; i < 6; ++i)
                    fresh.push_back (newClip());
                list.replaceAll (std::move (fresh), false);
            }
        },
        [&]
        {
            if (pick (20) == 0)
                list.clearClips ({});
        },
    };
    for (int step = 0; step < 3000; ++step)
    {
        steps[pick ((int)std::size (steps))]();
        const auto& rows = list.getRecords();
        for (int id = 0; id < made; ++id)
        {
            const auto text = "c" + juce::String (id);
            int first = -1;
            for (size_t row = 0; row < rows.size() && first < 0; ++row)
                if (rows[row].id == text)
                    first = (int)row;
            ASSERT_EQ (list.indexOf (text), first) << "step " << step << ", id " << text;
        }
        ASSERT_EQ (list.indexOf ("never"), -1);
    }
}

// The table's commands over a selection of every clip take time in proportion to the list: a
// list sixteen times as long takes far less than the 256 times a command that looks each
// chosen clip up in the whole list would (timed on this thread's CPU clock).
TEST (ClipList, CommandsOverEveryClipTakeTimeInProportionToTheList)
{
    const auto sound = makeSharedBuffer (1, 16);
    sound->clear();
    struct Step
    {
        const char* what;
        std::function<void (ClipList&, const juce::StringArray&)> run;
    };
    const Step steps[] = {
        {"Normalize", [] (ClipList& l, const juce::StringArray& ids) { l.setNormalize (ids, true); }},
        {"Export plan", [] (ClipList& l, const juce::StringArray& ids) { planSelectedExport (l.getRecords(), ids); }},
        {"Duplicate", [] (ClipList& l, const juce::StringArray& ids) { l.duplicateClips (ids); }},
        {"Move", [] (ClipList& l, const juce::StringArray& ids) { l.moveClips (ids, 0); }},
        {"Remove", [] (ClipList& l, const juce::StringArray& ids) { l.removeClips (ids, {}); }},
        {"Undo", [] (ClipList& l, const juce::StringArray&) { l.undoStep(); }},
        {"Select",
         [] (ClipList& l, const juce::StringArray& ids)
         {
             ClipSelectionFollow follow;
             follow.noteSelected (ids);
             follow.follow (l, {}, -1);
         }},
    };
    const auto timeFor = [&] (int count, std::map<juce::String, double>& cpuMs)
    {
        ClipList list;
        juce::StringArray ids;
        for (int i = 0; i < count; ++i)
        {
            auto clip = clipWithId ("c" + juce::String (i));
            clip.name = "Take"; // one name for all: every copy looks for a free one
            clip.audio = sound;
            clip.sampleRate = 48000.0;
            list.add (clip);
            ids.add (clip.id);
        }
        for (const auto& step : steps)
        {
            const auto before = threadCpuMs();
            step.run (list, ids);
            cpuMs[step.what] = threadCpuMs() - before;
        }
        return list.size();
    };
    std::map<juce::String, double> small, large;
    EXPECT_EQ (timeFor (1000, small), 2000);
    EXPECT_EQ (timeFor (16000, large), 32000);
    for (const auto& step : steps)
        EXPECT_LT (large[step.what], 64.0 * small[step.what] + 20.0)
            << step.what << ": " << small[step.what] << " ms for 1000 clips, " << large[step.what] << " ms for 16000";
}
