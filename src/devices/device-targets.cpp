/*
 * Connects the device panels to the clip list: it finds the clip a device edits, wraps panel edits
 * in clip gestures, and reloads the panels that follow the selection when what they show has
 * changed. An edit runs as beginEdit(), any number of storeEdit() calls, then finishEdit(). The
 * remaining methods pass row lookups, settings and refresh requests on to the clip list, the
 * settings and the optional links.
 */
#include "devices/device-targets.h"

namespace
{
bool editableState (const ClipRecord& clip)
{
    return clip.audio != nullptr && clip.state != ClipState::capturing;
}

// What the selection shows, so that only a real change reloads the following panels. An undo or
// redo step counts as one: it rewrites the clip's settings under the panels.
juce::String shownKey (const ClipList& list)
{
    // The key also holds the state and whether audio is present, so a clip that finishes capturing
    // reloads the panels although its id is the same.
    const auto steps = juce::String (list.getHistory().getStepsApplied());
    const auto* clip = list.getCurrent();
    if (clip == nullptr)
        return steps;
    return clip->id + "|" + juce::String ((int)clip->state) + "|" + (clip->audio != nullptr ? "a" : "-") + "|" + steps;
}
} // namespace

DeviceTargets::DeviceTargets (ClipList& clips, SettingsAccess& settingsToUse, Links linksToUse)
    : clipList (clips), settings (settingsToUse), links (std::move (linksToUse)), shownClipKey (shownKey (clips))
{
}

const ClipRecord* DeviceTargets::targetClip (ChainDevice device)
{
    return clipList.at (targets.resolve (device));
}

const ClipRecord* DeviceTargets::editableClip (ChainDevice device)
{
    const auto* clip = targetClip (device);
    return clip != nullptr && editableState (*clip) ? clip : nullptr;
}

void DeviceTargets::beginEdit (ChainDevice device, bool panelLoading)
{
    // No gesture is opened while history is being applied or a panel is loading its values, since
    // control changes then aren't the user's edits. A bus target has no clip to record.
    if (clipList.getHistory().isApplyingHistory() || panelLoading || targets.get (device).isBus())
        return;
    const auto* clip = targetClip (device);
    if (clip == nullptr || clip->state == ClipState::capturing)
        return;
    clipList.beginGesture (clip->id);
}

bool DeviceTargets::storeEdit (ChainDevice device, const std::function<void (ClipRecord&)>& change)
{
    const auto* clip = targetClip (device);
    if (clip == nullptr || clip->state == ClipState::capturing)
        return false;
    return clipList.update (clip->id, change, ClipList::Change::quiet);
}

bool DeviceTargets::finishEdit (ChainDevice device)
{
    const auto* clip = targetClip (device);
    // The gesture is ended even if the clip has gone in the meantime, with an empty id in its
    // place.
    return clipList.endGesture (clip != nullptr ? clip->id : juce::String());
}

void DeviceTargets::reloadFollowing()
{
    // Stored before the reload, so a later clipListChanged() with the same selection doesn't
    // reload the panels again.
    shownClipKey = shownKey (clipList);
    targets.reloadFollowing();
}

void DeviceTargets::clipListChanged()
{
    const auto key = shownKey (clipList);
    if (key != shownClipKey)
    {
        shownClipKey = key;
        // This path makes dropGoneClips() unnecessary only for this call; otherwise a vanished
        // target needs just the chips refreshed.
        targets.reloadFollowing();
    }
    else if (targets.dropGoneClips())
        refreshDeviceTargets();
}

int DeviceTargets::selectedClipRow()
{
    return clipList.getCurrentRow();
}

int DeviceTargets::clipCount()
{
    return clipList.size();
}

int DeviceTargets::findClipRow (const juce::String& id)
{
    return clipList.indexOf (id);
}

juce::String DeviceTargets::clipIdAt (int row)
{
    return clipList.idAt (row);
}

void DeviceTargets::selectClipById (const juce::String& id)
{
    const int row = clipList.indexOf (id);
    if (row < 0)
        return;
    if (links.showRow)
        links.showRow (row);
    // Compared only after showRow, which may already have moved the selection to this row.
    if (clipList.getCurrentRow() != row)
        clipList.setCurrentRow (row);
}

juce::String DeviceTargets::readSetting (const juce::String& key)
{
    return settings.getString (key);
}

void DeviceTargets::writeSetting (const juce::String& key, const juce::String& value)
{
    settings.setString (key, value);
}

void DeviceTargets::reloadToolPanel (ChainDevice panel)
{
    if (links.reloadPanel)
        links.reloadPanel (panel);
}

void DeviceTargets::refreshDeviceTargets()
{
    if (links.refreshChips)
        links.refreshChips();
}
