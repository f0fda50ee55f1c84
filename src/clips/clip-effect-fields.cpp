/*
 * Translates between a clip record and the device settings that renders and resets work on. The
 * arpeggiator is kept out in both directions, and EQ bands pass through copyBands whenever they
 * are converted, so their slopes are normalised on reading and on storing.
 */
#include "clips/clip-effect-fields.h"

#include <algorithm>

ClipDeviceRecords toDeviceRecords (const ClipRecord& c)
{
    ClipDeviceRecords r;
    r.eqPointShown = c.eqPointShown;
    r.devices = c.devices;
    r.devices.arp = DeviceSettings().arp;
    r.fxExtra = c.fxExtra;
    return r;
}

void fromDeviceRecords (const ClipDeviceRecords& r, ClipRecord& c)
{
    // Held across the whole-struct assignment below, which would otherwise replace the clip's own
    // arpeggiator with the record's.
    const auto arp = c.devices.arp;
    c.eqPointShown = r.eqPointShown;
    c.devices = r.devices;
    c.devices.arp = arp;
    c.fxExtra = r.fxExtra;
}

DeviceSettings clipDeviceSettings (const ClipRecord& clip)
{
    DeviceSettings devices = clip.devices;
    // EQ and FX replace the plain copies just made, because their switches and extras are derived
    // from the clip.
    devices.eq = eqSettingsFromClip (clip);
    devices.fx = makeClipFxSettings (clip);
    devices.arp = DeviceSettings().arp;
    return devices;
}

namespace
{
void copyBands (const EqSettings& from, EqSettings& to)
{
    for (int i = 0; i < 8; ++i)
    {
        to.bands[i] = from.bands[i];
        to.bands[i].slope = eqSlopeStep (from.bands[i].slope);
    }
}
} // namespace

EqSettings eqSettingsFromClip (const ClipRecord& clip)
{
    EqSettings eq;
    copyBands (clip.devices.eq, eq);
    eq.on = std::any_of (std::begin (eq.bands), std::end (eq.bands), [] (const EqBand& b) { return b.on; });
    return eq;
}

void setClipEqBands (ClipRecord& clip, const EqSettings& settings)
{
    // The master switch in `settings` is not stored; eqSettingsFromClip derives it from the bands
    // again.
    copyBands (settings, clip.devices.eq);
}

void switchClipDeviceOff (ClipRecord& clip, ChainDevice device)
{
    switch (device)
    {
    case ChainDevice::arp:
        break;
    case ChainDevice::eq:
        for (auto& band : clip.devices.eq.bands)
            band.on = false;
        break;
    case ChainDevice::fx:
    {
        // Read, changed and stored as one set, so the other FX values go back with the switches.
        auto fx = makeClipFxSettings (clip);
        fx.reverb.on = fx.delay.on = fx.chorus.on = fx.harmonizer.on = false;
        storeClipFxSettings (clip, fx);
        break;
    }
    case ChainDevice::drive:
    case ChainDevice::dynamics:
    case ChainDevice::glitch:
    case ChainDevice::limiter:
        switchDeviceOff (device, clip.devices);
        break;
    }
}
