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
    const auto& d = c.devices;
    ClipDeviceRecords r;
    r.eqPointShown = c.eqPointShown;
    r.eq = d.eq;
    r.limiter = d.limiter;
    r.drive = d.drive;
    r.fxKind = d.fx.kind;
    r.fxType = d.fx.type;
    r.fxMix = d.fx.mix;
    r.fxA = d.fx.a;
    r.fxB = d.fx.b;
    r.fxOn = d.fx.on;
    r.fxShown = d.fxShown;
    r.reverb = slotSummary (d.fx.reverb);
    r.delay = slotSummary (d.fx.delay);
    r.chorus = slotSummary (d.fx.chorus);
    r.fxExtra = c.fxExtra;
    r.glitch = d.glitch;
    r.comp = d.comp;
    r.deEss = d.deEss;
    return r;
}

void fromDeviceRecords (const ClipDeviceRecords& r, ClipRecord& c)
{
    auto& d = c.devices;
    c.eqPointShown = r.eqPointShown;
    d.eq = r.eq;
    d.limiter = r.limiter;
    d.drive = r.drive;
    d.fx.kind = r.fxKind;
    d.fx.type = r.fxType;
    d.fx.mix = r.fxMix;
    d.fx.a = r.fxA;
    d.fx.b = r.fxB;
    d.fx.on = r.fxOn;
    d.fxShown = r.fxShown;
    storeSlotSummary (r.reverb, d.fx.reverb);
    storeSlotSummary (r.delay, d.fx.delay);
    storeSlotSummary (r.chorus, d.fx.chorus);
    c.fxExtra = r.fxExtra;
    d.glitch = r.glitch;
    d.comp = r.comp;
    d.deEss = r.deEss;
}

ClipEffectFields toEffectFields (const ClipRecord& c)
{
    const auto r = toDeviceRecords (c);
    ClipEffectFields f;
    f.eqPointShown = r.eqPointShown;
    f.eqBands = r.eq;
    f.limiter = r.limiter;
    f.drive = r.drive;
    f.fxKind = r.fxKind;
    f.fxType = r.fxType;
    f.fxMix = r.fxMix;
    f.fxA = r.fxA;
    f.fxB = r.fxB;
    f.fxOn = r.fxOn;
    f.fxShown = r.fxShown;
    f.reverb = r.reverb;
    f.delay = r.delay;
    f.chorus = r.chorus;
    f.fxExtra = r.fxExtra;
    f.glitch = r.glitch;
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
    auto r = toDeviceRecords (c);
    r.eqPointShown = f.eqPointShown;
    r.eq = f.eqBands;
    r.eq.on = c.devices.eq.on;
    r.limiter = f.limiter;
    r.drive = f.drive;
    r.fxKind = f.fxKind;
    r.fxType = f.fxType;
    r.fxMix = f.fxMix;
    r.fxA = f.fxA;
    r.fxB = f.fxB;
    r.fxOn = f.fxOn;
    r.fxShown = f.fxShown;
    r.reverb = f.reverb;
    r.delay = f.delay;
    r.chorus = f.chorus;
    r.fxExtra = f.fxExtra;
    r.glitch = f.glitch;
    fromDeviceRecords (r, c);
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
