#include "fx/device-settings.h"

#include <algorithm>
#include <cmath>

void EqSettings::setDefaultBands()
{
    static constexpr int types[8] = {2, 0, 0, 0, 0, 0, 5, 3};
    static constexpr float hz[8] = {60.0f, 150.0f, 400.0f, 1000.0f, 2500.0f, 5000.0f, 8000.0f, 12000.0f};

    for (int i = 0; i < 8; ++i)
    {
        bands[i] = EqBand();
        bands[i].type = types[i];
        bands[i].hz = hz[i];
    }
}

DeviceSettings::DeviceSettings()
{
    eq.setDefaultBands();
    arp.onClip = false;
}

float clampFinite (float value, float lo, float hi, float fallback) noexcept
{
    if (!std::isfinite (value))
        return fallback;
    return std::min (hi, std::max (lo, value));
}

int clampInt (int value, int lo, int hi) noexcept
{
    return std::min (hi, std::max (lo, value));
}

int eqSlopeStep (int slope) noexcept
{
    return slope < 24 ? 12 : (slope < 96 ? 24 : 96);
}

int nearestEqSlope (int slope) noexcept
{
    if (slope <= 18)
        return 12;
    if (slope <= 60)
        return 24;
    return 96;
}

namespace
{
void clampUnit (float& v, float fallback) noexcept
{
    v = clampFinite (v, 0.0f, 1.0f, fallback);
}
} // namespace

void clampToRanges (EqBand& b) noexcept
{
    const EqBand d;
    b.type = clampInt (b.type, 0, 5);
    b.hz = clampFinite (b.hz, 20.0f, 20000.0f, d.hz);
    b.db = clampFinite (b.db, -12.0f, 12.0f, d.db);
    b.q = clampFinite (b.q, 0.2f, 12.0f, d.q);
    b.slope = nearestEqSlope (b.slope);
}

void clampToRanges (EqSettings& eq) noexcept
{
    for (auto& b : eq.bands)
        clampToRanges (b);
}

void clampToRanges (FxSlotSettings& s, int maxType) noexcept
{
    const FxSlotSettings d;
    s.type = clampInt (s.type, 0, maxType);
    clampUnit (s.mix, d.mix);
    clampUnit (s.a, d.a);
    clampUnit (s.b, d.b);
    clampUnit (s.preDelay, d.preDelay);
    clampUnit (s.decay, d.decay);
    clampUnit (s.lowCut, d.lowCut);
    clampUnit (s.width, d.width);
    clampUnit (s.movement, d.movement);
    clampUnit (s.freeTime, d.freeTime);
}

void clampToRanges (HarmonizerSettings& h) noexcept
{
    const HarmonizerSettings d;
    clampUnit (h.mix, d.mix);
    clampUnit (h.tone, d.tone);
    clampUnit (h.detune, d.detune);
    clampUnit (h.glide, d.glide);
    for (int i = 0; i < 4; ++i)
    {
        auto& v = h.voices[i];
        v.interval = clampFinite (v.interval, -12.0f, 12.0f, d.voices[i].interval);
        v.pan = clampFinite (v.pan, -1.0f, 1.0f, d.voices[i].pan);
        v.level = clampFinite (v.level, 0.0f, 1.0f, d.voices[i].level);
    }
}

void clampToRanges (FxSettings& fx) noexcept
{
    const FxSettings d;
    fx.kind = clampInt (fx.kind, 0, 3);
    fx.type = clampInt (fx.type, 0, 3);
    clampUnit (fx.mix, d.mix);
    clampUnit (fx.a, d.a);
    clampUnit (fx.b, d.b);
    clampToRanges (fx.reverb, 3);
    clampToRanges (fx.delay, 3);
    clampToRanges (fx.chorus, 2);
    clampToRanges (fx.harmonizer);
}

void clampToRanges (ColorSettings& c) noexcept
{
    const ColorSettings d;
    clampUnit (c.gain, d.gain);
    clampUnit (c.bass, d.bass);
    clampUnit (c.mid, d.mid);
    clampUnit (c.treble, d.treble);
    c.level = clampFinite (c.level, -18.0f, 6.0f, d.level);
    c.cabinet = clampInt (c.cabinet, 0, 4);
    clampUnit (c.ampMix, d.ampMix);
    clampUnit (c.tapeDrive, d.tapeDrive);
    clampUnit (c.warmth, d.warmth);
    clampUnit (c.age, d.age);
    clampUnit (c.exciterAmount, d.exciterAmount);
    c.exciterFrom = clampFinite (c.exciterFrom, 1000.0f, 10000.0f, d.exciterFrom);
    clampUnit (c.bits, d.bits);
    clampUnit (c.rate, d.rate);
    c.crushStyle = clampInt (c.crushStyle, 0, 5);
    c.crushFilter = clampInt (c.crushFilter, 0, 4);
    clampUnit (c.crushTone, d.crushTone);
    clampUnit (c.crushMix, d.crushMix);
}

void clampToRanges (DriveColorSettings& s) noexcept
{
    const DriveColorSettings d;
    clampUnit (s.driveAmount, d.driveAmount);
    clampUnit (s.driveFilter, d.driveFilter);
    clampUnit (s.driveMix, d.driveMix);
    s.driveMode = clampInt (s.driveMode, 0, 7);
    s.driveWave = clampInt (s.driveWave, 0, 10);
    clampToRanges (s.color);
}

void clampToRanges (GlitchSettings& g) noexcept
{
    const GlitchSettings d;
    g.glitchKind = clampInt (g.glitchKind, 0, 4);
    clampUnit (g.glitchA, d.glitchA);
    clampUnit (g.glitchB, d.glitchB);
    clampUnit (g.glitchC, d.glitchC);
    g.glitchStyle = clampInt (g.glitchStyle, 0, 5);
    g.glitchFilter = clampInt (g.glitchFilter, 0, 4);
    clampUnit (g.glitchTone, d.glitchTone);
    clampUnit (g.glitchMix, d.glitchMix);
}

void clampToRanges (CompSettings& c) noexcept
{
    const CompSettings d;
    c.compThreshold = clampFinite (c.compThreshold, -48.0f, 0.0f, d.compThreshold);
    c.compRatio = clampFinite (c.compRatio, 1.0f, 20.0f, d.compRatio);
    c.compAttack = clampFinite (c.compAttack, 0.2f, 80.0f, d.compAttack);
    c.compRelease = clampFinite (c.compRelease, 10.0f, 500.0f, d.compRelease);
    c.compMakeup = clampFinite (c.compMakeup, 0.0f, 24.0f, d.compMakeup);
}

void clampToRanges (DeEssSettings& s) noexcept
{
    const DeEssSettings d;
    s.deEssFreq = clampFinite (s.deEssFreq, 2000.0f, 16000.0f, d.deEssFreq);
    s.deEssThreshold = clampFinite (s.deEssThreshold, -60.0f, 0.0f, d.deEssThreshold);
    s.deEssRange = clampFinite (s.deEssRange, 0.0f, 24.0f, d.deEssRange);
}

void clampToRanges (LimiterSettings& l) noexcept
{
    const LimiterSettings d;
    l.limitThreshold = clampFinite (l.limitThreshold, -24.0f, 0.0f, d.limitThreshold);
    l.limitRelease = clampFinite (l.limitRelease, 10.0f, 500.0f, d.limitRelease);
    l.limitCeiling = clampFinite (l.limitCeiling, -12.0f, 0.0f, d.limitCeiling);
    l.limitGain = clampFinite (l.limitGain, 0.0f, 24.0f, d.limitGain);
}

void clampToRanges (ClipArpSettings& a) noexcept
{
    a.pattern = clampInt (a.pattern, 0, 7);
    a.rate = clampInt (a.rate, 0, 5);
    a.octaves = clampInt (a.octaves, 1, 4);
    a.gate = clampFinite (a.gate, 0.15f, 1.0f, 0.7f);
}

void clampToRanges (DeviceSettings& s) noexcept
{
    clampToRanges (s.eq);
    clampToRanges (s.fx);
    s.fxShown = clampInt (s.fxShown, 1, 3);
    clampToRanges (s.drive);
    clampToRanges (s.glitch);
    clampToRanges (s.comp);
    clampToRanges (s.deEss);
    clampToRanges (s.limiter);
    clampToRanges (s.arp);
}
