#include "clips/clip-effect-fields.h"

namespace
{
ClipFxSlotSummary slotSummary (const FxSlotSettings& slot)
{
    return ClipFxSlotSummary{slot.on, slot.mix, slot.a, slot.b};
}

void storeSlotSummary (const ClipFxSlotSummary& summary, FxSlotSettings& slot)
{
    slot.on = summary.on;
    slot.mix = summary.mix;
    slot.a = summary.a;
    slot.b = summary.b;
}
} // namespace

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
    const auto arp = c.devices.arp;
    c.eqPointShown = r.eqPointShown;
    c.devices = r.devices;
    c.devices.arp = arp;
    c.fxExtra = r.fxExtra;
}

ClipEffectFields toEffectFields (const ClipRecord& c)
{
    const auto& d = c.devices;
    ClipEffectFields f;
    f.eqPointShown = c.eqPointShown;
    f.eqBands = d.eq;
    f.limiter = d.limiter;
    f.drive = d.drive;
    f.fxKind = d.fx.kind;
    f.fxType = d.fx.type;
    f.fxMix = d.fx.mix;
    f.fxA = d.fx.a;
    f.fxB = d.fx.b;
    f.fxOn = d.fx.on;
    f.fxShown = d.fxShown;
    f.reverb = slotSummary (d.fx.reverb);
    f.delay = slotSummary (d.fx.delay);
    f.chorus = slotSummary (d.fx.chorus);
    f.fxExtra = c.fxExtra;
    f.glitch = d.glitch;
    f.kindEdited = c.kindEdited;
    f.bpmEdited = c.bpmEdited;
    f.keyEdited = c.keyEdited;
    f.lengthText = c.lengthText;
    f.rateText = c.rateText;
    f.quality = c.quality;
    f.bitText = c.bitText;
    return f;
}

void fromEffectFields (const ClipEffectFields& f, ClipRecord& c)
{
    // The JSON groups carry neither the EQ switch nor the dynamics: those keep the clip's values.
    auto& d = c.devices;
    c.eqPointShown = f.eqPointShown;
    const bool eqOn = d.eq.on;
    d.eq = f.eqBands;
    d.eq.on = eqOn;
    d.limiter = f.limiter;
    d.drive = f.drive;
    d.fx.kind = f.fxKind;
    d.fx.type = f.fxType;
    d.fx.mix = f.fxMix;
    d.fx.a = f.fxA;
    d.fx.b = f.fxB;
    d.fx.on = f.fxOn;
    d.fxShown = f.fxShown;
    storeSlotSummary (f.reverb, d.fx.reverb);
    storeSlotSummary (f.delay, d.fx.delay);
    storeSlotSummary (f.chorus, d.fx.chorus);
    c.fxExtra = f.fxExtra;
    d.glitch = f.glitch;
    c.kindEdited = f.kindEdited;
    c.bpmEdited = f.bpmEdited;
    c.keyEdited = f.keyEdited;
    c.lengthText = f.lengthText;
    c.rateText = f.rateText;
    c.quality = f.quality;
    c.bitText = f.bitText;
}

DeviceSettings clipDeviceSettings (const ClipRecord& clip)
{
    DeviceSettings devices = clip.devices;
    devices.fx = makeClipFxSettings (clip);
    devices.arp = DeviceSettings().arp;
    return devices;
}
