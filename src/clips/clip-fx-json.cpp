#include "clips/clip-fx-json.h"

#include "clips/clip-record.h"

#include "fx/rack-text.h"
#include "fx/settings-text.h"

#include <cmath>

namespace
{
// A boolean gives its value, a number true when not 0, a text true when it is "true" in any case.
bool readSwitchProperty (const juce::DynamicObject& o, const juce::Identifier& key)
{
    const auto& v = o.getProperty (key);
    if (v.isBool())
        return (bool)v;
    if (v.isInt() || v.isInt64() || v.isDouble())
        return (double)v != 0.0;
    if (v.isString())
        return v.toString().equalsIgnoreCase ("true");
    return false;
}

// The key's number (0 when missing or not a finite number).
double readNumberProperty (const juce::DynamicObject& o, const juce::Identifier& key)
{
    const auto& v = o.getProperty (key);
    double d = 0.0;
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        d = (double)v;
    else if (v.isString())
        d = settingsText::readNumber (v.toString());
    return std::isfinite (d) ? d : 0.0;
}

float readClamped (const juce::DynamicObject& o, const juce::Identifier& key, float lo, float hi)
{
    return (float)juce::jlimit ((double)lo, (double)hi, readNumberProperty (o, key));
}

int readIntClamped (const juce::DynamicObject& o, const juce::Identifier& key, int lo, int hi)
{
    const double d = readNumberProperty (o, key);
    return (int)juce::jlimit ((double)lo, (double)hi, std::trunc (d));
}

juce::Identifier bandKey (int band, const char* field)
{
    return juce::String ("eqP") + juce::String (band) + field;
}

const FxSlotSettings& shownSlot (const FxSettings& fx, int shown)
{
    return shown == 2 ? fx.delay : (shown == 3 ? fx.chorus : fx.reverb);
}

// The single-effect fields are copies of the shown slot and of "any slot on".
void deriveSingleEffect (DeviceSettings& d)
{
    d.fx.kind = d.fxShown;
    d.fx.on = d.fx.reverb.on || d.fx.delay.on || d.fx.chorus.on;
    const auto& s = shownSlot (d.fx, d.fxShown);
    d.fx.mix = s.mix;
    d.fx.a = s.a;
    d.fx.b = s.b;
}

bool extrasAreDefault (const FxSettings& fx)
{
    const FxSlotSettings d;
    return fx.delay.type == 0 && fx.chorus.type == 0 && fx.harmonizer.toText() == HarmonizerSettings().toText() &&
           fx.reverb.toText() == d.toText() && fx.delay.toText() == d.toText() && fx.chorus.toText() == d.toText();
}
} // namespace

float readUnitValue (const juce::DynamicObject& object, const juce::Identifier& key, float defaultValue)
{
    if (!object.hasProperty (key))
        return defaultValue;
    return readClamped (object, key, 0.0f, 1.0f);
}

void writeClipFx (juce::DynamicObject& o, const ClipRecord& c)
{
    const auto& d = c.devices;
    o.setProperty ("fxKind", d.fxShown);
    o.setProperty ("fxType", d.fx.type);
    o.setProperty ("fxMix", (double)d.fx.mix);
    o.setProperty ("fxA", (double)d.fx.a);
    o.setProperty ("fxB", (double)d.fx.b);
    o.setProperty ("fxOn", d.fx.reverb.on || d.fx.delay.on || d.fx.chorus.on);
    o.setProperty ("fxShown", d.fxShown);
    const std::pair<const char*, const FxSlotSettings*> slots[3] = {
        {"fxReverb", &d.fx.reverb}, {"fxDelay", &d.fx.delay}, {"fxChorus", &d.fx.chorus}};
    for (auto& [name, s] : slots)
    {
        const juce::String n (name);
        o.setProperty (n + "On", s->on);
        o.setProperty (n + "Mix", (double)s->mix);
        o.setProperty (n + "A", (double)s->a);
        o.setProperty (n + "B", (double)s->b);
    }
    o.setProperty ("fxExtra", c.fxExtra);
}

void readClipFx (const juce::DynamicObject& o, ClipRecord& c)
{
    auto& d = c.devices;
    d.fx.type = readIntClamped (o, "fxType", 0, 3);

    auto readSlot = [&] (const juce::String& n, FxSlotSettings& s)
    {
        s.on = readSwitchProperty (o, n + "On");
        s.mix = readUnitValue (o, n + "Mix", 0.28f);
        s.a = readUnitValue (o, n + "A", 0.55f);
        s.b = readUnitValue (o, n + "B", 0.35f);
    };

    if (o.hasProperty ("fxReverbOn") || o.hasProperty ("fxDelayOn") || o.hasProperty ("fxChorusOn"))
    {
        readSlot ("fxReverb", d.fx.reverb);
        readSlot ("fxDelay", d.fx.delay);
        readSlot ("fxChorus", d.fx.chorus);
        d.fxShown = o.hasProperty ("fxShown") ? readIntClamped (o, "fxShown", 1, 3) : 1;
    }
    else
    {
        // The older single-effect form: one effect, stored in the slot of its kind.
        const int kind = readIntClamped (o, "fxKind", 0, 3);
        d.fxShown = kind >= 1 ? kind : 1;
        if (kind >= 1)
        {
            auto& s = kind == 1 ? d.fx.reverb : (kind == 2 ? d.fx.delay : d.fx.chorus);
            s.on = readSwitchProperty (o, "fxOn");
            s.mix = readUnitValue (o, "fxMix", 0.28f);
            s.a = readUnitValue (o, "fxA", 0.55f);
            s.b = readUnitValue (o, "fxB", 0.35f);
        }
    }
    c.fxExtra = o.hasProperty ("fxExtra") ? o.getProperty ("fxExtra").toString() : juce::String();
    deriveSingleEffect (d);
}

void writeClipEqDynamics (juce::DynamicObject& o, const ClipRecord& c)
{
    o.setProperty ("eqPointShown", c.eqPointShown);
    for (int i = 0; i < 8; ++i)
    {
        const auto& b = c.devices.eq.bands[i];
        o.setProperty (bandKey (i, "on"), b.on);
        o.setProperty (bandKey (i, "type"), b.type);
        o.setProperty (bandKey (i, "hz"), (double)b.hz);
        o.setProperty (bandKey (i, "db"), (double)b.db);
        o.setProperty (bandKey (i, "q"), (double)b.q);
        o.setProperty (bandKey (i, "slope"), b.slope);
    }
    const auto& l = c.devices.limiter;
    o.setProperty ("limitOn", l.limitOn);
    o.setProperty ("limitThreshold", (double)l.limitThreshold);
    o.setProperty ("limitRelease", (double)l.limitRelease);
    o.setProperty ("limitCeiling", (double)l.limitCeiling);
    o.setProperty ("limitGain", (double)l.limitGain);
    const auto& d = c.devices.drive;
    o.setProperty ("driveOn", d.driveOn);
    o.setProperty ("driveAmount", (double)d.driveAmount);
    o.setProperty ("driveFilter", (double)d.driveFilter);
    o.setProperty ("driveMix", (double)d.driveMix);
    o.setProperty ("driveMode", d.driveMode);
    o.setProperty ("driveWave", d.driveWave);
    o.setProperty ("color", writeColorText (d.color));
}

void readClipEqDynamics (const juce::DynamicObject& o, ClipRecord& c)
{
    if (!o.hasProperty ("eqP0on") && !o.hasProperty ("limitOn") && !o.hasProperty ("driveOn"))
        return;

    if (o.hasProperty ("eqPointShown"))
        c.eqPointShown = readIntClamped (o, "eqPointShown", 0, 7);

    if (o.hasProperty ("eqP0on"))
        for (int i = 0; i < 8; ++i)
        {
            auto& b = c.devices.eq.bands[i];
            b.on = readSwitchProperty (o, bandKey (i, "on"));
            b.type = readIntClamped (o, bandKey (i, "type"), 0, 5);
            b.hz = readClamped (o, bandKey (i, "hz"), 20.0f, 20000.0f);
            b.db = readClamped (o, bandKey (i, "db"), -12.0f, 12.0f);
            b.q = readClamped (o, bandKey (i, "q"), 0.2f, 12.0f);
            const auto slopeKey = bandKey (i, "slope");
            const int slope = o.hasProperty (slopeKey) ? readIntClamped (o, slopeKey, -1000000, 1000000) : 12;
            b.slope = slope < 24 ? 12 : (slope < 96 ? 24 : 96);
        }

    if (o.hasProperty ("limitOn"))
    {
        auto& l = c.devices.limiter;
        l.limitOn = readSwitchProperty (o, "limitOn");
        l.limitThreshold = readClamped (o, "limitThreshold", -24.0f, 0.0f);
        l.limitRelease = readClamped (o, "limitRelease", 10.0f, 500.0f);
        l.limitCeiling = readClamped (o, "limitCeiling", -12.0f, 0.0f);
        l.limitGain = readClamped (o, "limitGain", 0.0f, 24.0f);
    }

    if (o.hasProperty ("driveOn"))
    {
        auto& d = c.devices.drive;
        d.driveOn = readSwitchProperty (o, "driveOn");
        d.driveAmount = readClamped (o, "driveAmount", 0.0f, 1.0f);
        d.driveFilter = readClamped (o, "driveFilter", 0.0f, 1.0f);
        d.driveMix = readClamped (o, "driveMix", 0.0f, 1.0f);
        d.driveMode = readIntClamped (o, "driveMode", 0, 7);
        d.driveWave = readIntClamped (o, "driveWave", 0, 10);
    }

    if (o.hasProperty ("color"))
        c.devices.drive.color = parseColorText (o.getProperty ("color").toString());
}

void writeClipMetaEdits (juce::DynamicObject& o, const ClipRecord& c)
{
    o.setProperty ("kindEdited", c.kindEdited);
    o.setProperty ("bpmEdited", c.bpmEdited);
    o.setProperty ("keyEdited", c.keyEdited);
    o.setProperty ("lengthText", c.lengthText);
    o.setProperty ("rateText", c.rateText);
    o.setProperty ("quality", c.quality);
    o.setProperty ("bitText", c.bitText);
}

void readClipMetaEdits (const juce::DynamicObject& o, ClipRecord& c)
{
    c.kindEdited = readSwitchProperty (o, "kindEdited");
    c.bpmEdited = readSwitchProperty (o, "bpmEdited");
    c.keyEdited = readSwitchProperty (o, "keyEdited");
    auto text = [&] (const char* key) { return o.hasProperty (key) ? o.getProperty (key).toString() : juce::String(); };
    c.lengthText = text ("lengthText");
    c.rateText = text ("rateText");
    c.quality = text ("quality");
    c.bitText = text ("bitText");
}

juce::String writeClipFxText (const FxSettings& fx)
{
    juce::StringArray items{"dt=" + juce::String (fx.delay.type), "ct=" + juce::String (fx.chorus.type),
                            "rx=" + fx.reverb.toText(),           "dx=" + fx.delay.toText(),
                            "cx=" + fx.chorus.toText(),           "har=" + fx.harmonizer.toText()};
    return items.joinIntoString (";");
}

void parseClipFxText (const juce::String& text, FxSettings& fx)
{
    for (auto& item : settingsText::split (text, ';'))
    {
        const int eq = item.indexOfChar ('=');
        const auto key = (eq < 0 ? item : item.substring (0, eq)).trim();
        const auto value = eq < 0 ? juce::String() : item.substring (eq + 1).trim();
        if (key == "dt")
            fx.delay.type = settingsText::clampIntField (value, 0, 3);
        else if (key == "ct")
            fx.chorus.type = settingsText::clampIntField (value, 0, 2);
        else if (key == "rx")
            fx.reverb.parseText (value);
        else if (key == "dx")
            fx.delay.parseText (value);
        else if (key == "cx")
            fx.chorus.parseText (value);
        else if (key == "har")
            fx.harmonizer.parseText (value);
    }
}

void storeClipFx (ClipRecord& c, const FxSettings& fx, int shownSlot)
{
    auto& d = c.devices;
    d.fx.type = juce::jlimit (0, 3, fx.reverb.type);
    // The clip keeps each slot's switch and three main values; the rest travel in the extras text.
    auto store = [] (const FxSlotSettings& from, FxSlotSettings& to)
    {
        to.on = from.on;
        to.mix = clampFinite (from.mix, 0.0f, 1.0f, 0.28f);
        to.a = clampFinite (from.a, 0.0f, 1.0f, 0.55f);
        to.b = clampFinite (from.b, 0.0f, 1.0f, 0.35f);
    };
    store (fx.reverb, d.fx.reverb);
    store (fx.delay, d.fx.delay);
    store (fx.chorus, d.fx.chorus);
    c.fxExtra = extrasAreDefault (fx) ? juce::String() : writeClipFxText (fx);
    d.fxShown = juce::jlimit (1, 3, shownSlot);
    deriveSingleEffect (d);
}

void upgradeLoadedMode (ClipRecord& c)
{
    auto& g = c.devices.glitch;
    if (g.glitchKind != 3)
        return;
    auto& col = c.devices.drive.color;
    col.crushOn = g.glitchOn;
    col.bits = g.glitchA;
    col.rate = g.glitchB;
    col.crushStyle = g.glitchStyle;
    col.crushFilter = g.glitchFilter;
    col.crushTone = g.glitchTone;
    col.crushMix = g.glitchMix;
    g.glitchKind = 1;
    g.glitchOn = false;
    g.glitchA = 0.2f;
    g.glitchB = 0.7f;
}
