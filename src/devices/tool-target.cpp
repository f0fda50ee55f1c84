#include "devices/tool-target.h"

#include "fx/settings-text.h"
#include "fx/tool-texts.h"

namespace
{
const char* const targetKeys[toolKindCount] = {"routeEq",     "routeFx",  "routeDrive",
                                               "routeGlitch", "routeDyn", "routeArp"};
constexpr int busCount = 7;
} // namespace

juce::String toolTargetKey (int kind)
{
    return isToolKind (kind) ? juce::String (targetKeys[kind]) : juce::String();
}

juce::String toolTargetClipsKey (int kind)
{
    return isToolKind (kind) ? toolTargetKey (kind) + "Clips" : juce::String();
}

int readTargetBusNumber (const juce::String& digits)
{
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

const ToolTarget& ToolTargets::get (int kind) const
{
    static const ToolTarget none;
    return isToolKind (kind) ? targets[kind] : none;
}

int ToolTargets::resolve (int kind)
{
    if (!isToolKind (kind))
        return -1;
    const auto& target = targets[kind];
    if (target.isBus())
        return -1;
    if (target.clipId.isEmpty())
        return host.selectedClipRow();
    return host.findClipRow (target.clipId);
}

void ToolTargets::set (int kind, const juce::String& text)
{
    if (!isToolKind (kind))
        return;
    const auto choice = parseToolTargetChoice (text);
    if (choice.kind == ToolTargetChoice::Kind::ignored)
        return;
    auto& target = targets[kind];
    if (choice.kind == ToolTargetChoice::Kind::bus)
    {
        target.bus = choice.bus;
        target.clipId.clear();
    }
    else
    {
        target.bus = -1;
        target.clipId.clear();
        target.clipIds.clear();
        if (choice.selectId.isNotEmpty())
            host.selectClipById (choice.selectId);
    }
    save (kind);
    reload (kind);
    host.refreshDeviceTargets();
}

void ToolTargets::pointAtClip (int kind, const juce::String& clipId)
{
    if (clipId.isEmpty())
        return;
    set (kind, "clip:" + clipId);
    host.selectClipById (clipId);
}

void ToolTargets::save (int kind)
{
    if (!isToolKind (kind))
        return;
    host.writeSetting (toolTargetKey (kind), storedToolTargetText (targets[kind]));
    host.writeSetting (toolTargetClipsKey (kind), targets[kind].clipIds.joinIntoString ("|"));
}

void ToolTargets::loadAll()
{
    for (int kind = 0; kind < toolKindCount; ++kind)
        targets[kind] = restoreToolTarget (host.readSetting (toolTargetKey (kind)));
}

void ToolTargets::reload (int kind)
{
    if (isToolKind (kind))
        host.reloadToolPanel (kind);
}

void ToolTargets::reloadFollowing()
{
    for (auto kind : {ToolKind::Eq, ToolKind::Fx, ToolKind::Glitch, ToolKind::Dynamics, ToolKind::Drive, ToolKind::Arp})
        if (targets[(int)kind].follows())
            host.reloadToolPanel ((int)kind);
    host.refreshDeviceTargets();
}

juce::String ToolTargets::targetText (int kind)
{
    if (!isToolKind (kind))
        return {};
    const auto& target = targets[kind];
    if (target.isBus())
        return "bus:" + juce::String (target.bus);
    if (target.pinsClip())
        return "clip:" + target.clipId;
    const int row = host.selectedClipRow();
    if (row >= 0 && row < host.clipCount())
        return "clip:" + host.clipIdAt (row);
    return {};
}

bool ToolTargets::shareTarget (int a, int b)
{
    if (a < 0 || b > 5)
        return false;
    return targetText (a) == targetText (b);
}

bool ToolTargets::dropGoneClips()
{
    bool anyChanged = false;
    for (int kind = 0; kind < toolKindCount; ++kind)
    {
        auto& target = targets[kind];
        bool changed = false;
        for (int i = target.clipIds.size(); --i >= 0;)
            if (host.findClipRow (target.clipIds[i]) < 0)
            {
                target.clipIds.remove (i);
                changed = true;
            }
        if (target.clipId.isNotEmpty() && host.findClipRow (target.clipId) < 0)
        {
            target.clipId.clear();
            changed = true;
        }
        if (changed)
        {
            save (kind);
            reload (kind);
            anyChanged = true;
        }
    }
    return anyChanged;
}
