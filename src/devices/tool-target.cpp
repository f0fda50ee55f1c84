/*
 * Turns the text form of a panel's target into a ToolTarget and back, and keeps the targets in an
 * array indexed by panelOf, so the limiter shares the Dynamics entry. A choice runs through set,
 * which parses it, changes the entry, stores it, reloads the panel and then refreshes the chips.
 * resolve and targetText combine an entry with the host's selection at the time of the call.
 */
#include "devices/tool-target.h"

#include "fx/settings-text.h"
#include "fx/tool-texts.h"

namespace
{
constexpr int busCount = 7;
} // namespace

juce::String toolTargetKey (ChainDevice device)
{
    if (!isChainDevice ((int)device))
        return {};
    switch (panelOf (device))
    {
    case ChainDevice::eq:
        return "routeEq";
    case ChainDevice::fx:
        return "routeFx";
    case ChainDevice::drive:
        return "routeDrive";
    case ChainDevice::glitch:
        return "routeGlitch";
    case ChainDevice::dynamics:
    case ChainDevice::limiter:
        return "routeDyn";
    case ChainDevice::arp:
        return "routeArp";
    }
    return {};
}

juce::String toolTargetClipsKey (ChainDevice device)
{
    const auto key = toolTargetKey (device);
    return key.isEmpty() ? key : key + "Clips";
}

int readTargetBusNumber (const juce::String& digits)
{
    // The clamp comes after reading, so "9" gives bus 6 and "-3" gives bus 0.
    return juce::jlimit (0, busCount - 1, settingsText::readInt (digits));
}

ToolTargetChoice parseToolTargetChoice (const juce::String& text)
{
    ToolTargetChoice choice;
    if (text.startsWith ("bus:"))
    {
        choice.kind = ToolTargetChoice::Kind::bus;
        choice.bus = readTargetBusNumber (text.substring (4));
    }
    else if (text == "follow" || text.startsWith ("clip:"))
    {
        // "clip:abc" is a follow choice with selectId "abc": choosing a clip selects it and
        // doesn't pin it.
        choice.kind = ToolTargetChoice::Kind::follow;
        if (text.startsWith ("clip:"))
            choice.selectId = text.substring (5);
    }
    return choice;
}

ToolTarget restoreToolTarget (const juce::String& storedText)
{
    ToolTarget target;
    if (storedText.startsWith ("bus:"))
    {
        target.bus = readTargetBusNumber (storedText.substring (4));
        if (target.bus == 2)
            target.bus = 4; // the Synth bus is restored as the Sampler bus
    }
    return target;
}

juce::String storedToolTargetText (const ToolTarget& target)
{
    if (target.isBus())
        return "bus:" + juce::String (target.bus);
    if (target.pinsClip())
        return "clip:" + target.clipId;
    return {};
}

ToolTargetChoices toolTargetChoices (const juce::String& selectedClipName, bool hasSelection)
{
    // Both lists are filled in step, so one index serves a label and its value: "|" is at 1, bus 0
    // at 2 and bus 3 at 4.
    ToolTargetChoices choices;
    choices.values.add ("follow");
    choices.labels.add (hasSelection ? "Selected clip: " + selectedClipName : juce::String ("Selected clip"));
    choices.values.add ("|");
    choices.labels.add ("|");
    for (int bus : {0, 1, 3, 4, 5, 6})
    {
        choices.values.add ("bus:" + juce::String (bus));
        choices.labels.add (busName (bus));
    }
    return choices;
}

ToolTargets::ToolTargets (Host& hostToUse) : host (hostToUse) {}

ToolTarget* ToolTargets::find (ChainDevice device)
{
    return isChainDevice ((int)device) ? &targets[(size_t)panelOf (device)] : nullptr;
}

const ToolTarget& ToolTargets::get (ChainDevice device) const
{
    // get returns a reference, so a number that is no device needs an object that outlives the
    // call. This one keeps its defaults and reads as a following target.
    static const ToolTarget none;
    return isChainDevice ((int)device) ? targets[(size_t)panelOf (device)] : none;
}

int ToolTargets::resolve (ChainDevice device)
{
    const auto* target = find (device);
    if (target == nullptr || target->isBus())
        return -1;
    if (target->clipId.isEmpty())
        return host.selectedClipRow();
    return host.findClipRow (target->clipId);
}

void ToolTargets::set (ChainDevice device, const juce::String& text)
{
    auto* target = find (device);
    if (target == nullptr)
        return;
    const auto choice = parseToolTargetChoice (text);
    // Unknown text leaves before the entry is touched, so nothing is stored or reloaded.
    if (choice.kind == ToolTargetChoice::Kind::ignored)
        return;
    if (choice.kind == ToolTargetChoice::Kind::bus)
    {
        // A bus choice leaves clipIds as it is; the follow branch empties it.
        target->bus = choice.bus;
        target->clipId.clear();
    }
    else
    {
        target->bus = -1;
        target->clipId.clear();
        target->clipIds.clear();
        // The clip is selected before the reload below, so a panel that calls resolve while
        // reloading asks for the new selection.
        if (choice.selectId.isNotEmpty())
            host.selectClipById (choice.selectId);
    }
    save (device);
    reload (device);
    host.refreshDeviceTargets();
}

void ToolTargets::pointAtClip (ChainDevice device, const juce::String& clipId)
{
    // An empty id would make the text "clip:", which set takes as a plain follow choice and would
    // use to reset the target.
    if (clipId.isEmpty())
        return;
    set (device, "clip:" + clipId);
    host.selectClipById (clipId);
}

void ToolTargets::save (ChainDevice device)
{
    const auto* target = find (device);
    if (target == nullptr)
        return;
    host.writeSetting (toolTargetKey (device), storedToolTargetText (*target));
    host.writeSetting (toolTargetClipsKey (device), target->clipIds.joinIntoString ("|"));
}

void ToolTargets::loadAll()
{
    for (const auto panel : panelDevices)
        targets[(size_t)panel] = restoreToolTarget (host.readSetting (toolTargetKey (panel)));
}

void ToolTargets::reload (ChainDevice device)
{
    if (isChainDevice ((int)device))
        host.reloadToolPanel (panelOf (device));
}

void ToolTargets::reloadFollowing()
{
    // Panels on a bus or a pinned clip are left alone, since their target doesn't depend on the
    // selection.
    for (const auto panel : {ChainDevice::eq, ChainDevice::fx, ChainDevice::glitch, ChainDevice::dynamics,
                             ChainDevice::drive, ChainDevice::arp})
        if (targets[(size_t)panel].follows())
            host.reloadToolPanel (panel);
    host.refreshDeviceTargets();
}

juce::String ToolTargets::targetText (ChainDevice device)
{
    const auto* target = find (device);
    if (target == nullptr)
        return {};
    if (target->isBus())
        return "bus:" + juce::String (target->bus);
    if (target->pinsClip())
        return "clip:" + target->clipId;
    const int row = host.selectedClipRow();
    // A selected row outside the clip list gives the same empty text as no selection.
    if (row >= 0 && row < host.clipCount())
        return "clip:" + host.clipIdAt (row);
    return {};
}

bool ToolTargets::shareTarget (ChainDevice a, ChainDevice b)
{
    if (!isChainDevice ((int)a) || !isChainDevice ((int)b))
        return false;
    // Comparing texts lets a pinned panel share with one that follows the same clip. Two panels
    // that both give empty text share as well.
    return targetText (a) == targetText (b);
}

bool ToolTargets::dropGoneClips()
{
    bool anyChanged = false;
    for (const auto panel : panelDevices)
    {
        auto& target = targets[(size_t)panel];
        bool changed = false;
        // Going backwards keeps the indices still to be visited valid after a removal.
        for (int i = target.clipIds.size(); --i >= 0;)
            if (host.findClipRow (target.clipIds[i]) < 0)
            {
                target.clipIds.remove (i);
                changed = true;
            }
        if (target.clipId.isNotEmpty() && host.findClipRow (target.clipId) < 0)
        {
            // With bus at -1, clearing the id turns the panel into a following one.
            target.clipId.clear();
            changed = true;
        }
        if (changed)
        {
            // Saved before the reload, so the stored text already matches what the panel shows.
            // The chips are not refreshed here.
            save (panel);
            reload (panel);
            anyChanged = true;
        }
    }
    return anyChanged;
}
