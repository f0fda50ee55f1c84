#include "devices/device-targets.h"

#include "app/shared-audio.h"
#include "rig/memory-settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
ClipRecord clipWith (const juce::String& id, ClipState state = ClipState::ready, bool audio = true)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Clip " + id;
    clip.state = state;
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    if (audio)
    {
        clip.audio = makeSharedBuffer (2, 480);
        clip.audio->clear();
    }
    return clip;
}

struct SaveCount final : ClipList::Listener
{
    void clipListChanged (bool saveList) override { saves += saveList ? 1 : 0; }
    int saves = 0;
};

// The panels' targets over a clip list of three clips and settings in memory, with what the
// panels' owner heard.
class DeviceTargetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto& clip :
             {clipWith ("a"), clipWith ("b", ClipState::capturing), clipWith ("c", ClipState::ready, false)})
            clips.add (clip);
        clips.addListener (&saves);
    }
    void TearDown() override { clips.removeListener (&saves); }

    void select (int row)
    {
        clips.setCurrentRow (row);
        targets.clipListChanged();
    }

    ClipList clips;
    MemorySettings settings;
    SaveCount saves;
    std::vector<int> shownRows;
    std::vector<ChainDevice> reloaded;
    int chipRefreshes = 0;
    DeviceTargets targets{clips, settings,
                          DeviceTargets::Links{[this] (int row) { shownRows.push_back (row); },
                                               [this] (ChainDevice panel) { reloaded.push_back (panel); },
                                               [this] { ++chipRefreshes; }}};
};
} // namespace

TEST_F (DeviceTargetsTest, APanelThatFollowsEditsTheSelectedClipWhenItMayBeEdited)
{
    const auto eq = ChainDevice::eq;
    select (-1);
    EXPECT_EQ (targets.targetClip (eq), nullptr);

    // Each clip as the selection: the one with audio and not capturing may be edited.
    const struct
    {
        int row;
        bool editable;
    } cases[] = {{0, true}, {1, false}, {2, false}};
    for (const auto& c : cases)
    {
        select (c.row);
        ASSERT_NE (targets.targetClip (eq), nullptr) << c.row;
        EXPECT_EQ (targets.targetClip (eq)->id, clips.idAt (c.row));
        EXPECT_EQ (targets.editableClip (eq) != nullptr, c.editable) << c.row;
    }

    // A live bus target edits no clip, and is stored under the panel's key.
    targets.getTargets().set (eq, "bus:3");
    EXPECT_EQ (targets.targetClip (eq), nullptr);
    EXPECT_EQ (settings.getString ("routeEq"), "bus:3");
    EXPECT_TRUE (targets.getTargets().get (eq).isBus());
}

TEST_F (DeviceTargetsTest, OnlyARealSelectionChangeReloadsTheFollowingPanels)
{
    select (0);
    const auto afterFirst = reloaded.size();
    EXPECT_GT (afterFirst, 0u);

    // The same clip again, or a change elsewhere in the list, reloads nothing.
    targets.clipListChanged();
    clips.editRecords()[2].name = "Renamed";
    targets.clipListChanged();
    EXPECT_EQ (reloaded.size(), afterFirst);

    // The selected clip's state counts as a change (a finished capture may now be edited).
    select (1);
    const auto afterSecond = reloaded.size();
    EXPECT_GT (afterSecond, afterFirst);
    clips.editRecords()[1].state = ClipState::ready;
    targets.clipListChanged();
    EXPECT_GT (reloaded.size(), afterSecond);
    EXPECT_NE (targets.editableClip (ChainDevice::eq), nullptr);
}

TEST_F (DeviceTargetsTest, AnEditIsOneUndoStepAndSavesTheList)
{
    const auto eq = ChainDevice::eq;
    select (0);
    targets.beginEdit (eq, false);
    for (const float low : {60.0f, 90.0f, 120.0f})
        EXPECT_TRUE (targets.storeEdit (eq, [low] (ClipRecord& clip) { clip.eqLow = low; }));
    EXPECT_EQ (saves.saves, 0);
    EXPECT_TRUE (targets.finishEdit (eq));
    EXPECT_EQ (saves.saves, 1);
    EXPECT_EQ (clips.getHistory().undoCount(), 1u);
    ASSERT_TRUE (clips.getHistory().canUndo());
    // The undo rewrites the clip under the panels that follow it: they reload.
    const auto beforeUndo = reloaded.size();
    clips.undoStep();
    targets.clipListChanged();
    EXPECT_NE (clips.find ("a")->eqLow, 120.0f);
    EXPECT_GT (reloaded.size(), beforeUndo);

    // No edit opens while the panel loads, for a bus, or for a clip being captured.
    targets.beginEdit (eq, true);
    EXPECT_FALSE (clips.getHistory().isEditPending());
    select (1);
    targets.beginEdit (eq, false);
    EXPECT_FALSE (clips.getHistory().isEditPending());
    targets.getTargets().set (eq, "bus:0");
    targets.beginEdit (eq, false);
    EXPECT_FALSE (clips.getHistory().isEditPending());
    EXPECT_FALSE (targets.storeEdit (eq, [] (ClipRecord& clip) { clip.eqLow = 1.0f; }));

    // A target that is no clip any more only closes the open edit.
    targets.getTargets().set (eq, "follow");
    select (0);
    targets.beginEdit (eq, false);
    EXPECT_TRUE (clips.getHistory().isEditPending());
    targets.getTargets().set (eq, "bus:0");
    EXPECT_FALSE (targets.finishEdit (eq));
    EXPECT_FALSE (clips.getHistory().isEditPending());
    EXPECT_EQ (saves.saves, 1);
}

TEST_F (DeviceTargetsTest, SelectingAClipShowsItsRowAndAGoneClipNothing)
{
    targets.selectClip ("c");
    EXPECT_EQ (shownRows, std::vector<int>{2});
    EXPECT_EQ (clips.getCurrentRow(), 2);
    targets.selectClip ("gone");
    EXPECT_EQ (shownRows, std::vector<int>{2});
    EXPECT_EQ (clips.getCurrentRow(), 2);
}
