#include "devices/tool-target.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
// A clip list of ids with a selection, a settings map, and a log of what the targets asked for.
struct FakeHost : ToolTargets::Host
{
    juce::StringArray ids;
    int selected = -1;
    std::map<juce::String, juce::String> settings;
    std::vector<int> reloads;
    int chipRefreshes = 0;
    juce::StringArray selections;

    int selectedClipRow() override { return selected; }
    int clipCount() override { return ids.size(); }
    int findClipRow (const juce::String& id) override { return ids.indexOf (id); }
    juce::String clipIdAt (int row) override { return ids[row]; }
    void selectClipById (const juce::String& id) override
    {
        selections.add (id);
        if (ids.contains (id))
            selected = ids.indexOf (id);
    }
    juce::String readSetting (const juce::String& key) override
    {
        auto it = settings.find (key);
        return it == settings.end() ? juce::String() : it->second;
    }
    void writeSetting (const juce::String& key, const juce::String& value) override { settings[key] = value; }
    void reloadToolPanel (int kind) override { reloads.push_back (kind); }
    void refreshDeviceTargets() override { ++chipRefreshes; }
};
} // namespace

TEST (ToolTargetText, BusNumbersAreClampedAndLenient)
{
    struct Case
    {
        const char* text;
        int bus;
    };
    for (const auto& c : {Case{"bus:9", 6}, Case{"bus:-2", 0}, Case{"bus:abc", 0}, Case{"bus:4", 4}, Case{"bus:", 0},
                          Case{"bus:99999999999999999999", 6}})
    {
        const auto choice = parseToolTargetChoice (c.text);
        EXPECT_EQ (choice.kind, ToolTargetChoice::Kind::bus) << c.text;
        EXPECT_EQ (choice.bus, c.bus) << c.text;
    }
    EXPECT_EQ (parseToolTargetChoice ("Follow").kind, ToolTargetChoice::Kind::ignored);
    EXPECT_EQ (parseToolTargetChoice ("").kind, ToolTargetChoice::Kind::ignored);
    EXPECT_EQ (parseToolTargetChoice ("clip:").kind, ToolTargetChoice::Kind::follow);
    EXPECT_EQ (parseToolTargetChoice ("clip:a|b").selectId, "a|b");
}

TEST (ToolTargetText, StoredTargetsRestoreBusesOrFollow)
{
    EXPECT_EQ (restoreToolTarget ("bus:2").bus, 4); // a stored Synth bus becomes the Sampler
    EXPECT_EQ (restoreToolTarget ("bus:5").bus, 5);
    EXPECT_TRUE (restoreToolTarget ("clip:abc").follows());
    EXPECT_TRUE (restoreToolTarget ("nonsense").follows());
    EXPECT_EQ (toolTargetKey (4), "routeDyn");
    EXPECT_EQ (toolTargetClipsKey (0), "routeEqClips");
    EXPECT_TRUE (toolTargetKey (6).isEmpty());
}

TEST (ToolTargets, SettingSavesReloadsAndRefreshes)
{
    FakeHost host;
    host.ids = {"a", "b", "c", "d"};
    ToolTargets targets (host);

    targets.set (0, "bus:9");
    EXPECT_EQ (host.settings["routeEq"], "bus:6");
    EXPECT_EQ (host.settings["routeEqClips"], "");
    EXPECT_EQ (host.reloads, std::vector<int>{0});
    EXPECT_EQ (host.chipRefreshes, 1);
    EXPECT_EQ (targets.resolve (0), -1);

    // A capital F is not a target text: nothing is saved or reloaded.
    targets.set (0, "Follow");
    EXPECT_EQ (host.settings["routeEq"], "bus:6");
    EXPECT_EQ (host.reloads.size(), 1u);

    // A run-time bus 2 stays bus 2.
    targets.set (4, "bus:2");
    EXPECT_EQ (targets.get (4).bus, 2);

    targets.set (0, "follow");
    EXPECT_EQ (host.settings["routeEq"], "");
    EXPECT_EQ (targets.resolve (0), -1);
    host.selected = 3;
    EXPECT_EQ (targets.resolve (0), 3);
    EXPECT_EQ (targets.targetText (0), "clip:d");

    // Choosing a clip selects it; one that is gone selects nothing.
    targets.set (1, "clip:b");
    EXPECT_EQ (host.selected, 1);
    EXPECT_TRUE (targets.get (1).follows());
    targets.set (1, "clip:zz");
    EXPECT_EQ (host.selected, 1);
    targets.set (1, "clip:");
    EXPECT_EQ (host.selections.size(), 2);

    // Dropping a clip points at it through the selection.
    targets.pointAtClip (2, "c");
    EXPECT_EQ (host.selected, 2);
    targets.pointAtClip (2, "");
    EXPECT_EQ (host.selections.size(), 4);

    // Every kind outside 0..5 does nothing.
    const auto reloadsBefore = host.reloads.size();
    targets.set (6, "bus:1");
    targets.set (-1, "bus:1");
    EXPECT_EQ (targets.resolve (6), -1);
    EXPECT_EQ (host.reloads.size(), reloadsBefore);
}

TEST (ToolTargets, LoadingAndReloadingFollowTheStoredKeys)
{
    FakeHost host;
    host.ids = {"a", "b"};
    host.settings["routeDyn"] = "bus:2";
    host.settings["routeEq"] = "clip:a";
    host.settings["routeArp"] = "bus:0";
    ToolTargets targets (host);
    targets.loadAll();
    EXPECT_EQ (targets.get (4).bus, 4);
    EXPECT_TRUE (targets.get (0).follows());
    EXPECT_EQ (targets.get (5).bus, 0);

    // Only following panels reload, in the order EQ, FX, Glitch, Dynamics, Drive.
    targets.reloadFollowing();
    EXPECT_EQ (host.reloads, (std::vector<int>{0, 1, 3, 2}));
    EXPECT_EQ (host.chipRefreshes, 1);

    // Two following panels share their target with or without a selection; a bus does not.
    EXPECT_TRUE (targets.shareTarget (3, 0));
    host.selected = 1;
    EXPECT_TRUE (targets.shareTarget (3, 0));
    EXPECT_FALSE (targets.shareTarget (3, 4));
    EXPECT_FALSE (targets.shareTarget (-1, 0));
}

TEST (ToolTargets, ChooserListsTheBusesWithoutTheSynth)
{
    const auto choices = toolTargetChoices ("Kick", true);
    EXPECT_EQ (choices.values.joinIntoString (","), "follow,|,bus:0,bus:1,bus:3,bus:4,bus:5,bus:6");
    EXPECT_EQ (choices.labels[0], "Selected clip: Kick");
    EXPECT_EQ (choices.labels[2], "Drums");
    EXPECT_EQ (toolTargetChoices ({}, false).labels[0], "Selected clip");
}
