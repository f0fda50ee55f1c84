#pragma once

#include "fx/device-fields.h"

#include <juce_core/juce_core.h>

// The JSON codec of the device field table: a clip's object ("limitOn", "compRatio", ...) and an
// arrangement track's tool objects ({"on":..,"threshold":..}). Flags are JSON booleans,
// integers JSON integers, floats the single-precision value widened to double, 64-bit values
// 64-bit integers, the colour stages their colour text. A reader clamps every value to its
// field's range; a key that is missing or null reads as the form says. Message thread.

enum class DeviceJsonForm
{
    clip,
    track
};

// The device's fields that the form keys, in the table's order; a track puts the switch first.
void writeDeviceJson (juce::DynamicObject& object, const DeviceSettings& settings, ChainDevice device,
                      DeviceJsonForm form);
// In the clip form a missing key reads as `missing` says (fallback: from `defaults`); in the
// track form as its field says. A colour is read only when its key is there.
void readDeviceJson (const juce::DynamicObject& object, DeviceSettings& settings, ChainDevice device,
                     DeviceJsonForm form, WhenMissing missing, const DeviceSettings& defaults);

// The same for one record of a field list (an EQ band, an FX slot), each key after `prefix`.
template <typename Record>
void writeRecordJson (juce::DynamicObject& object, const Record& record, const std::vector<DeviceField>& fields,
                      DeviceJsonForm form, const juce::String& prefix = {});
template <typename Record>
void readRecordJson (const juce::DynamicObject& object, Record& record, const std::vector<DeviceField>& fields,
                     DeviceJsonForm form, WhenMissing missing, const Record& defaults, const juce::String& prefix = {});

// The untyped core of the two templates.
void writeFieldsJson (juce::DynamicObject& object, const void* record, const std::vector<DeviceField>& fields,
                      DeviceJsonForm form, const juce::String& prefix, const ChainDevice* only);
void readFieldsJson (const juce::DynamicObject& object, void* record, const std::vector<DeviceField>& fields,
                     DeviceJsonForm form, WhenMissing missing, const void* defaults, const juce::String& prefix,
                     const ChainDevice* only);

template <typename Record>
void writeRecordJson (juce::DynamicObject& object, const Record& record, const std::vector<DeviceField>& fields,
                      DeviceJsonForm form, const juce::String& prefix)
{
    writeFieldsJson (object, &record, fields, form, prefix, nullptr);
}

template <typename Record>
void readRecordJson (const juce::DynamicObject& object, Record& record, const std::vector<DeviceField>& fields,
                     DeviceJsonForm form, WhenMissing missing, const Record& defaults, const juce::String& prefix)
{
    readFieldsJson (object, &record, fields, form, missing, &defaults, prefix, nullptr);
}
