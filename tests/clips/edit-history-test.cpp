#include "clips/clip-snapshot.h"

#include <gtest/gtest.h>

namespace
{
std::vector<ClipRecord> twoClips()
{
    std::vector<ClipRecord> clips (2);
    clips[0].id = "a";
    clips[0].name = "Alpha";
    clips[1].id = "b";
    clips[1].name = "Beta";
    for (auto& clip : clips)
    {
        clip.audio = makeSharedBuffer (1, 100);
        clip.audio->clear();
        clip.sampleRate = 48000.0;
        clip.channels = 1;
        clip.cropEnd = 100;
    }
    return clips;
}

// One bracketed edit of the first clip's crop start.
void editCrop (UndoHistory& history, std::vector<ClipRecord>& clips, int start)
{
    history.beginClipEdit (clips[0]);
    clips[0].cropStart = start;
    history.commitClipEdit (clips[0], clips);
}
} // namespace

TEST (WorkFileEditHistory, FiftyOneEditsKeepFiftyAndANewEditClearsRedo)
{
    UndoHistory history;
    auto clips = twoClips();
    for (int i = 1; i <= 51; ++i)
        editCrop (history, clips, i);
    EXPECT_EQ (history.undoCount(), 50u);

    juce::String status;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE (history.undo (clips, status));
    // The first edit (0 -> 1) fell out: fifty undos end at the state after it.
    EXPECT_EQ (clips[0].cropStart, 1);
    EXPECT_FALSE (history.undo (clips, status));
    EXPECT_EQ (status, juce::String ("Nothing to undo."));
    EXPECT_EQ (history.redoCount(), 50u);

    // Redo never empties the redo stack; a new edit does.
    const auto redone = history.redoStep (clips);
    ASSERT_TRUE (redone.applied);
    EXPECT_EQ (redone.status, juce::String ("Redid the change to Alpha."));
    EXPECT_EQ (redone.clipIndex, 0);
    EXPECT_EQ (clips[0].cropStart, 2);
    EXPECT_EQ (history.redoCount(), 49u);
    editCrop (history, clips, 77);
    EXPECT_EQ (history.redoCount(), 0u);
    EXPECT_FALSE (history.redo (clips, status));
    EXPECT_EQ (status, juce::String ("Nothing to redo."));
}

TEST (WorkFileEditHistory, UndoingADestructiveEditRestoresTheIdenticalBuffer)
{
    UndoHistory history;
    auto clips = twoClips();
    for (int i = 0; i < 100; ++i)
        clips[0].audio->setSample (0, i, (float)i / 100.0f);
    const auto original = clips[0].audio;
    const auto* originalSamples = original->getReadPointer (0);
    clips[0].sessionDirty = false;

    history.beginClipEdit (clips[0]);
    auto cropped = makeSharedBuffer (2, 10);
    cropped->clear();
    clips[0].audio = cropped;
    clips[0].channels = 2;
    clips[0].cropEnd = 10;
    clips[0].overview.assign (480, 0.5f);
    history.commitClipEdit (clips[0], clips);
    ASSERT_EQ (history.undoCount(), 1u);

    juce::String status;
    const auto undone = history.undoStep (clips);
    ASSERT_TRUE (undone.applied);
    EXPECT_EQ (undone.status, juce::String ("Undid the change to Alpha."));
    EXPECT_EQ (clips[0].audio, original); // the very buffer, kept alive by the record
    EXPECT_EQ (clips[0].audio->getReadPointer (0), originalSamples);
    EXPECT_EQ (clips[0].audio->getSample (0, 42), 0.42f);
    EXPECT_EQ (clips[0].channels, 1);
    EXPECT_EQ (clips[0].cropEnd, 100);
    EXPECT_TRUE (clips[0].overview.empty());
    EXPECT_TRUE (clips[0].sessionDirty); // the session WAV is written again on the next save

    ASSERT_TRUE (history.redo (clips, status));
    EXPECT_EQ (clips[0].audio, cropped);
}

TEST (WorkFileEditHistory, BracketRules)
{
    UndoHistory history;
    auto clips = twoClips();
    juce::String status;

    // Dragging back to where it started leaves no step; tiny envelope noise neither.
    history.beginClipEdit (clips[0]);
    clips[0].cropStart = 30;
    clips[0].cropStart = 0;
    clips[0].editVolume += 0.00005f;
    history.commitClipEdit (clips[0], clips);
    EXPECT_EQ (history.undoCount(), 0u);

    // A begin while another clip's edit is open is ignored; the next commit, for either clip,
    // records only the first clip's change.
    history.beginClipEdit (clips[0]);
    clips[0].fadeIn = 10;
    history.beginClipEdit (clips[1]);
    clips[1].fadeIn = 20;
    history.commitClipEdit (clips[1], clips);
    ASSERT_EQ (history.undoCount(), 1u);
    ASSERT_TRUE (history.undo (clips, status));
    EXPECT_EQ (clips[0].fadeIn, 0);
    EXPECT_EQ (clips[1].fadeIn, 20);

    // Undo with an open edit records it first, then undoes exactly that edit.
    history.beginClipEdit (clips[1]);
    clips[1].pitch = 5;
    ASSERT_TRUE (history.undo (clips, status));
    EXPECT_FALSE (history.isEditPending());
    EXPECT_EQ (clips[1].pitch, 0);
    EXPECT_EQ (clips[1].fadeIn, 20);

    // A removed clip stays on its stack with its name in the status.
    editCrop (history, clips, 9);
    clips.erase (clips.begin());
    const auto before = history.undoCount();
    EXPECT_FALSE (history.undo (clips, status));
    EXPECT_EQ (status, juce::String ("Alpha is no longer in the list."));
    EXPECT_EQ (history.undoCount(), before);

    // A new list clears everything.
    history.beginClipEdit (clips[0]);
    history.clear();
    EXPECT_EQ (history.undoCount(), 0u);
    EXPECT_EQ (history.redoCount(), 0u);
    EXPECT_FALSE (history.isEditPending());
}

TEST (WorkFileEditHistory, InstrumentChangesSwapTheirSnapshots)
{
    UndoHistory history;
    int rackState = 1;
    int changesSeenWhileApplying = 0;
    history.drumRack.takeSnapshot = [&rackState] { return std::any (rackState); };
    history.drumRack.restoreSnapshot = [&] (const std::any& snapshot)
    {
        rackState = std::any_cast<int> (snapshot);
        // The rack reports its own change; the history ignores it while applying.
        history.pushInstrumentChange (UndoRecord::drumRackChange, std::any (-1));
        changesSeenWhileApplying += history.isApplyingHistory() ? 1 : 0;
    };

    history.pushInstrumentChange (UndoRecord::drumRackChange, std::any (rackState));
    rackState = 2;
    std::vector<ClipRecord> clips;
    juce::String status;
    ASSERT_TRUE (history.undo (clips, status));
    EXPECT_EQ (status, juce::String ("Undid the drum change."));
    EXPECT_EQ (rackState, 1);
    EXPECT_EQ (history.undoCount(), 0u);
    ASSERT_TRUE (history.redo (clips, status));
    EXPECT_EQ (status, juce::String ("Redid the drum change."));
    EXPECT_EQ (rackState, 2);
    EXPECT_EQ (changesSeenWhileApplying, 2);
    EXPECT_EQ (history.undoCount(), 1u);
}

#include "clips/clip-list.h"

namespace
{
std::vector<ClipRecord> fourClips()
{
    auto clips = twoClips();
    auto more = twoClips();
    more[0].id = "c";
    more[0].name = "Gamma";
    more[1].id = "d";
    more[1].name = "Delta";
    clips.insert (clips.end(), more.begin(), more.end());
    return clips;
}

juce::String idsOf (const ClipList& list)
{
    juce::StringArray ids;
    for (const auto& clip : list.getRecords())
        ids.add (clip.id);
    return ids.joinIntoString (",");
}
} // namespace

// Removing clips (or clearing the list) is one undo step that puts every clip back whole, at
// its row; the step comes before older edits, so an undo after a removal never reaches past it.
TEST (WorkFileEditHistory, RemovedClipsComeBackWholeAtTheirRows)
{
    struct Case
    {
        const char* what;
        bool clear;
        juce::StringArray ids;
        const char* left;
        const char* status;
    };
    const Case cases[] = {
        {"two apart", false, {"b", "d"}, "a,c", "Undid the removal of 2 clips."},
        {"one", false, {"c"}, "a,b,d", "Undid the removal of Gamma."},
        {"clear", true, {}, "", "Undid the removal of 4 clips."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClipList list;
        list.replaceAll (fourClips(), true);
        list.setCurrentRow (0);
        // An older edit of another clip, and an edit of a removed one still open.
        list.getHistory().beginClipEdit (list.getRecords()[0]);
        list.editRecords()[0].cropStart = 7;
        list.commitEdit (list.getRecords()[0]);
        list.getHistory().beginClipEdit (list.getRecords()[3]);
        list.editRecords()[3].pitch = 5;
        const auto bufferOfD = list.getRecords()[3].audio;

        juce::StringArray deleted;
        const auto deleteSession = [&deleted] (const ClipRecord& clip) { deleted.add (clip.id); };
        const auto removed = c.clear ? list.clearClips (deleteSession) : list.removeClips (c.ids, deleteSession);
        ASSERT_TRUE (removed.changed);
        EXPECT_EQ (idsOf (list), juce::String (c.left));

        auto undone = list.undoStep();
        ASSERT_TRUE (undone.applied);
        EXPECT_EQ (undone.status, juce::String (c.status));
        EXPECT_EQ (idsOf (list), "a,b,c,d");
        EXPECT_EQ (list.getRecords()[0].cropStart, 7) << "the older edit stays";
        EXPECT_EQ (list.getRecords()[3].pitch, 5) << "the open edit was kept";
        EXPECT_EQ (list.getRecords()[3].audio, bufferOfD) << "the same sound";
        for (const auto& id : undone.restoredIds)
            EXPECT_TRUE (list.find (id)->sessionDirty) << "its session WAV is written again";
        EXPECT_EQ (list.getCurrentId(), undone.restoredIds[0]);

        // Redo takes them out again and names them, so their session WAVs go once more.
        deleted.clear();
        auto redone = list.redoStep();
        ASSERT_TRUE (redone.applied);
        EXPECT_EQ (idsOf (list), juce::String (c.left));
        EXPECT_EQ ((int)redone.taken.size(), 4 - juce::StringArray::fromTokens (c.left, ",", "").size());
        list.undoStep();

        // The next undo goes on to the edits, newest first.
        EXPECT_EQ (list.undoStep().status, juce::String ("Undid the change to Delta."));
        EXPECT_EQ (list.getRecords()[3].pitch, 0);
        EXPECT_EQ (list.undoStep().status, juce::String ("Undid the change to Alpha."));
        EXPECT_EQ (list.getRecords()[0].cropStart, 0);
    }
}

// A row still being captured has nothing to bring back: removing only such rows records nothing.
TEST (WorkFileEditHistory, RemovingRowsWithoutSoundRecordsNothing)
{
    ClipList list;
    auto clips = twoClips();
    clips[0].state = ClipState::capturing;
    clips[1].audio = nullptr;
    list.replaceAll (std::move (clips), true);
    list.removeClips ({"a", "b"}, {});
    EXPECT_TRUE (list.isEmpty());
    EXPECT_EQ (list.getHistory().undoCount(), 0u);
}
