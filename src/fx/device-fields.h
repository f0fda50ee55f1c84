#pragma once

#include "fx/device-chain.h"
#include "fx/device-settings.h"

#include <cstdint>
#include <vector>

// The one list of the fields of a device chain: each with its device, its type, the range the
// readers clamp it to, the step the panels round it to (what comparisons allow), and its keys
// in the stored forms: a clip's JSON object and an arrangement track's tool object. The JSON
// codecs, the comparisons of the undo history and of a clip's reset, and the clamping all walk
// this list. The colour stages, the harmonizer and an FX slot's extended values are texts of
// their own (fx/rack-text.h); the EQ bands and the FX slots are lists of their own, below.

enum class FieldType : uint8_t
{
    flag,  // bool
    whole, // int
    real,  // float
    wide,  // int64_t
    slope, // int: 12, 24 or 96 (eqSlopeStep)
    color  // ColorSettings, as its colour text
};

// What a reader gives a field whose key is missing (or null).
enum class WhenMissing : uint8_t
{
    zero,     // 0, then clamped
    fallback, // the value of the record the reader was given as defaults
    keep      // the value the field had
};

struct DeviceField
{
    ChainDevice device;
    const char* path; // in DeviceSettings, for messages
    FieldType type;
    double lo = 0.0, hi = 0.0;      // readers clamp to this (flags, wide values and colours: none)
    double step = -1.0;             // comparisons allow this much; below 0: exactly
    const char* clipKey = nullptr;  // in a clip's JSON object; null: stored elsewhere
    const char* trackKey = nullptr; // in a track's tool object; null: not stored there
    WhenMissing trackMissing = WhenMissing::zero;
    bool derived = false; // a copy of other fields (the FX single-effect form): not compared
    void* (*at) (void* record) = nullptr;
    bool ignoredAtReset = false; // what a clip's reset check leaves out (it is reset all the same)

    template <typename Record> void* in (Record& record) const { return at (&record); }
    template <typename Record> const void* in (const Record& record) const
    {
        return at (const_cast<void*> (static_cast<const void*> (&record)));
    }
};

// DeviceSettings fields, device by device in chain order; within a device in the order of a
// clip's JSON object (a track's tool object puts the device's switch first).
const std::vector<DeviceField>& deviceFields();
// The fields of one EqBand (clip keys are suffixes of "eqP" + band) and of one FxSlotSettings
// (its switch, variant and three knobs; the rest is its "more" text).
const std::vector<DeviceField>& eqBandFields();
const std::vector<DeviceField>& fxSlotFields();
// Records that are texts of their own, listed for their ranges and comparisons: the
// harmonizer (its voices apart) and the colour stages.
const std::vector<DeviceField>& harmonizerFields();
const std::vector<DeviceField>& harmonyVoiceFields();
const std::vector<DeviceField>& colorFields();

// The device's main switch field (the first a track's tool object writes); null for none.
const DeviceField* deviceSwitchField (ChainDevice device);

// Values of a field through its type, as double (a wide value loses nothing below 2^53).
double fieldValue (const DeviceField& field, const void* at);
void setFieldValue (const DeviceField& field, void* at, double value);
// The value clamped to the field's range (the type's rounding applied).
double clampedFieldValue (const DeviceField& field, double value);

// How two chains are compared: for an edit (each field within its step: the undo history) or
// for a clip's reset check (the fields it ignores left out, the chain's own floats within
// 0.0001, the EQ bands and FX slots within their steps).
enum class Comparison
{
    edit,
    reset
};

// Whether a and b hold the same settings for these devices: every field that is not derived,
// with the EQ bands, FX slots, colour stages and harmonizer.
bool sameDeviceSettings (const DeviceSettings& a, const DeviceSettings& b, DeviceMask devices = allDevices,
                         Comparison comparison = Comparison::edit);

// Brings the fields of these devices into their ranges (non-finite values become defaults).
void clampToRanges (DeviceSettings& settings, DeviceMask devices);
