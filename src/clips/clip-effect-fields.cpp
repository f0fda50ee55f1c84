#include "clips/clip-effect-fields.h"

ClipDeviceRecords toDeviceRecords (const ClipRecord& c)
{
    ClipDeviceRecords r;
    r.eqPointShown = c.eqPointShown;
    r.eq.on = c.eqOn;
    for (int i = 0; i < 8; ++i)
        r.eq.bands[i] =
            EqBand{c.eqPointOn[i], c.eqPointType[i], c.eqPointHz[i], c.eqPointDb[i], c.eqPointQ[i], c.eqPointSlope[i]};
    r.limiter = LimiterSettings{c.limitOn, c.limitThreshold, c.limitRelease, c.limitCeiling, c.limitGain};
    r.drive =
        DriveColorSettings{c.driveOn, c.driveAmount, c.driveFilter, c.driveMix, c.driveMode, c.driveWave, c.color};
    r.fxKind = c.fxKind;
    r.fxType = c.fxType;
    r.fxMix = c.fxMix;
    r.fxA = c.fxA;
    r.fxB = c.fxB;
    r.fxOn = c.fxOn;
    r.fxShown = c.fxShown;
    r.reverb = ClipFxSlotSummary{c.fxReverbOn, c.fxReverbMix, c.fxReverbA, c.fxReverbB};
    r.delay = ClipFxSlotSummary{c.fxDelayOn, c.fxDelayMix, c.fxDelayA, c.fxDelayB};
    r.chorus = ClipFxSlotSummary{c.fxChorusOn, c.fxChorusMix, c.fxChorusA, c.fxChorusB};
    r.fxExtra = c.fxExtra;
    r.glitch = GlitchSettings{c.glitchKind,  c.glitchA,      c.glitchB,    c.glitchC,   c.glitchOn,
                              c.glitchStyle, c.glitchFilter, c.glitchTone, c.glitchMix, c.glitchSteps};
    r.comp = CompSettings{c.compOn, c.compThreshold, c.compRatio, c.compAttack, c.compRelease, c.compMakeup};
    r.deEss = DeEssSettings{c.deEssOn, c.deEssFreq, c.deEssThreshold, c.deEssRange};
    return r;
}

void fromDeviceRecords (const ClipDeviceRecords& r, ClipRecord& c)
{
    c.eqPointShown = r.eqPointShown;
    c.eqOn = r.eq.on;
    for (int i = 0; i < 8; ++i)
    {
        const auto& b = r.eq.bands[i];
        c.eqPointOn[i] = b.on;
        c.eqPointType[i] = b.type;
        c.eqPointHz[i] = b.hz;
        c.eqPointDb[i] = b.db;
        c.eqPointQ[i] = b.q;
        c.eqPointSlope[i] = b.slope;
    }
    const auto& l = r.limiter;
    c.limitOn = l.limitOn;
    c.limitThreshold = l.limitThreshold;
    c.limitRelease = l.limitRelease;
    c.limitCeiling = l.limitCeiling;
    c.limitGain = l.limitGain;
    const auto& d = r.drive;
    c.driveOn = d.driveOn;
    c.driveAmount = d.driveAmount;
    c.driveFilter = d.driveFilter;
    c.driveMix = d.driveMix;
    c.driveMode = d.driveMode;
    c.driveWave = d.driveWave;
    c.color = d.color;
    c.fxKind = r.fxKind;
    c.fxType = r.fxType;
    c.fxMix = r.fxMix;
    c.fxA = r.fxA;
    c.fxB = r.fxB;
    c.fxOn = r.fxOn;
    c.fxShown = r.fxShown;
    c.fxReverbOn = r.reverb.on;
    c.fxReverbMix = r.reverb.mix;
    c.fxReverbA = r.reverb.a;
    c.fxReverbB = r.reverb.b;
    c.fxDelayOn = r.delay.on;
    c.fxDelayMix = r.delay.mix;
    c.fxDelayA = r.delay.a;
    c.fxDelayB = r.delay.b;
    c.fxChorusOn = r.chorus.on;
    c.fxChorusMix = r.chorus.mix;
    c.fxChorusA = r.chorus.a;
    c.fxChorusB = r.chorus.b;
    c.fxExtra = r.fxExtra;
    const auto& g = r.glitch;
    c.glitchKind = g.glitchKind;
    c.glitchA = g.glitchA;
    c.glitchB = g.glitchB;
    c.glitchC = g.glitchC;
    c.glitchOn = g.glitchOn;
    c.glitchStyle = g.glitchStyle;
    c.glitchFilter = g.glitchFilter;
    c.glitchTone = g.glitchTone;
    c.glitchMix = g.glitchMix;
    c.glitchSteps = g.glitchSteps;
    const auto& k = r.comp;
    c.compOn = k.compOn;
    c.compThreshold = k.compThreshold;
    c.compRatio = k.compRatio;
    c.compAttack = k.compAttack;
    c.compRelease = k.compRelease;
    c.compMakeup = k.compMakeup;
    const auto& e = r.deEss;
    c.deEssOn = e.deEssOn;
    c.deEssFreq = e.deEssFreq;
    c.deEssThreshold = e.deEssThreshold;
    c.deEssRange = e.deEssRange;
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
    r.eq.on = c.eqOn;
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
    const auto records = toDeviceRecords (clip);
    DeviceSettings devices;
    devices.eq = records.eq;
    devices.drive = records.drive;
    devices.limiter = records.limiter;
    devices.fx = makeClipFxSettings (clip);
    devices.fxShown = records.fxShown;
    devices.glitch = records.glitch;
    devices.comp = records.comp;
    devices.deEss = records.deEss;
    return devices;
}
