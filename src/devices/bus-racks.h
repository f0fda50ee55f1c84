#pragma once

#include "fx/device-settings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

// The device chains of the seven live buses, the per-clip arpeggio settings and the old global
// arpeggio carried over at start. Stored as rack texts under "rack0".."rack6" and as the
// "clipArps" text. Message thread.
class BusRacks
{
public:
    static constexpr int busCount = 7;
    using ReadSetting = std::function<juce::String (const juce::String& key)>;
    using WriteSetting = std::function<void (const juce::String& key, const juce::String& value)>;

    // The old global arpeggio keys ("arpOn", "arpSampleOff", "arpSynth", "arpSampler",
    // "arpPattern", "arpRate", "arpOctaves", "arpGate"), read once before the racks; never written.
    static ClipArpSettings readLegacyArp (const ReadSetting& read);

    // Restores "clipArps" and the racks and carries the old arpeggio over; writes nothing.
    void load (const ReadSetting& read, const ClipArpSettings& legacy);

    DeviceSettings& rack (int bus);
    const DeviceSettings& rack (int bus) const;
    // Where the chains live when another owner keeps them; empty: this object keeps its own.
    std::function<DeviceSettings&(int bus)> chainOwner;
    static bool isBus (int bus) noexcept { return bus >= 0 && bus < busCount; }

    // "rack" + bus = the rack text; nothing for a bus outside 0..6.
    void saveRack (int bus, const WriteSetting& write) const;
    // Every on switch of a rack off (EQ, FX and its slots and harmonizer, drive, the colour
    // parts, glitch, compressor, de-esser, limiter, arpeggiator); nothing else changes.
    void switchOffDevices (int bus);

    // --- clip arpeggios
    // The first entry with exactly this id, or null.
    const ClipArpSettings* findClipArp (const juce::String& clipId) const;
    // Stores a clip's arpeggio (appending an entry the first time); onClip follows on.
    void setClipArp (const juce::String& clipId, ClipArpSettings settings);
    void switchOffClipArps();
    juce::String clipArpsText() const;
    const std::vector<std::pair<juce::String, ClipArpSettings>>& getClipArps() const noexcept { return clipArps; }

    // What a clip without an entry of its own plays while pendingActive() is set.
    const ClipArpSettings& pendingClipArp() const noexcept { return pending; }
    bool pendingActive() const noexcept { return pendingIsActive; }

    // The arpeggio a clip plays in the preview: its entry, else the carried-over one, else off.
    ClipArpSettings previewArpFor (const juce::String* clipId) const;
    // What the Arp panel shows for a clip target (follows: no pinned clip).
    ClipArpSettings shownArpFor (const juce::String* clipId, bool follows) const;

    // The keyboard synth plays bus 2's arpeggio when it is on, else bus 3's.
    struct SynthArp
    {
        bool on = false;
        ClipArpSettings values;
    };
    SynthArp synthArp() const;
    // The Sampler plays bus 4's values when its arpeggio is on, else bus 3's.
    struct SamplerArp
    {
        bool on = false, fromSampler = false, fromRoll = false;
        ClipArpSettings values;
    };
    SamplerArp samplerArp() const;

private:
    std::array<DeviceSettings, busCount> racks;
    std::vector<std::pair<juce::String, ClipArpSettings>> clipArps;
    ClipArpSettings pending;
    bool pendingIsActive = false;
};

// The arpeggio values as they are handed on: pattern 0..7, rate 0..5, octaves 1..4 (0 or less
// gives 1), gate 0.15..1.
ClipArpSettings clampedArp (ClipArpSettings settings);
