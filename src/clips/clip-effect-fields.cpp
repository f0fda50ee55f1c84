#include "clips/clip-effect-fields.h"

ClipEffectFields toEffectFields (const ClipRecord& c)
{
    ClipEffectFields f;
    f.eqPointShown = c.eqPointShown;
    f.eqBands.on = c.eqOn;
    for (int i = 0; i < 8; ++i)
        f.eqBands.bands[i] =
            EqBand{c.eqPointOn[i], c.eqPointType[i], c.eqPointHz[i], c.eqPointDb[i], c.eqPointQ[i], c.eqPointSlope[i]};
    f.limiter = LimiterSettings{c.limitOn, c.limitThreshold, c.limitRelease, c.limitCeiling, c.limitGain};
    f.drive =
        DriveColorSettings{c.driveOn, c.driveAmount, c.driveFilter, c.driveMix, c.driveMode, c.driveWave, c.color};
    f.fxKind = c.fxKind;
    f.fxType = c.fxType;
    f.fxMix = c.fxMix;
    f.fxA = c.fxA;
    f.fxB = c.fxB;
    f.fxOn = c.fxOn;
    f.fxShown = c.fxShown;
    f.reverb = ClipFxSlotSummary{c.fxReverbOn, c.fxReverbMix, c.fxReverbA, c.fxReverbB};
    f.delay = ClipFxSlotSummary{c.fxDelayOn, c.fxDelayMix, c.fxDelayA, c.fxDelayB};
    f.chorus = ClipFxSlotSummary{c.fxChorusOn, c.fxChorusMix, c.fxChorusA, c.fxChorusB};
    f.fxExtra = c.fxExtra;
    auto& g = f.glitch;
    g.glitchKind = c.glitchKind;
    g.glitchA = c.glitchA;
    g.glitchB = c.glitchB;
    g.glitchC = c.glitchC;
    g.glitchOn = c.glitchOn;
    g.glitchStyle = c.glitchStyle;
    g.glitchFilter = c.glitchFilter;
    g.glitchTone = c.glitchTone;
    g.glitchMix = c.glitchMix;
    g.glitchSteps = c.glitchSteps;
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
    c.eqPointShown = f.eqPointShown;
    for (int i = 0; i < 8; ++i)
    {
        const auto& b = f.eqBands.bands[i];
        c.eqPointOn[i] = b.on;
        c.eqPointType[i] = b.type;
        c.eqPointHz[i] = b.hz;
        c.eqPointDb[i] = b.db;
        c.eqPointQ[i] = b.q;
        c.eqPointSlope[i] = b.slope;
    }
    const auto& l = f.limiter;
    c.limitOn = l.limitOn;
    c.limitThreshold = l.limitThreshold;
    c.limitRelease = l.limitRelease;
    c.limitCeiling = l.limitCeiling;
    c.limitGain = l.limitGain;
    const auto& d = f.drive;
    c.driveOn = d.driveOn;
    c.driveAmount = d.driveAmount;
    c.driveFilter = d.driveFilter;
    c.driveMix = d.driveMix;
    c.driveMode = d.driveMode;
    c.driveWave = d.driveWave;
    c.color = d.color;
    c.fxKind = f.fxKind;
    c.fxType = f.fxType;
    c.fxMix = f.fxMix;
    c.fxA = f.fxA;
    c.fxB = f.fxB;
    c.fxOn = f.fxOn;
    c.fxShown = f.fxShown;
    c.fxReverbOn = f.reverb.on;
    c.fxReverbMix = f.reverb.mix;
    c.fxReverbA = f.reverb.a;
    c.fxReverbB = f.reverb.b;
    c.fxDelayOn = f.delay.on;
    c.fxDelayMix = f.delay.mix;
    c.fxDelayA = f.delay.a;
    c.fxDelayB = f.delay.b;
    c.fxChorusOn = f.chorus.on;
    c.fxChorusMix = f.chorus.mix;
    c.fxChorusA = f.chorus.a;
    c.fxChorusB = f.chorus.b;
    c.fxExtra = f.fxExtra;
    const auto& g = f.glitch;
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
    c.kindEdited = f.kindEdited;
    c.bpmEdited = f.bpmEdited;
    c.keyEdited = f.keyEdited;
    c.lengthText = f.lengthText;
    c.rateText = f.rateText;
    c.quality = f.quality;
    c.bitText = f.bitText;
}
