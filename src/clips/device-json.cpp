/*
 * Moves settings between records in memory and JSON objects, driven by a table of fields that
 * gives each one's type, address and key. Both directions walk the table in order and can be
 * narrowed to one device. Writing turns each field into a JSON value and adds it under prefix plus
 * key. Reading takes the finished keys from a cache kept per thread, looks each up in the object
 * and stores the converted value, or applies the rule for a missing one.
 */
#include "clips/device-json.h"

#include "app/json-fields.h"
#include "fx/rack-text.h"
#include "platform/untrusted-input.h"

#include <cmath>

namespace
{
const char* keyOf (const DeviceField& f, DeviceJsonForm form)
{
    return form == DeviceJsonForm::clip ? f.clipKey : f.trackKey;
}

bool isSwitch (const DeviceField& f)
{
    return deviceSwitchField (f.device) == &f;
}

juce::var toVar (const DeviceField& f, const void* at)
{
    // Wide values skip the double that the other numbers pass through: it holds whole numbers
    // exactly only up to 2^53, so 2^53 + 1 would come out as 2^53.
    if (f.type == FieldType::wide)
        return (juce::int64) * static_cast<const int64_t*> (at);
    if (f.type == FieldType::color)
        return writeColorText (*static_cast<const ColorSettings*> (at));
    const double v = fieldValue (f, at);
    if (f.type == FieldType::flag)
        return v != 0.0;
    if (f.type == FieldType::real)
        return v;
    return (int)v;
}

// The keys of one field table in one form after one prefix, each field's (a null one for a field
// the form does not key), made once on each thread: a reader of thousands of clips builds no
// key text and asks the string pool nothing for each field.
const std::vector<juce::Identifier>& keysOf (const std::vector<DeviceField>& fields, DeviceJsonForm form,
                                             const juce::String& prefix, std::vector<juce::Identifier>& unkept)
{
    struct Keys
    {
        const std::vector<DeviceField>* table;
        DeviceJsonForm form;
        juce::String prefix;
        std::vector<juce::Identifier> ids;
    };
    // The tables are the program's own and the prefixes a few per table (bands, slots).
    constexpr size_t mostKept = 64;
    // A returned set stays valid until the next call on this thread that adds one, because growing
    // the vector can move its elements. Being thread-local, the cache needs no lock.
    thread_local std::vector<Keys> made;
    for (const auto& keys : made)
        if (keys.table == &fields && keys.form == form && keys.prefix == prefix && keys.ids.size() == fields.size())
            return keys.ids;
    std::vector<juce::Identifier> ids;
    ids.reserve (fields.size());
    for (const auto& f : fields)
        ids.push_back (keyOf (f, form) != nullptr ? juce::Identifier (prefix + keyOf (f, form)) : juce::Identifier());
    // Once 64 sets are kept, a new one is built for this call alone and lives in the caller's
    // unkept.
    if (made.size() >= mostKept)
    {
        unkept = std::move (ids);
        return unkept;
    }
    made.push_back ({&fields, form, prefix, std::move (ids)});
    return made.back().ids;
}

int64_t readWide (const juce::var& v)
{
    if (v.isString())
        return v.toString().getLargeIntValue();
    return (int64_t)checkedInt64 (v, 0);
}

// For an absent value, keep leaves the field alone, zero stores 0 moved into the field's range (1
// for a range of 1 to 20), and otherwise the value at fallbackAt is copied. A colour stays as it
// is in all three cases.
void readField (const juce::var* stored, const DeviceField& f, void* at, WhenMissing missing, const void* fallbackAt)
{
    if (stored == nullptr || stored->isVoid() || stored->isUndefined())
    {
        if (missing == WhenMissing::keep || f.type == FieldType::color)
            return;
        if (f.type == FieldType::wide)
            *static_cast<int64_t*> (at) = missing == WhenMissing::zero ? 0 : *static_cast<const int64_t*> (fallbackAt);
        else
            setFieldValue (f, at,
                           missing == WhenMissing::zero ? clampedFieldValue (f, 0.0) : fieldValue (f, fallbackAt));
        return;
    }
    const auto& v = *stored;
    if (f.type == FieldType::wide)
        *static_cast<int64_t*> (at) = readWide (v);
    else if (f.type == FieldType::color)
        *static_cast<ColorSettings*> (at) = parseColorText (v.toString());
    else if (f.type == FieldType::flag)
        setFieldValue (f, at, jsonfield::isTrue (v) ? 1.0 : 0.0);
    else
        setFieldValue (f, at, clampedFieldValue (f, jsonfield::valueAsDouble (v, 0.0)));
}
} // namespace

// A null only takes the fields of every device. JUCE keeps properties in the order they were
// added, so in the track form a first pass writes the switch and the second leaves it out.
void writeFieldsJson (juce::DynamicObject& o, const void* record, const std::vector<DeviceField>& fields,
                      DeviceJsonForm form, const juce::String& prefix, const ChainDevice* only)
{
    // The const_cast only serves f.at, which takes a non-const record; the field is just read.
    const auto write = [&] (const DeviceField& f)
    { o.setProperty (prefix + keyOf (f, form), toVar (f, f.at (const_cast<void*> (record)))); };
    // A track's tool object leads with the device's switch.
    if (form == DeviceJsonForm::track)
        for (const auto& f : fields)
            if ((only == nullptr || f.device == *only) && isSwitch (f))
                write (f);
    for (const auto& f : fields)
        if ((only == nullptr || f.device == *only) && keyOf (f, form) != nullptr &&
            !(form == DeviceJsonForm::track && isSwitch (f)))
            write (f);
}

void readFieldsJson (const juce::DynamicObject& o, void* record, const std::vector<DeviceField>& fields,
                     DeviceJsonForm form, WhenMissing missing, const void* defaults, const juce::String& prefix,
                     const ChainDevice* only)
{
    // Must outlive keys, which may refer to it.
    std::vector<juce::Identifier> unkept;
    const auto& keys = keysOf (fields, form, prefix, unkept);
    // Each key looked up once among the object's properties (read only; JUCE gives them non-const).
    const auto& properties = const_cast<juce::DynamicObject&> (o).getProperties();
    // Keys and fields run in parallel, so index i means the same field in both. The track form
    // ignores missing and uses the field's own trackMissing.
    for (size_t i = 0; i < fields.size(); ++i)
        if (const auto& f = fields[i]; (only == nullptr || f.device == *only) && keys[i].isValid())
            readField (properties.getVarPointer (keys[i]), f, f.at (record),
                       form == DeviceJsonForm::clip ? missing : f.trackMissing, f.at (const_cast<void*> (defaults)));
}

void writeDeviceJson (juce::DynamicObject& o, const DeviceSettings& settings, ChainDevice device, DeviceJsonForm form)
{
    writeFieldsJson (o, &settings, deviceFields(), form, {}, &device);
}

void readDeviceJson (const juce::DynamicObject& o, DeviceSettings& settings, ChainDevice device, DeviceJsonForm form,
                     WhenMissing missing, const DeviceSettings& defaults)
{
    // The cached keys cover the whole table whatever the device, so reading one device after
    // another uses the same set.
    readFieldsJson (o, &settings, deviceFields(), form, missing, &defaults, {}, &device);
}
