/*
 * Holds a device chain for each live bus and a list of arpeggios keyed by clip id, and decides
 * which arpeggio a clip, the synth or the Sampler gets. At start, load() takes the result of
 * readLegacyArp() and uses it only where no newer setting exists. Every chain is reached through
 * rack(), which hands out the outside owner's chain when there is one. For that reason chainOwner
 * has to be set before load(), or the restored chains land in the local array and are no longer
 * seen.
 */
#include "devices/bus-racks.h"

#include "fx/device-chain.h"
#include "fx/rack-text.h"
#include "fx/settings-text.h"
#include "fx/tool-texts.h"

namespace
{
bool readFlag (const BusRacks::ReadSetting& read, const char* key)
{
    const auto text = read (key).trim();
    return text.equalsIgnoreCase ("true") || settingsText::readInt64 (text) != 0;
}

int readInt (const BusRacks::ReadSetting& read, const char* key, int fallback, int lo, int hi)
{
    // Text without a digit gives the fallback instead of a number. The limit is applied in 64 bits
    // before the cast, so a huge stored value ends at hi and doesn't wrap.
    const auto text = read (key).trim();
    if (text.isEmpty() || !text.containsAnyOf ("0123456789"))
        return fallback;
    return (int)juce::jlimit ((int64_t)lo, (int64_t)hi, settingsText::readInt64 (text));
}

float readFloat (const BusRacks::ReadSetting& read, const char* key, float fallback, float lo, float hi)
{
    const auto text = read (key).trim();
    if (text.isEmpty())
        return fallback;
    return clampFinite ((float)settingsText::readNumber (text), lo, hi, fallback);
}
} // namespace

ClipArpSettings clampedArp (ClipArpSettings a)
{
    a.pattern = juce::jlimit (0, 7, a.pattern);
    a.rate = juce::jlimit (0, 5, a.rate);
    a.octaves = a.octaves <= 0 ? 1 : juce::jmin (a.octaves, 4);
    // The finite test catches NaN, which would pass the comparison with 0.15. An infinite gate
    // also becomes 0.15, not 1.
    a.gate = !std::isfinite (a.gate) || a.gate < 0.15f ? 0.15f : juce::jmin (a.gate, 1.0f);
    return a;
}

ClipArpSettings BusRacks::readLegacyArp (const ReadSetting& read)
{
    ClipArpSettings a;
    const bool on = readFlag (read, "arpOn");
    // This key is stored the other way round: when it is missing, clips are included as soon as
    // "arpOn" is set.
    a.onClip = on && !readFlag (read, "arpSampleOff");
    a.onSynth = on && readFlag (read, "arpSynth");
    a.onSampler = on && readFlag (read, "arpSampler");
    a.on = a.onClip || a.onSynth || a.onSampler;
    a.pattern = readInt (read, "arpPattern", 0, 0, 7);
    a.rate = readInt (read, "arpRate", 2, 0, 5);
    a.octaves = readInt (read, "arpOctaves", 2, 1, 4);
    a.gate = readFloat (read, "arpGate", 0.7f, 0.15f, 1.0f);
    return a;
}

void BusRacks::load (const ReadSetting& read, const ClipArpSettings& legacy)
{
    clipArps = parseClipArps (read ("clipArps"));
    for (int bus = 0; bus < busCount; ++bus)
    {
        const auto text = read ("rack" + juce::String (bus));
        if (text.isNotEmpty())
            parseRackText (text, rack (bus));
    }
    // The old arpeggio fills bus 2 or bus 4 only when that bus has no stored rack text, so a saved
    // rack always wins. The target flags are cleared because the bus itself is now the target.
    auto carried = legacy;
    carried.on = true;
    carried.onClip = carried.onSynth = carried.onSampler = false;
    if (read ("rack2").isEmpty() && legacy.onSynth)
        rack (2).arp = carried;
    if (read ("rack4").isEmpty() && legacy.onSampler)
        rack (4).arp = carried;
    pending = legacy;
    pending.on = true;
    pending.onClip = true;
    // Clips inherit the old arpeggio only if they were its sole target. With both onClip and
    // onSynth set, bus 2 may take it over but clips without an entry stay silent.
    pendingIsActive = legacy.onClip && !legacy.onSynth && !legacy.onSampler;
}

DeviceSettings& BusRacks::rack (int bus)
{
    // An out-of-range bus is clamped, so -1 reaches bus 0 and 9 reaches bus 6. saveRack() and
    // switchOffDevices() test isBus() first so that a bad number can't touch those chains.
    bus = juce::jlimit (0, busCount - 1, bus);
    return chainOwner ? chainOwner (bus) : racks[(size_t)bus];
}

const DeviceSettings& BusRacks::rack (int bus) const
{
    bus = juce::jlimit (0, busCount - 1, bus);
    return chainOwner ? chainOwner (bus) : racks[(size_t)bus];
}

void BusRacks::saveRack (int bus, const WriteSetting& write) const
{
    if (isBus (bus))
        write ("rack" + juce::String (bus), writeRackText (rack (bus)));
}

void BusRacks::switchOffDevices (int bus)
{
    if (!isBus (bus))
        return;
    for (const auto device : chainOrder)
        switchDeviceOff (device, rack (bus));
}

const ClipArpSettings* BusRacks::findClipArp (const juce::String& clipId) const
{
    for (const auto& entry : clipArps)
        if (entry.first == clipId)
            return &entry.second;
    return nullptr;
}

void BusRacks::setClipArp (const juce::String& clipId, ClipArpSettings settings)
{
    settings.onClip = settings.on;
    settings.onSynth = settings.onSampler = false;
    for (auto& entry : clipArps)
        if (entry.first == clipId)
        {
            entry.second = settings;
            return;
        }
    clipArps.emplace_back (clipId, settings);
}

void BusRacks::switchOffClipArps()
{
    // The entries stay in the list switched off. Removing them would let previewArpFor() fall
    // through to the carried-over arpeggio.
    for (auto& entry : clipArps)
        entry.second.on = entry.second.onClip = false;
}

// Each entry is id=on,pattern,rate,octaves,gate, for example "c1=1,2,3,2,0.700", with "|" between
// entries. An entry with an empty id is left out.
juce::String BusRacks::clipArpsText() const
{
    juce::StringArray items;
    for (const auto& [id, a] : clipArps)
        if (id.isNotEmpty())
            items.add (id + "=" + (a.on ? "1" : "0") + "," + juce::String (a.pattern) + "," + juce::String (a.rate) +
                       "," + juce::String (a.octaves) + "," + juce::String (a.gate, 3));
    return items.joinIntoString ("|");
}

ClipArpSettings BusRacks::previewArpFor (const juce::String* clipId) const
{
    if (clipId != nullptr)
    {
        if (const auto* own = findClipArp (*clipId))
            return *own;
        if (pendingIsActive)
        {
            auto a = pending;
            a.on = true;
            return a;
        }
    }
    // Reached with no clip, or with a clip that has neither an entry nor an active carried-over
    // arpeggio.
    ClipArpSettings off;
    off.on = false;
    return off;
}

ClipArpSettings BusRacks::shownArpFor (const juce::String* clipId, bool follows) const
{
    if (clipId != nullptr)
    {
        if (const auto* own = findClipArp (*clipId))
            return *own;
        if (follows && pendingIsActive)
            return pending;
    }
    return {};
}

BusRacks::SynthArp BusRacks::synthArp() const
{
    SynthArp s;
    if (rack (2).arp.on)
    {
        s.on = true;
        s.values = rack (2).arp;
    }
    else
    {
        // With both buses off, the values still come from bus 3, with on false.
        s.on = rack (3).arp.on;
        s.values = rack (3).arp;
    }
    s.values = clampedArp (s.values);
    return s;
}

BusRacks::SamplerArp BusRacks::samplerArp() const
{
    SamplerArp s;
    s.values = clampedArp (rack (4).arp.on ? rack (4).arp : rack (3).arp);
    // Both source flags can be true together; the values are then those of bus 4.
    s.fromSampler = rack (4).arp.on;
    s.fromRoll = rack (3).arp.on;
    s.on = s.fromSampler || s.fromRoll;
    return s;
}
