#include "fx/rack-text.h"

#include "fx/settings-text.h"

using namespace settingsText;

namespace
{
juce::String join (std::initializer_list<juce::String> fields)
{
    juce::StringArray a;
    for (auto& f : fields)
        a.add (f);
    return a.joinIntoString (",");
}

juce::String bandText (const EqBand& b)
{
    return join ({flag (b.on), juce::String (b.type), fixed (b.hz, 2), fixed (b.db, 2), fixed (b.q, 3),
                  juce::String (eqSlopeStep (b.slope))});
}
} // namespace

juce::String writeSlotText (const FxSlotSettings& s)
{
    return join ({flag (s.on), juce::String (s.type), fixed (s.mix, 4), fixed (s.a, 4), fixed (s.b, 4)});
}

juce::String FxSlotSettings::toText() const
{
    return join ({fixed (preDelay, 4), fixed (decay, 4), fixed (lowCut, 4), fixed (width, 4), fixed (movement, 4),
                  flag (timeSync), fixed (freeTime, 4), flag (rateSync)});
}

void FxSlotSettings::parseText (const juce::String& text)
{
    const auto f = split (text, ',');
    float* values[5] = {&preDelay, &decay, &lowCut, &width, &movement};
    for (int i = 0; i < 5; ++i)
        if (i < f.size() && f[i].trim().isNotEmpty())
            *values[i] = clampField (f[i], 0.0f, 1.0f);
    if (f.size() >= 6)
        timeSync = readSwitch (f[5]);
    if (f.size() >= 7 && f[6].trim().isNotEmpty())
        freeTime = clampField (f[6], 0.0f, 1.0f);
    rateSync = f.size() >= 8 && readSwitch (f[7]);
}

juce::String HarmonizerSettings::toText() const
{
    juce::StringArray a{flag (on), fixed (mix, 4), flag (inKey)};
    for (auto& v : voices)
    {
        a.add (flag (v.on));
        a.add (fixed (v.interval, 2));
        a.add (fixed (v.pan, 3));
        a.add (fixed (v.level, 3));
    }
    a.add (fixed (tone, 3));
    a.add (fixed (detune, 3));
    a.add (fixed (glide, 3));
    return a.joinIntoString (",");
}

void HarmonizerSettings::parseText (const juce::String& text)
{
    const auto f = split (text, ',');
    if (f.size() < 19)
        return;
    on = readSwitch (f[0]);
    mix = clampField (f[1], 0.0f, 1.0f);
    inKey = readSwitch (f[2]);
    for (int v = 0; v < 4; ++v)
    {
        auto& voice = voices[v];
        voice.on = readSwitch (f[3 + 4 * v]);
        voice.interval = clampField (f[4 + 4 * v], -12.0f, 12.0f);
        voice.pan = clampField (f[5 + 4 * v], -1.0f, 1.0f);
        voice.level = clampField (f[6 + 4 * v], 0.0f, 1.0f);
    }
    if (f.size() >= 22)
    {
        tone = clampField (f[19], 0.0f, 1.0f);
        detune = clampField (f[20], 0.0f, 1.0f);
        glide = clampField (f[21], 0.0f, 1.0f);
    }
    else
    {
        tone = 1.0f;
        detune = 0.0f;
        glide = 0.083f;
    }
}

juce::String writeColorText (const ColorSettings& c)
{
    return join ({flag (c.ampOn),
                  general (c.gain),
                  general (c.bass),
                  general (c.mid),
                  general (c.treble),
                  general (c.level),
                  juce::String (c.cabinet),
                  flag (c.tapeOn),
                  general (c.tapeDrive),
                  general (c.warmth),
                  general (c.age),
                  flag (c.exciterOn),
                  general (c.exciterAmount),
                  general (c.exciterFrom),
                  general (c.ampMix),
                  flag (c.crushOn),
                  general (c.bits),
                  general (c.rate),
                  juce::String (c.crushStyle),
                  juce::String (c.crushFilter),
                  general (c.crushTone),
                  general (c.crushMix)});
}

ColorSettings parseColorText (const juce::String& text)
{
    ColorSettings c;
    const auto f = split (text, ',');
    const int n = f.size();
    if (n != 14 && n != 15 && n != 22)
        return c;

    auto exact = [&] (int i) { return f[i] == "1"; };
    c.ampOn = exact (0);
    c.gain = clampField (f[1], 0.0f, 1.0f);
    c.bass = clampField (f[2], 0.0f, 1.0f);
    c.mid = clampField (f[3], 0.0f, 1.0f);
    c.treble = clampField (f[4], 0.0f, 1.0f);
    c.level = clampField (f[5], -18.0f, 6.0f);
    c.cabinet = n == 14 ? (exact (6) ? 2 : 0) : clampIntField (f[6], 0, 4);
    c.tapeOn = exact (7);
    c.tapeDrive = clampField (f[8], 0.0f, 1.0f);
    c.warmth = clampField (f[9], 0.0f, 1.0f);
    c.age = clampField (f[10], 0.0f, 1.0f);
    c.exciterOn = exact (11);
    c.exciterAmount = clampField (f[12], 0.0f, 1.0f);
    c.exciterFrom = clampField (f[13], 1000.0f, 10000.0f);
    c.ampMix = n > 14 ? clampField (f[14], 0.0f, 1.0f) : 1.0f;
    if (n == 22)
    {
        c.crushOn = exact (15);
        c.bits = clampField (f[16], 0.0f, 1.0f);
        c.rate = clampField (f[17], 0.0f, 1.0f);
        c.crushStyle = clampIntField (f[18], 0, 5);
        c.crushFilter = clampIntField (f[19], 0, 4);
        c.crushTone = clampField (f[20], 0.0f, 1.0f);
        c.crushMix = clampField (f[21], 0.0f, 1.0f);
    }
    return c;
}

bool ColorSettings::equals (const ColorSettings& other) const
{
    return writeColorText (*this) == writeColorText (other);
}

juce::String writeRackText (const DeviceSettings& s)
{
    juce::StringArray items{"v1", "eq=" + flag (s.eq.on)};
    for (int i = 0; i < 8; ++i)
        items.add ("p" + juce::String (i) + "=" + bandText (s.eq.bands[i]));
    items.add ("fxs=" + juce::String (juce::jlimit (1, 3, s.fxShown)));
    items.add ("rev=" + writeSlotText (s.fx.reverb));
    items.add ("del=" + writeSlotText (s.fx.delay));
    items.add ("cho=" + writeSlotText (s.fx.chorus));
    items.add ("revx=" + s.fx.reverb.toText());
    items.add ("delx=" + s.fx.delay.toText());
    items.add ("chox=" + s.fx.chorus.toText());
    const auto& d = s.drive;
    items.add ("drv=" + join ({flag (d.driveOn), fixed (d.driveAmount, 4), fixed (d.driveFilter, 4),
                               fixed (d.driveMix, 4), juce::String (d.driveMode), juce::String (d.driveWave)}));
    items.add ("clr=" + writeColorText (d.color));
    const auto& g = s.glitch;
    items.add ("gl=" +
               join ({juce::String (g.glitchKind), fixed (g.glitchA, 4), fixed (g.glitchB, 4), flag (g.glitchOn),
                      fixed (g.glitchC, 4), juce::String (g.glitchStyle), juce::String (g.glitchFilter),
                      fixed (g.glitchTone, 4), fixed (g.glitchMix, 4), juce::String ((juce::int64)g.glitchSteps)}));
    const auto& c = s.comp;
    items.add ("cmp=" + join ({flag (c.compOn), fixed (c.compThreshold, 2), fixed (c.compRatio, 2),
                               fixed (c.compAttack, 2), fixed (c.compRelease, 2), fixed (c.compMakeup, 2)}));
    const auto& e = s.deEss;
    items.add ("des=" +
               join ({flag (e.deEssOn), fixed (e.deEssFreq, 1), fixed (e.deEssThreshold, 2), fixed (e.deEssRange, 2)}));
    const auto& l = s.limiter;
    items.add ("lim=" + join ({flag (l.limitOn), fixed (l.limitThreshold, 2), fixed (l.limitRelease, 2),
                               fixed (l.limitCeiling, 2), fixed (l.limitGain, 2)}));
    items.add ("har=" + s.fx.harmonizer.toText());
    const auto& a = s.arp;
    items.add ("arp=" + join ({flag (a.on), juce::String (a.pattern), juce::String (a.rate), juce::String (a.octaves),
                               fixed (a.gate, 3)}));
    return items.joinIntoString (";");
}

namespace
{
void readSlot (const juce::StringArray& f, FxSlotSettings& slot, int maxType)
{
    slot.on = readSwitch (f[0]);
    slot.type = clampIntField (f[1], 0, maxType);
    slot.mix = clampField (f[2], 0.0f, 1.0f);
    slot.a = clampField (f[3], 0.0f, 1.0f);
    slot.b = clampField (f[4], 0.0f, 1.0f);
}

void readItem (const juce::String& key, const juce::String& value, DeviceSettings& s)
{
    const auto f = split (value, ',');
    const int n = f.size();

    if (key == "eq")
    {
        s.eq.on = readInt (value) != 0;
    }
    else if (key.length() == 2 && key[0] == 'p' && key[1] >= '0' && key[1] <= '7')
    {
        if (n < 6)
            return;
        auto& b = s.eq.bands[key[1] - '0'];
        b.on = readSwitch (f[0]);
        b.type = clampIntField (f[1], 0, 5);
        b.hz = clampField (f[2], 20.0f, 20000.0f);
        b.db = clampField (f[3], -12.0f, 12.0f);
        b.q = clampField (f[4], 0.2f, 12.0f);
        b.slope = eqSlopeStep (readInt (f[5]));
    }
    else if (key == "fxs")
    {
        s.fxShown = juce::jlimit (1, 3, readInt (value));
    }
    else if (key == "rev" || key == "del" || key == "cho")
    {
        if (n >= 5)
            readSlot (f, key == "rev" ? s.fx.reverb : (key == "del" ? s.fx.delay : s.fx.chorus), key == "cho" ? 2 : 3);
    }
    else if (key == "revx")
        s.fx.reverb.parseText (value);
    else if (key == "delx")
        s.fx.delay.parseText (value);
    else if (key == "chox")
        s.fx.chorus.parseText (value);
    else if (key == "drv")
    {
        if (n < 6)
            return;
        auto& d = s.drive;
        d.driveOn = readSwitch (f[0]);
        d.driveAmount = clampField (f[1], 0.0f, 1.0f);
        d.driveFilter = clampField (f[2], 0.0f, 1.0f);
        d.driveMix = clampField (f[3], 0.0f, 1.0f);
        d.driveMode = clampIntField (f[4], 0, 7);
        d.driveWave = clampIntField (f[5], 0, 10);
    }
    else if (key == "clr")
        s.drive.color = parseColorText (value);
    else if (key == "gl")
    {
        if (n < 4)
            return;
        auto& g = s.glitch;
        g.glitchKind = clampIntField (f[0], 0, 4);
        g.glitchA = clampField (f[1], 0.0f, 1.0f);
        g.glitchB = clampField (f[2], 0.0f, 1.0f);
        g.glitchOn = readSwitch (f[3]);
        if (n >= 5)
            g.glitchC = clampField (f[4], 0.0f, 1.0f);
        if (n >= 9)
        {
            g.glitchStyle = clampIntField (f[5], 0, 5);
            g.glitchFilter = clampIntField (f[6], 0, 4);
            g.glitchTone = clampField (f[7], 0.0f, 1.0f);
            g.glitchMix = clampField (f[8], 0.0f, 1.0f);
        }
        if (n >= 10)
            g.glitchSteps = readInt64 (f[9].trim());
    }
    else if (key == "cmp")
    {
        if (n < 6)
            return;
        auto& c = s.comp;
        c.compOn = readSwitch (f[0]);
        c.compThreshold = clampField (f[1], -48.0f, 0.0f);
        c.compRatio = clampField (f[2], 1.0f, 20.0f);
        c.compAttack = clampField (f[3], 0.2f, 80.0f);
        c.compRelease = clampField (f[4], 10.0f, 500.0f);
        c.compMakeup = clampField (f[5], 0.0f, 24.0f);
    }
    else if (key == "des")
    {
        if (n < 4)
            return;
        auto& e = s.deEss;
        e.deEssOn = readSwitch (f[0]);
        e.deEssFreq = clampField (f[1], 2000.0f, 16000.0f);
        e.deEssThreshold = clampField (f[2], -60.0f, 0.0f);
        e.deEssRange = clampField (f[3], 0.0f, 24.0f);
    }
    else if (key == "lim")
    {
        if (n < 4)
            return;
        auto& l = s.limiter;
        l.limitOn = readSwitch (f[0]);
        l.limitThreshold = clampField (f[1], -24.0f, 0.0f);
        l.limitRelease = clampField (f[2], 10.0f, 500.0f);
        l.limitCeiling = clampField (f[3], -12.0f, 0.0f);
        l.limitGain = n >= 5 ? clampField (f[4], 0.0f, 24.0f) : 0.0f;
    }
    else if (key == "har")
        s.fx.harmonizer.parseText (value);
    else if (key == "arp")
    {
        if (n < 5)
            return;
        auto& a = s.arp;
        a.on = readSwitch (f[0]);
        a.pattern = clampIntField (f[1], 0, 7);
        a.rate = clampIntField (f[2], 0, 5);
        a.octaves = clampIntField (f[3], 1, 4);
        a.gate = clampField (f[4], 0.15f, 1.0f);
        a.onClip = a.onSynth = a.onSampler = false;
    }
}
} // namespace

void parseRackText (const juce::String& text, DeviceSettings& s)
{
    if (text.isEmpty())
        return;

    for (auto& item : split (text, ';'))
    {
        const int eq = item.indexOfChar ('=');
        if (eq < 0)
            continue;
        readItem (item.substring (0, eq).trim(), item.substring (eq + 1).trim(), s);
    }

    s.fx.on = s.fx.anySlotOn();
    s.eq.on = false;
    for (auto& b : s.eq.bands)
        s.eq.on = s.eq.on || b.on;
}
