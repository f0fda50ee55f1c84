/*
 * Checks how a tool panel decides what it edits: the clip selected in the list, or a fixed bus.
 * Free functions parse, restore and list the target texts, and ToolTargets keeps one target per
 * panel. It is run against a fake host that holds the clips and settings and logs the calls it
 * gets. Setting a bus saves it under the panel's key, reloads the panel and refreshes the chips;
 * choosing a clip moves the host's selection and leaves the panel following it.
 */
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
    // A row in ids, or -1 for no selection.
    int selected = -1;
    std::map<juce::String, juce::String> settings;
    std::vector<ChainDevice> reloads;
    int chipRefreshes = 0;
    // Logs every request, even for an id that is not in the list, so its size counts calls and not
    // changes of selection.
    juce::StringArray selections;

    int selectedClipRow() override { return selected; }
    int clipCount() override { return ids.size(); }
    int findClipRow (const juce::String& id) override { return ids.indexOf (id); }
    // StringArray returns an empty string for a row out of range, so -1 is harmless here.
    juce::String clipIdAt (int row) override { return ids[row]; }
    void selectClipById (const juce::String& id) override
    {
        selections.add (id);
        if (ids.contains (id))
            selected = ids.indexOf (id);
    }
    juce::String readSetting (const juce::String& key) override
    {
        // Uses find because operator[] would add an empty entry for each key that is merely read.
        auto it = settings.find (key);
        return it == settings.end() ? juce::String() : it->second;
    }
    void writeSetting (const juce::String& key, const juce::String& value) override { settings[key] = value; }
    void reloadToolPanel (ChainDevice panel) override { reloads.push_back (panel); }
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
    // Numbers are clamped to 0..6 and text without a number reads as 0. The last case is too big
    // for 64 bits and must end at 6, not wrap round.
    for (const auto& c : {Case{"bus:9", 6}, Case{"bus:-2", 0}, Case{"bus:abc", 0}, Case{"bus:4", 4}, Case{"bus:", 0},
                          Case{"bus:99999999999999999999", 6}})
    {
        const auto choice = parseToolTargetChoice (c.text);
        EXPECT_EQ (choice.kind, ToolTargetChoice::Kind::bus) << c.text;
        EXPECT_EQ (choice.bus, c.bus) << c.text;
    }
    // The match is case-sensitive: "Follow" is ignored, while "follow" is accepted in a later
    // test.
    EXPECT_EQ (parseToolTargetChoice ("Follow").kind, ToolTargetChoice::Kind::ignored);
    EXPECT_EQ (parseToolTargetChoice ("").kind, ToolTargetChoice::Kind::ignored);
    EXPECT_EQ (parseToolTargetChoice ("clip:").kind, ToolTargetChoice::Kind::follow);
    // Everything after the prefix is the id, including a "|".
    EXPECT_EQ (parseToolTargetChoice ("clip:a|b").selectId, "a|b");
}

TEST (ToolTargetText, StoredTargetsRestoreBusesOrFollow)
{
    // The move from 2 to 4 belongs to restoring stored text; setting bus 2 at run time keeps it.
    EXPECT_EQ (restoreToolTarget ("bus:2").bus, 4); // a stored Synth bus becomes the Sampler
    EXPECT_EQ (restoreToolTarget ("bus:5").bus, 5);
    // A stored clip is not looked up again; the panel goes back to following the selection.
    EXPECT_TRUE (restoreToolTarget ("clip:abc").follows());
    EXPECT_TRUE (restoreToolTarget ("nonsense").follows());

    // The keys every panel stored its target under before; the limiter is the Dynamics panel's.
    const std::pair<ChainDevice, const char*> keys[] = {
        {ChainDevice::eq, "routeEq"},         {ChainDevice::fx, "routeFx"},        {ChainDevice::drive, "routeDrive"},
        {ChainDevice::glitch, "routeGlitch"}, {ChainDevice::dynamics, "routeDyn"}, {ChainDevice::arp, "routeArp"},
        {ChainDevice::limiter, "routeDyn"}};
    for (const auto& [device, key] : keys)
    {
        EXPECT_EQ (toolTargetKey (device), key);
        EXPECT_EQ (toolTargetClipsKey (device), juce::String (key) + "Clips");
    }
    EXPECT_TRUE (toolTargetKey ((ChainDevice)chainDeviceCount).isEmpty());
}

TEST (ToolTargets, SettingSavesReloadsAndRefreshes)
{
    FakeHost host;
    host.ids = {"a", "b", "c", "d"};
    ToolTargets targets (host);

    targets.set (ChainDevice::eq, "bus:9");
    EXPECT_EQ (host.settings["routeEq"], "bus:6");
    // operator[] gives an empty string for a missing key, so this holds whether the key was
    // cleared or not written.
    EXPECT_EQ (host.settings["routeEqClips"], "");
    EXPECT_EQ (host.reloads, std::vector<ChainDevice>{ChainDevice::eq});
    EXPECT_EQ (host.chipRefreshes, 1);
    // resolve gives a clip row, so a panel on a bus gets -1, the same answer as following with
    // nothing selected.
    EXPECT_EQ (targets.resolve (ChainDevice::eq), -1);

    // A capital F is not a target text: nothing is saved or reloaded.
    targets.set (ChainDevice::eq, "Follow");
    EXPECT_EQ (host.settings["routeEq"], "bus:6");
    EXPECT_EQ (host.reloads.size(), 1u);

    // A run-time bus 2 stays bus 2.
    targets.set (ChainDevice::dynamics, "bus:2");
    EXPECT_EQ (targets.get (ChainDevice::dynamics).bus, 2);

    targets.set (ChainDevice::eq, "follow");
    EXPECT_EQ (host.settings["routeEq"], "");
    EXPECT_EQ (targets.resolve (ChainDevice::eq), -1);
    // The selection is changed behind the targets' back: a following panel asks the host each
    // time, so row 3 shows up as clip d at once.
    host.selected = 3;
    EXPECT_EQ (targets.resolve (ChainDevice::eq), 3);
    EXPECT_EQ (targets.targetText (ChainDevice::eq), "clip:d");

    // Choosing a clip selects it; one that is gone selects nothing.
    targets.set (ChainDevice::fx, "clip:b");
    EXPECT_EQ (host.selected, 1);
    EXPECT_TRUE (targets.get (ChainDevice::fx).follows());
    targets.set (ChainDevice::fx, "clip:zz");
    EXPECT_EQ (host.selected, 1);
    // An empty id means plain follow and never reaches the host, so the log still holds just "b"
    // and "zz".
    targets.set (ChainDevice::fx, "clip:");
    EXPECT_EQ (host.selections.size(), 2);

    // Dropping a clip points at it through the selection.
    targets.pointAtClip (ChainDevice::drive, "c");
    EXPECT_EQ (host.selected, 2);
    // Unlike "clip:" above, an empty id here is passed on to the host: the log grows from 2 to 4
    // over these two calls, and the selection is left to the host.
    targets.pointAtClip (ChainDevice::drive, "");
    EXPECT_EQ (host.selections.size(), 4);

    // The limiter names the Dynamics panel; a number that is no device does nothing.
    targets.set (ChainDevice::limiter, "bus:3");
    EXPECT_EQ (targets.get (ChainDevice::dynamics).bus, 3);
    EXPECT_EQ (host.settings["routeDyn"], "bus:3");
    EXPECT_EQ (host.reloads.back(), ChainDevice::dynamics);
    const auto reloadsBefore = host.reloads.size();
    // Both ends are tried, the device count and -1, since a cast can carry any number into the
    // enum.
    targets.set ((ChainDevice)chainDeviceCount, "bus:1");
    targets.set ((ChainDevice)-1, "bus:1");
    EXPECT_EQ (targets.resolve ((ChainDevice)chainDeviceCount), -1);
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
    // FX, Glitch and Drive have no stored key and so start out following, as does EQ, whose stored
    // text names a clip.
    targets.loadAll();
    EXPECT_EQ (targets.get (ChainDevice::dynamics).bus, 4);
    EXPECT_TRUE (targets.get (ChainDevice::eq).follows());
    EXPECT_EQ (targets.get (ChainDevice::arp).bus, 0);

    // Only following panels reload, in the order EQ, FX, Glitch, Dynamics, Drive.
    targets.reloadFollowing();
    // Dynamics is on bus 4 and Arp on bus 0, so neither is in the list.
    EXPECT_EQ (host.reloads,
               (std::vector<ChainDevice>{ChainDevice::eq, ChainDevice::fx, ChainDevice::glitch, ChainDevice::drive}));
    // One refresh covers the whole round, not one for each panel reloaded.
    EXPECT_EQ (host.chipRefreshes, 1);

    // Two following panels share their target with or without a selection; a bus does not.
    EXPECT_TRUE (targets.shareTarget (ChainDevice::glitch, ChainDevice::eq));
    host.selected = 1;
    EXPECT_TRUE (targets.shareTarget (ChainDevice::glitch, ChainDevice::eq));
    EXPECT_FALSE (targets.shareTarget (ChainDevice::glitch, ChainDevice::dynamics));
    EXPECT_FALSE (targets.shareTarget ((ChainDevice)-1, ChainDevice::eq));
}

TEST (ToolTargets, ChooserListsTheBusesWithoutTheSynth)
{
    const auto choices = toolTargetChoices ("Kick", true);
    // Values and labels run in parallel, with the separator taking a place of its own: index 2 is
    // bus 0. Since bus 2 is left out, an index can't be turned into a bus number by subtraction.
    EXPECT_EQ (choices.values.joinIntoString (","), "follow,|,bus:0,bus:1,bus:3,bus:4,bus:5,bus:6");
    EXPECT_EQ (choices.labels[0], "Selected clip: Kick");
    EXPECT_EQ (choices.labels[2], "Drums");
    EXPECT_EQ (toolTargetChoices ({}, false).labels[0], "Selected clip");
}
