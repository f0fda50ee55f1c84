#pragma once

#include "fx/chain-device.h"

#include <juce_core/juce_core.h>

#include <array>

// The six device panels, each named by the device it is for, in their order. The limiter is
// edited in the Dynamics panel: it has no panel, and so no target, of its own.
constexpr std::array<ChainDevice, 6> panelDevices{ChainDevice::eq,     ChainDevice::fx,       ChainDevice::drive,
                                                  ChainDevice::glitch, ChainDevice::dynamics, ChainDevice::arp};

// The panel that edits a device: its own, the Dynamics panel for the limiter.
constexpr ChainDevice panelOf (ChainDevice device) noexcept
{
    return device == ChainDevice::limiter ? ChainDevice::dynamics : device;
}

// What one device panel edits: a live bus 0..6, a pinned clip, or (neither) the selected clip.
struct ToolTarget
{
    int bus = -1;
    juce::String clipId;
    juce::StringArray clipIds; // kept with the target, stored joined by "|"

    bool isBus() const noexcept { return bus >= 0; }
    bool follows() const noexcept { return bus < 0 && clipId.isEmpty(); }
    bool pinsClip() const noexcept { return bus < 0 && clipId.isNotEmpty(); }
};

// The stored key of a panel's target: "routeEq", "routeFx", "routeDrive", "routeGlitch",
// "routeDyn" (the limiter's too), "routeArp"; empty for a number that is no device.
juce::String toolTargetKey (ChainDevice device);
// The target key + "Clips"; empty for a number that is no device.
juce::String toolTargetClipsKey (ChainDevice device);

// A target text as the chooser sends it: "bus:" + n (n read leniently, clamped to 0..6),
// exactly "follow", or "clip:" + id. Anything else is ignored.
struct ToolTargetChoice
{
    enum class Kind
    {
        ignored,
        bus,
        follow
    };
    Kind kind = Kind::ignored;
    int bus = -1;
    juce::String selectId; // "clip:" + id: the clip to select (may be empty)
};
ToolTargetChoice parseToolTargetChoice (const juce::String& text);

// The decimal number after a prefix as the target texts read it: leading sign and digits,
// anything else 0, clamped to 0..6.
int readTargetBusNumber (const juce::String& digits);

// A stored target at start: "bus:" + n restores that bus (a stored Synth bus 2 becomes the
// Sampler bus 4); every other text, "clip:" included, restores a following target.
ToolTarget restoreToolTarget (const juce::String& storedText);

// The value stored under the target key: "bus:" + n, "clip:" + id, or empty for following.
juce::String storedToolTargetText (const ToolTarget& target);

// The chooser's choices: "follow", "|", then the buses 0, 1, 3, 4, 5, 6 (no Synth), with
// their labels ("Selected clip" or "Selected clip: " + name, "|", the bus names).
struct ToolTargetChoices
{
    juce::StringArray values;
    juce::StringArray labels;
};
ToolTargetChoices toolTargetChoices (const juce::String& selectedClipName, bool hasSelection);

// What the six panels edit, their stored keys, resolving a target to a clip row, and which
// panels reload when the selection changes. Message thread.
class ToolTargets
{
public:
    // What the targets need of the window: the clip list, its selection and the settings.
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual int selectedClipRow() = 0; // -1 for none
        virtual int clipCount() = 0;
        virtual int findClipRow (const juce::String& id) = 0; // -1 when no clip has it
        virtual juce::String clipIdAt (int row) = 0;
        virtual void selectClipById (const juce::String& id) = 0; // selects and scrolls; nothing when gone
        virtual juce::String readSetting (const juce::String& key) = 0;
        virtual void writeSetting (const juce::String& key, const juce::String& value) = 0;
        virtual void reloadToolPanel (ChainDevice panel) = 0;
        virtual void refreshDeviceTargets() = 0;
    };

    explicit ToolTargets (Host& host);

    // Each call names a panel by a device it edits (the limiter gives the Dynamics panel's);
    // a number that is no device does nothing.
    const ToolTarget& get (ChainDevice device) const;
    // The row of the clip the panel edits, or -1 (a bus, no selection, a pinned clip gone).
    int resolve (ChainDevice device);
    // Sets a target from its text, then saves, reloads that panel and refreshes the chips.
    void set (ChainDevice device, const juce::String& text);
    // A clip dropped on a panel's chip: the panel follows with that clip selected.
    void pointAtClip (ChainDevice device, const juce::String& clipId);
    void save (ChainDevice device);
    // Reads the six target keys (once, at start).
    void loadAll();
    void reload (ChainDevice device);
    // After a selection change: the following panels, in the order EQ, FX, Glitch, Dynamics,
    // Drive, Arp, then the chips.
    void reloadFollowing();
    // "bus:" + n, "clip:" + id (pinned or the selected clip), or empty.
    juce::String targetText (ChainDevice device);
    bool shareTarget (ChainDevice a, ChainDevice b);
    // Drops ids of clips that are gone and clears a pinned clip that is gone; a changed target
    // is saved again and reloaded. Returns whether anything changed.
    bool dropGoneClips();

private:
    // By panel; the limiter's place is never used.
    ToolTarget* find (ChainDevice device);

    Host& host;
    std::array<ToolTarget, chainDeviceCount> targets;
};
