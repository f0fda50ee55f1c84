/*
 * Moves a clip's effect slots, EQ bands, limiter, drive and metadata fields between a ClipRecord
 * and flat JSON properties, and packs the wider effect settings into one line of text. Slot values
 * live in the clip's devices, while delay and chorus types, harmonizer and full slot texts travel
 * in fxExtra, which the JSON functions carry as plain text without parsing. Both readClipFx and
 * storeClipFx finish by deriving the single-effect fields from the slots, so these copies follow
 * the slots and fxShown. Older stored forms are accepted on reading and mapped onto the present
 * fields.
 */
#include "clips/clip-fx-json.h"

#include "clips/clip-record.h"

#include "app/json-fields.h"
#include "clips/device-json.h"
#include "fx/rack-text.h"
#include "fx/settings-text.h"

#include <cmath>

namespace
{
// The fraction is dropped before clamping, so 2.9 reads as 2. A missing key counts as 0 and is
// then clamped too, which gives lo when lo is above 0.
int readIntClamped (const juce::DynamicObject& o, const juce::Identifier& key, int lo, int hi)
{
    return (int)juce::jlimit ((double)lo, (double)hi, std::trunc (jsonfield::readDouble (o, key, 0.0)));
}

juce::String bandPrefix (int band)
{
    return "eqP" + juce::String (band);
}

// The keys of the three slot summaries: prefix + "On", "Mix", "A", "B".
const char* const slotPrefixes[3] = {"fxReverb", "fxDelay", "fxChorus"};

// 2 is the delay and 3 the chorus; any other number falls to the reverb, so the reference is valid
// for every input.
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

// Slots are compared through their text form, the same one writeClipFxText stores, so a difference
// that the text does not show counts as none.
bool extrasAreDefault (const FxSettings& fx)
{
    const FxSlotSettings d;
    return fx.delay.type == 0 && fx.chorus.type == 0 && fx.harmonizer.toText() == HarmonizerSettings().toText() &&
           fx.reverb.toText() == d.toText() && fx.delay.toText() == d.toText() && fx.chorus.toText() == d.toText();
}
} // namespace

// The default serves a missing key alone. A key that is present is clamped, so 1.7 becomes 1.0,
// and its fallback is 0 rather than the default.
float readUnitValue (const juce::DynamicObject& object, const juce::Identifier& key, float defaultValue)
{
    if (!object.hasProperty (key))
        return defaultValue;
    return (float)juce::jlimit (0.0, 1.0, jsonfield::readDouble (object, key, 0.0));
}

void writeClipFx (juce::DynamicObject& o, const ClipRecord& c)
{
    const auto& d = c.devices;
    // The single-effect keys repeat the shown slot in the older form; readClipFx ignores fxKind,
    // fxMix, fxA, fxB and fxOn once it finds a slot switch.
    o.setProperty ("fxKind", d.fxShown);
    o.setProperty ("fxType", d.fx.type);
    o.setProperty ("fxMix", (double)d.fx.mix);
    o.setProperty ("fxA", (double)d.fx.a);
    o.setProperty ("fxB", (double)d.fx.b);
    o.setProperty ("fxOn", d.fx.reverb.on || d.fx.delay.on || d.fx.chorus.on);
    o.setProperty ("fxShown", d.fxShown);
    const FxSlotSettings* slots[3] = {&d.fx.reverb, &d.fx.delay, &d.fx.chorus};
    for (int i = 0; i < 3; ++i)
        writeRecordJson (o, *slots[i], fxSlotFields(), DeviceJsonForm::clip, slotPrefixes[i]);
    o.setProperty ("fxExtra", c.fxExtra);
}

void readClipFx (const juce::DynamicObject& o, ClipRecord& c)
{
    auto& d = c.devices;
    d.fx.type = readIntClamped (o, jsonfield::key ("fxType"), 0, 3);

    // One slot switch is enough to choose the three-slot form; slots or fields without keys then
    // take the FxSlotSettings defaults.
    if (o.hasProperty (jsonfield::key ("fxReverbOn")) || o.hasProperty (jsonfield::key ("fxDelayOn")) ||
        o.hasProperty (jsonfield::key ("fxChorusOn")))
    {
        FxSlotSettings* slots[3] = {&d.fx.reverb, &d.fx.delay, &d.fx.chorus};
        for (int i = 0; i < 3; ++i)
            readRecordJson (o, *slots[i], fxSlotFields(), DeviceJsonForm::clip, WhenMissing::fallback, FxSlotSettings(),
                            slotPrefixes[i]);
        d.fxShown =
            o.hasProperty (jsonfield::key ("fxShown")) ? readIntClamped (o, jsonfield::key ("fxShown"), 1, 3) : 1;
    }
    else
    {
        // The older single-effect form: one effect, stored in the slot of its kind.
        const int kind = readIntClamped (o, jsonfield::key ("fxKind"), 0, 3);
        // Kind 0 means no effect was stored: the reverb becomes the shown slot and the slots keep
        // what the record already held.
        d.fxShown = kind >= 1 ? kind : 1;
        if (kind >= 1)
        {
            auto& s = kind == 1 ? d.fx.reverb : (kind == 2 ? d.fx.delay : d.fx.chorus);
            s.on = jsonfield::readBool (o, jsonfield::key ("fxOn"));
            s.mix = readUnitValue (o, jsonfield::key ("fxMix"), 0.28f);
            s.a = readUnitValue (o, jsonfield::key ("fxA"), 0.55f);
            s.b = readUnitValue (o, jsonfield::key ("fxB"), 0.35f);
        }
    }
    // A missing key clears the text, so extras from an earlier load cannot linger in a reused
    // record.
    c.fxExtra = o.hasProperty (jsonfield::key ("fxExtra")) ? o.getProperty (jsonfield::key ("fxExtra")).toString()
                                                           : juce::String();
    deriveSingleEffect (d);
}

void writeClipEqDynamics (juce::DynamicObject& o, const ClipRecord& c)
{
    o.setProperty ("eqPointShown", c.eqPointShown);
    // Each band gets its own key prefix, eqP0 to eqP7. The reader looks for eqP0on to decide
    // whether the whole set of bands is there.
    for (int i = 0; i < 8; ++i)
        writeRecordJson (o, c.devices.eq.bands[i], eqBandFields(), DeviceJsonForm::clip, bandPrefix (i));
    writeDeviceJson (o, c.devices, ChainDevice::limiter, DeviceJsonForm::clip);
    writeDeviceJson (o, c.devices, ChainDevice::drive, DeviceJsonForm::clip);
}

void readClipEqDynamics (const juce::DynamicObject& o, ClipRecord& c)
{
    // Without any of the three switches nothing is touched, not even eqPointShown or the drive
    // colour.
    if (!o.hasProperty (jsonfield::key ("eqP0on")) && !o.hasProperty (jsonfield::key ("limitOn")) &&
        !o.hasProperty (jsonfield::key ("driveOn")))
        return;

    if (o.hasProperty (jsonfield::key ("eqPointShown")))
        c.eqPointShown = readIntClamped (o, jsonfield::key ("eqPointShown"), 0, 7);

    // A group is read when its switch is there; a value it lacks reads as 0, then clamped.
    const ClipRecord defaults;
    if (o.hasProperty (jsonfield::key ("eqP0on")))
        for (int i = 0; i < 8; ++i)
            readRecordJson (o, c.devices.eq.bands[i], eqBandFields(), DeviceJsonForm::clip, WhenMissing::zero, EqBand(),
                            bandPrefix (i));
    if (o.hasProperty (jsonfield::key ("limitOn")))
        readDeviceJson (o, c.devices, ChainDevice::limiter, DeviceJsonForm::clip, WhenMissing::zero, defaults.devices);
    // A record with no drive switch may still hold its colour as one text under "color"; that
    // replaces drive.color and leaves the other drive fields alone.
    if (o.hasProperty (jsonfield::key ("driveOn")))
        readDeviceJson (o, c.devices, ChainDevice::drive, DeviceJsonForm::clip, WhenMissing::zero, defaults.devices);
    else if (o.hasProperty (jsonfield::key ("color")))
        c.devices.drive.color = parseColorText (o.getProperty (jsonfield::key ("color")).toString());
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
    c.kindEdited = jsonfield::readBool (o, jsonfield::key ("kindEdited"));
    c.bpmEdited = jsonfield::readBool (o, jsonfield::key ("bpmEdited"));
    c.keyEdited = jsonfield::readBool (o, jsonfield::key ("keyEdited"));
    // A missing key gives an empty string, which overwrites the text the record had.
    auto text = [&] (const char* name)
    {
        const auto& key = jsonfield::key (name);
        return o.hasProperty (key) ? o.getProperty (key).toString() : juce::String();
    };
    c.lengthText = text ("lengthText");
    c.rateText = text ("rateText");
    c.quality = text ("quality");
    c.bitText = text ("bitText");
}

// Gives "dt=1;ct=0;rx=...;dx=...;cx=...;har=...". The reverb type has no item of its own here;
// storeClipFx keeps it in the clip's fx.type.
juce::String writeClipFxText (const FxSettings& fx)
{
    juce::StringArray items{"dt=" + juce::String (fx.delay.type), "ct=" + juce::String (fx.chorus.type),
                            "rx=" + fx.reverb.toText(),           "dx=" + fx.delay.toText(),
                            "cx=" + fx.chorus.toText(),           "har=" + fx.harmonizer.toText()};
    return items.joinIntoString (";");
}

// Changes just the fields whose items appear, so the caller's fx supplies the rest. Unknown keys
// are skipped.
void parseClipFxText (const juce::String& text, FxSettings& fx)
{
    for (auto& item : settingsText::split (text, ';'))
    {
        // Splitting at the first "=" lets a value contain further "=" signs, as in "rx=a=1", where
        // the value is "a=1".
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
    // Built from the incoming fx, not from the clip's reduced copy, which lacks the delay and
    // chorus types and the harmonizer. Default extras are stored as empty text.
    c.fxExtra = extrasAreDefault (fx) ? juce::String() : writeClipFxText (fx);
    d.fxShown = juce::jlimit (1, 3, shownSlot);
    deriveSingleEffect (d);
}

// Turns glitch kind 3 into the crush section of the drive colour. Run it after the drive has been
// read, because readClipEqDynamics can replace drive.color. A second call does nothing, as the
// kind is 1 by then.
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
    // Reset only after the copies above, which still need the old glitchOn, glitchA and glitchB.
    // The glitch is left switched off so the moved effect is not also active there.
    g.glitchKind = 1;
    g.glitchOn = false;
    g.glitchA = 0.2f;
    g.glitchB = 0.7f;
}
