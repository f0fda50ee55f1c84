/*
 * Converts a bus's device settings to and from one line of text, with items split by semicolons
 * and values by commas. Simple devices are described by RackItem tables, which itemText and
 * readItemFields both walk, so writing and reading share one order; the slot extras, harmonizer
 * and colour stages have their own pairs of functions. Values are found by position alone, so a
 * new one belongs at the end, with a rule for texts that lack it. parseRackText applies the items
 * in order and then derives the FX and EQ master switches from the result.
 */
#include "fx/rack-text.h"

#include "fx/device-fields.h"
#include "fx/settings-text.h"

#include <cstring>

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

// One value of an item: a field of the table, the decimals of a float, and how many values
// the item must have for it to be read (0: the item's least); a shorter item keeps the
// field, or gives it 0.
struct RackValue
{
    const char* path;
    int decimals = 0;
    int needs = 0;
    bool zeroWhenShort = false;
};

// An item of comma-separated values ("cmp=1,-18.00,..."), read only with at least `least`.
struct RackItem
{
    const char* key;
    // A function rather than a reference, so the table is fetched when an item is used and not
    // while these constants are being initialised.
    const std::vector<DeviceField>& (*fields)();
    std::vector<RackValue> values;
    int least;
};

// Finds a field by its exact path. A path that matches nothing asserts in debug builds and
// otherwise yields the first field, so a misspelt path in the tables below would read and write
// the wrong value.
const DeviceField& fieldAt (const RackItem& item, const char* path)
{
    for (const auto& f : item.fields())
        if (std::strcmp (f.path, path) == 0)
            return f;
    jassertfalse;
    return item.fields().front();
}

// clang-format off
const RackItem bandItem{"p", eqBandFields, {{"on"}, {"type"}, {"hz", 2}, {"db", 2}, {"q", 3}, {"slope"}}, 6};
const RackItem slotItem{"rev", fxSlotFields, {{"on"}, {"type"}, {"mix", 4}, {"a", 4}, {"b", 4}}, 5};
const RackItem driveItem{"drv", deviceFields,
    {{"drive.driveOn"}, {"drive.driveAmount", 4}, {"drive.driveFilter", 4}, {"drive.driveMix", 4}, {"drive.driveMode"},
     {"drive.driveWave"}}, 6};
// Texts of several lengths are accepted: 4 values fill the first four fields, 5 add glitchC, 9 add
// style, filter, tone and mix together, and 10 add the steps.
const RackItem glitchItem{"gl", deviceFields,
    {{"glitch.glitchKind"}, {"glitch.glitchA", 4}, {"glitch.glitchB", 4}, {"glitch.glitchOn"}, {"glitch.glitchC", 4, 5},
     {"glitch.glitchStyle", 0, 9}, {"glitch.glitchFilter", 0, 9}, {"glitch.glitchTone", 4, 9},
     {"glitch.glitchMix", 4, 9}, {"glitch.glitchSteps", 0, 10}}, 4};
const RackItem compItem{"cmp", deviceFields,
    {{"comp.compOn"}, {"comp.compThreshold", 2}, {"comp.compRatio", 2}, {"comp.compAttack", 2},
     {"comp.compRelease", 2}, {"comp.compMakeup", 2}}, 6};
const RackItem deEssItem{"des", deviceFields,
    {{"deEss.deEssOn"}, {"deEss.deEssFreq", 1}, {"deEss.deEssThreshold", 2}, {"deEss.deEssRange", 2}}, 4};
// The gain is the one value that does not keep its old setting: a four-value text sets it to 0.
const RackItem limiterItem{"lim", deviceFields,
    {{"limiter.limitOn"}, {"limiter.limitThreshold", 2}, {"limiter.limitRelease", 2}, {"limiter.limitCeiling", 2},
     {"limiter.limitGain", 2, 5, true}}, 4};
const RackItem arpItem{"arp", deviceFields,
    {{"arp.on"}, {"arp.pattern"}, {"arp.rate"}, {"arp.octaves"}, {"arp.gate", 3}}, 5};
// clang-format on

juce::String itemText (const RackItem& item, const void* record)
{
    // The record is untyped, so the caller must pass the struct that the item's table describes: a
    // band for bandItem, a slot for slotItem and the whole DeviceSettings for the others.
    juce::StringArray out;
    for (const auto& v : item.values)
    {
        const auto& f = fieldAt (item, v.path);
        // The cast is only there because the accessor takes a mutable pointer; the record is not
        // written here.
        const void* at = f.at (const_cast<void*> (record));
        // A double holds every integer exactly only up to 2^53, so 64-bit fields are copied as
        // integers instead of passing through fieldValue.
        if (f.type == FieldType::wide)
            out.add (juce::String ((juce::int64) * static_cast<const int64_t*> (at)));
        else if (f.type == FieldType::real)
            out.add (fixed (fieldValue (f, at), v.decimals));
        else if (f.type == FieldType::flag)
            out.add (flag (fieldValue (f, at) != 0.0));
        else
            out.add (juce::String (f.type == FieldType::slope ? eqSlopeStep ((int)fieldValue (f, at))
                                                              : (int)fieldValue (f, at)));
    }
    return out.joinIntoString (",");
}

// False when the item is too short to be read.
bool readItemFields (const RackItem& item, const juce::StringArray& f, void* record)
{
    // The length is checked before anything is written, so a rejected item leaves the record
    // untouched. Values beyond the end of the table are ignored.
    const int n = f.size();
    if (n < item.least)
        return false;
    for (int i = 0; i < (int)item.values.size(); ++i)
    {
        const auto& v = item.values[(size_t)i];
        const auto& field = fieldAt (item, v.path);
        void* at = field.at (record);
        // A value needs both its own position and its threshold. With 7 glitch values, glitchC
        // (index 4, needs 5) is read, but glitchStyle (index 5, needs 9) is skipped although text
        // for it is present.
        if (n < std::max (v.needs, i + 1))
        {
            if (v.zeroWhenShort)
                setFieldValue (field, at, 0.0);
            continue;
        }
        const auto& text = f[i];
        if (field.type == FieldType::wide)
            *static_cast<int64_t*> (at) = readInt64 (text.trim());
        else if (field.type == FieldType::flag)
            setFieldValue (field, at, readSwitch (text) ? 1.0 : 0.0);
        else if (field.type == FieldType::real)
            setFieldValue (field, at, clampField (text, (float)field.lo, (float)field.hi));
        else if (field.type == FieldType::slope)
            setFieldValue (field, at, eqSlopeStep (readInt (text)));
        else
            setFieldValue (field, at, clampIntField (text, (int)field.lo, (int)field.hi));
    }
    return true;
}

} // namespace

juce::String writeSlotText (const FxSlotSettings& s)
{
    return itemText (slotItem, &s);
}

juce::String FxSlotSettings::toText() const
{
    return join ({fixed (preDelay, 4), fixed (decay, 4), fixed (lowCut, 4), fixed (width, 4), fixed (movement, 4),
                  flag (timeSync), fixed (freeTime, 4), flag (rateSync)});
}

void FxSlotSettings::parseText (const juce::String& text)
{
    // A missing or blank number keeps its current value, so ",0.5" leaves preDelay alone and sets
    // decay to 0.5.
    const auto f = split (text, ',');
    float* values[5] = {&preDelay, &decay, &lowCut, &width, &movement};
    for (int i = 0; i < 5; ++i)
        if (i < f.size() && f[i].trim().isNotEmpty())
            *values[i] = clampField (f[i], 0.0f, 1.0f);
    if (f.size() >= 6)
        timeSync = readSwitch (f[5]);
    if (f.size() >= 7 && f[6].trim().isNotEmpty())
        freeTime = clampField (f[6], 0.0f, 1.0f);
    // Unlike the fields before it, this switch does not keep its value when absent: a text of
    // seven fields or fewer turns it off.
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
    // 19 is the three leading fields plus four voices of four fields each. A shorter text changes
    // nothing at all.
    if (f.size() < 19)
        return;
    on = readSwitch (f[0]);
    mix = clampField (f[1], 0.0f, 1.0f);
    inKey = readSwitch (f[2]);
    for (int v = 0; v < 4; ++v)
    {
        auto& voice = voices[v];
        // Voice v starts at index 3 + 4v, so voice 2 reads fields 11 to 14 and the last voice ends
        // at 18.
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
        // Texts of 19 to 21 fields get these fixed values rather than whatever the record held
        // before, so the result does not depend on its earlier state.
        tone = 1.0f;
        detune = 0.0f;
        glide = 0.083f;
    }
}

juce::String writeColorText (const ColorSettings& c)
{
    juce::StringArray out;
    // The order of the colour table is the text format: parseColorText matches values to fields by
    // index, so reordering the table changes the meaning of stored texts.
    for (const auto& f : colorFields())
    {
        const double v = fieldValue (f, f.in (c));
        out.add (f.type == FieldType::flag ? flag (v != 0.0)
                                           : (f.type == FieldType::real ? general (v) : juce::String ((int)v)));
    }
    return out.joinIntoString (",");
}

ColorSettings parseColorText (const juce::String& text)
{
    // Older texts: 14 fields (the cabinet a switch, no amp mix) and 15 (no crush stage).
    ColorSettings c;
    const auto f = split (text, ',');
    const int n = f.size();
    // Any other count returns the defaults. With 14 or 15 fields, the table entries past the end
    // of the text keep their default values.
    if (n != 14 && n != 15 && n != 22)
        return c;
    const auto& fields = colorFields();
    for (int i = 0; i < n; ++i)
    {
        const auto& field = fields[(size_t)i];
        void* at = field.in (c);
        // In a 14-field text, a cabinet field that is not a flag gets 2 for "1" and 0 for anything
        // else. In the longer forms the same field is read as a clamped number.
        if (field.type == FieldType::flag || (n == 14 && std::strcmp (field.path, "cabinet") == 0))
            setFieldValue (field, at, f[i] == "1" ? (field.type == FieldType::flag ? 1.0 : 2.0) : 0.0);
        else if (field.type == FieldType::real)
            setFieldValue (field, at, clampField (f[i], (float)field.lo, (float)field.hi));
        else
            setFieldValue (field, at, clampIntField (f[i], (int)field.lo, (int)field.hi));
    }
    return c;
}

bool ColorSettings::equals (const ColorSettings& other) const
{
    // Equality means the same written text. Real values are written with six significant digits,
    // so 0.1234561 and 0.1234562 count as equal.
    return writeColorText (*this) == writeColorText (other);
}

juce::String writeRackText (const DeviceSettings& s)
{
    // "v1" has no equals sign, so parseRackText passes over it as it does any item without one.
    juce::StringArray items{"v1", "eq=" + flag (s.eq.on)};
    for (int i = 0; i < 8; ++i)
        items.add ("p" + juce::String (i) + "=" + itemText (bandItem, &s.eq.bands[i]));
    items.add ("fxs=" + juce::String (juce::jlimit (1, 3, s.fxShown)));
    items.add ("rev=" + writeSlotText (s.fx.reverb));
    items.add ("del=" + writeSlotText (s.fx.delay));
    items.add ("cho=" + writeSlotText (s.fx.chorus));
    items.add ("revx=" + s.fx.reverb.toText());
    items.add ("delx=" + s.fx.delay.toText());
    items.add ("chox=" + s.fx.chorus.toText());
    items.add ("drv=" + itemText (driveItem, &s));
    items.add ("clr=" + writeColorText (s.drive.color));
    for (const auto* item : {&glitchItem, &compItem, &deEssItem, &limiterItem})
        items.add (juce::String (item->key) + "=" + itemText (*item, &s));
    items.add ("har=" + s.fx.harmonizer.toText());
    items.add ("arp=" + itemText (arpItem, &s));
    return items.joinIntoString (";");
}

namespace
{
void readItem (const juce::String& key, const juce::String& value, DeviceSettings& s)
{
    // Applies one item to the record. The keys handled by name come first, the remaining table
    // items are matched by their key at the end, and a key that matches nothing has no effect.
    const auto f = split (value, ',');
    if (key == "eq")
        s.eq.on = readInt (value) != 0;
    else if (key.length() == 2 && key[0] == 'p' && key[1] >= '0' && key[1] <= '7')
        readItemFields (bandItem, f, &s.eq.bands[key[1] - '0']);
    else if (key == "fxs")
        s.fxShown = juce::jlimit (1, 3, readInt (value));
    else if (key == "rev" || key == "del" || key == "cho")
    {
        auto& slot = key == "rev" ? s.fx.reverb : (key == "del" ? s.fx.delay : s.fx.chorus);
        // The chorus shares the slot table with the other two, so its type is capped at 2
        // afterwards, and only if the item was long enough to be read.
        if (readItemFields (slotItem, f, &slot) && key == "cho")
            slot.type = juce::jmin (slot.type, 2);
    }
    else if (key == "revx")
        s.fx.reverb.parseText (value);
    else if (key == "delx")
        s.fx.delay.parseText (value);
    else if (key == "chox")
        s.fx.chorus.parseText (value);
    else if (key == "clr")
        s.drive.color = parseColorText (value);
    else if (key == "har")
        s.fx.harmonizer.parseText (value);
    else if (key == "arp")
    {
        // The arp item carries no values for these three switches, so reading one clears them; a
        // text without a readable arp item leaves them as they were.
        if (readItemFields (arpItem, f, &s))
            s.arp.onClip = s.arp.onSynth = s.arp.onSampler = false;
    }
    else
        for (const auto* item : {&driveItem, &glitchItem, &compItem, &deEssItem, &limiterItem})
            if (key == item->key)
                readItemFields (*item, f, &s);
}
} // namespace

void parseRackText (const juce::String& text, DeviceSettings& s)
{
    // Returning here also skips the derivation at the end, so an empty text leaves both master
    // switches unchanged.
    if (text.isEmpty())
        return;

    for (auto& item : split (text, ';'))
    {
        // Items are split at their first equals sign. As they are applied in order, a repeated key
        // overwrites what the earlier one set.
        const int eq = item.indexOfChar ('=');
        if (eq < 0)
            continue;
        readItem (item.substring (0, eq).trim(), item.substring (eq + 1).trim(), s);
    }

    // No item stores this switch, so it is worked out once all the slots have been read.
    s.fx.on = s.fx.anySlotOn();
    // The bands decide the EQ switch, whatever the "eq" item said: "eq=1" with every band off ends
    // as off, and "eq=0" with one band on ends as on.
    s.eq.on = false;
    for (auto& b : s.eq.bands)
        s.eq.on = s.eq.on || b.on;
}
