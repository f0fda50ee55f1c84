/*
 * Describes settings as lists of rows, each with a range, a comparison step, text keys and an
 * accessor, and compares, clamps, reads and writes settings through those rows. Each list belongs
 * to one record type: the chain list starts from a DeviceSettings, while bands, FX slots,
 * harmonizer, voices and colour have lists of their own. A row's accessor turns a record into the
 * address of the field, and fieldValue and setFieldValue read or write that address according to
 * the row's type. The functions for a whole DeviceSettings walk the chain list first and then the
 * nested records, so a field without a row is neither compared nor clamped by the row loops.
 */
#include "fx/device-fields.h"

#include "fx/rack-text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using D = ChainDevice;
using T = FieldType;
using M = WhenMissing;

// Makes an accessor without captures that casts the untyped record to Record and returns the
// member's address. The member may be a nested path such as arp.on. Nothing checks the cast, so a
// row must only be given the record type it was written with.
#define TUNDREL_AT(Record, member)                                                                                     \
    [] (void* r) -> void* { return &static_cast<Record*> (r)->member; }

// clang-format off
std::vector<DeviceField> makeFields()
{
    // A step of -1 asks for exact equality; otherwise it is the largest difference that still
    // counts as the same. With 0.001 for driveAmount, 0.5 and 0.5005 match while 0.5 and 0.502 do
    // not. The range applies to real and whole rows; flag, wide and colour rows carry 0 and 0,
    // which are not used. A nullptr key means that the field has no key in that text.
    return {
    // device       path                    type       lo       hi       step     clip key          track key    track missing
    {D::arp,      "arp.on",                T::flag,   0,       0,       -1,      nullptr,          "on",        M::zero,     false, TUNDREL_AT (DeviceSettings, arp.on)},
    {D::arp,      "arp.onClip",            T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, arp.onClip)},
    {D::arp,      "arp.onSynth",           T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, arp.onSynth)},
    {D::arp,      "arp.onSampler",         T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, arp.onSampler)},
    {D::arp,      "arp.pattern",           T::whole,  0,       7,       -1,      nullptr,          "pattern",   M::zero,     false, TUNDREL_AT (DeviceSettings, arp.pattern)},
    {D::arp,      "arp.rate",              T::whole,  0,       5,       -1,      nullptr,          "rate",      M::zero,     false, TUNDREL_AT (DeviceSettings, arp.rate)},
    {D::arp,      "arp.octaves",           T::whole,  1,       4,       -1,      nullptr,          "octaves",   M::fallback, false, TUNDREL_AT (DeviceSettings, arp.octaves)},
    {D::arp,      "arp.gate",              T::real,   0.15,    1,       0.001,   nullptr,          "gate",      M::fallback, false, TUNDREL_AT (DeviceSettings, arp.gate)},
    {D::eq,       "eq.on",                 T::flag,   0,       0,       -1,      "eqOn",           "on",        M::zero,     false, TUNDREL_AT (DeviceSettings, eq.on)},
    {D::drive,    "drive.driveOn",         T::flag,   0,       0,       -1,      "driveOn",        "on",        M::zero,     false, TUNDREL_AT (DeviceSettings, drive.driveOn)},
    {D::drive,    "drive.driveAmount",     T::real,   0,       1,       0.001,   "driveAmount",    "drive",     M::zero,     false, TUNDREL_AT (DeviceSettings, drive.driveAmount)},
    {D::drive,    "drive.driveFilter",     T::real,   0,       1,       0.001,   "driveFilter",    "filter",    M::zero,     false, TUNDREL_AT (DeviceSettings, drive.driveFilter)},
    {D::drive,    "drive.driveMix",        T::real,   0,       1,       0.001,   "driveMix",       "mix",       M::zero,     false, TUNDREL_AT (DeviceSettings, drive.driveMix)},
    {D::drive,    "drive.driveMode",       T::whole,  0,       7,       -1,      "driveMode",      nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, drive.driveMode)},
    {D::drive,    "drive.driveWave",       T::whole,  0,       10,      -1,      "driveWave",      nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, drive.driveWave)},
    {D::drive,    "drive.color",           T::color,  0,       0,       -1,      "color",          nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, drive.color)},
    {D::dynamics, "comp.compOn",           T::flag,   0,       0,       -1,      "compOn",         "on",        M::zero,     false, TUNDREL_AT (DeviceSettings, comp.compOn)},
    {D::dynamics, "comp.compThreshold",    T::real,   -48,     0,       -1,      "compThreshold",  "threshold", M::zero,     false, TUNDREL_AT (DeviceSettings, comp.compThreshold)},
    {D::dynamics, "comp.compRatio",        T::real,   1,       20,      -1,      "compRatio",      "ratio",     M::zero,     false, TUNDREL_AT (DeviceSettings, comp.compRatio)},
    {D::dynamics, "comp.compAttack",       T::real,   0.2,     80,      -1,      "compAttack",     "attack",    M::zero,     false, TUNDREL_AT (DeviceSettings, comp.compAttack)},
    {D::dynamics, "comp.compRelease",      T::real,   10,      500,     -1,      "compRelease",    "release",   M::zero,     false, TUNDREL_AT (DeviceSettings, comp.compRelease)},
    {D::dynamics, "comp.compMakeup",       T::real,   0,       24,      -1,      "compMakeup",     "gain",      M::zero,     false, TUNDREL_AT (DeviceSettings, comp.compMakeup)},
    {D::dynamics, "deEss.deEssOn",         T::flag,   0,       0,       -1,      "deEssOn",        nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, deEss.deEssOn)},
    {D::dynamics, "deEss.deEssFreq",       T::real,   2000,    16000,   -1,      "deEssFreq",      nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, deEss.deEssFreq), true},
    {D::dynamics, "deEss.deEssThreshold",  T::real,   -60,     0,       -1,      "deEssThreshold", nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, deEss.deEssThreshold), true},
    {D::dynamics, "deEss.deEssRange",      T::real,   0,       24,      -1,      "deEssRange",     nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, deEss.deEssRange), true},
    {D::fx,       "fx.kind",               T::whole,  0,       3,       -1,      nullptr,          nullptr,     M::keep,     true,  TUNDREL_AT (DeviceSettings, fx.kind)},
    {D::fx,       "fx.type",               T::whole,  0,       3,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, fx.type)},
    {D::fx,       "fx.mix",                T::real,   0,       1,       0.0001,  nullptr,          nullptr,     M::keep,     true,  TUNDREL_AT (DeviceSettings, fx.mix)},
    {D::fx,       "fx.a",                  T::real,   0,       1,       0.0001,  nullptr,          nullptr,     M::keep,     true,  TUNDREL_AT (DeviceSettings, fx.a)},
    {D::fx,       "fx.b",                  T::real,   0,       1,       0.0001,  nullptr,          nullptr,     M::keep,     true,  TUNDREL_AT (DeviceSettings, fx.b)},
    {D::fx,       "fx.on",                 T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     true,  TUNDREL_AT (DeviceSettings, fx.on)},
    {D::fx,       "fxShown",               T::whole,  1,       3,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, fxShown), true},
    {D::glitch,   "glitch.glitchKind",     T::whole,  0,       4,       -1,      "glitchKind",     "kind",      M::zero,     false, TUNDREL_AT (DeviceSettings, glitch.glitchKind)},
    {D::glitch,   "glitch.glitchA",        T::real,   0,       1,       -1,      "glitchA",        "a",         M::zero,     false, TUNDREL_AT (DeviceSettings, glitch.glitchA)},
    {D::glitch,   "glitch.glitchB",        T::real,   0,       1,       -1,      "glitchB",        "b",         M::zero,     false, TUNDREL_AT (DeviceSettings, glitch.glitchB)},
    {D::glitch,   "glitch.glitchC",        T::real,   0,       1,       -1,      "glitchC",        "c",         M::keep,     false, TUNDREL_AT (DeviceSettings, glitch.glitchC)},
    {D::glitch,   "glitch.glitchStyle",    T::whole,  0,       5,       -1,      "glitchStyle",    "style",     M::keep,     false, TUNDREL_AT (DeviceSettings, glitch.glitchStyle)},
    {D::glitch,   "glitch.glitchFilter",   T::whole,  0,       4,       -1,      "glitchFilter",   "filter",    M::keep,     false, TUNDREL_AT (DeviceSettings, glitch.glitchFilter)},
    {D::glitch,   "glitch.glitchTone",     T::real,   0,       1,       -1,      "glitchTone",     "tone",      M::keep,     false, TUNDREL_AT (DeviceSettings, glitch.glitchTone)},
    {D::glitch,   "glitch.glitchMix",      T::real,   0,       1,       -1,      "glitchMix",      "mix",       M::keep,     false, TUNDREL_AT (DeviceSettings, glitch.glitchMix)},
    {D::glitch,   "glitch.glitchSteps",    T::wide,   0,       0,       -1,      "glitchSteps",    "steps",     M::keep,     false, TUNDREL_AT (DeviceSettings, glitch.glitchSteps)},
    {D::glitch,   "glitch.glitchOn",       T::flag,   0,       0,       -1,      "glitchOn",       "on",        M::zero,     false, TUNDREL_AT (DeviceSettings, glitch.glitchOn)},
    {D::limiter,  "limiter.limitOn",       T::flag,   0,       0,       -1,      "limitOn",        "on",        M::zero,     false, TUNDREL_AT (DeviceSettings, limiter.limitOn)},
    {D::limiter,  "limiter.limitThreshold",T::real,   -24,     0,       0.01,    "limitThreshold", "threshold", M::zero,     false, TUNDREL_AT (DeviceSettings, limiter.limitThreshold)},
    {D::limiter,  "limiter.limitRelease",  T::real,   10,      500,     0.01,    "limitRelease",   "release",   M::zero,     false, TUNDREL_AT (DeviceSettings, limiter.limitRelease)},
    {D::limiter,  "limiter.limitCeiling",  T::real,   -12,     0,       0.01,    "limitCeiling",   "ceiling",   M::zero,     false, TUNDREL_AT (DeviceSettings, limiter.limitCeiling)},
    {D::limiter,  "limiter.limitGain",     T::real,   0,       24,      0.01,    "limitGain",      nullptr,     M::keep,     false, TUNDREL_AT (DeviceSettings, limiter.limitGain)},
};
}

std::vector<DeviceField> makeBandFields()
{
    // Paths and accessors start from a single EqBand, so callers walk this list once per band. The
    // 12 and 96 of the slope row are not applied by clampedFieldValue, which leaves that type to
    // eqSlopeStep.
    return {
    {D::eq,       "on",                    T::flag,   0,       0,       -1,      "on",             "on",        M::zero,     false, TUNDREL_AT (EqBand, on)},
    {D::eq,       "type",                  T::whole,  0,       5,       -1,      "type",           "type",      M::zero,     false, TUNDREL_AT (EqBand, type)},
    {D::eq,       "hz",                    T::real,   20,      20000,   0.05,    "hz",             "hz",        M::zero,     false, TUNDREL_AT (EqBand, hz)},
    {D::eq,       "db",                    T::real,   -12,     12,      0.01,    "db",             "gain",      M::zero,     false, TUNDREL_AT (EqBand, db)},
    {D::eq,       "q",                     T::real,   0.2,     12,      0.001,   "q",              "q",         M::zero,     false, TUNDREL_AT (EqBand, q)},
    {D::eq,       "slope",                 T::slope,  12,      96,      -1,      "slope",          nullptr,     M::keep,     false, TUNDREL_AT (EqBand, slope)},
};
}

std::vector<DeviceField> makeSlotFields()
{
    // One list serves the reverb, delay and chorus slots. The type row therefore allows up to 3
    // for all of them, and the lower limit of the chorus is applied afterwards in clampToRanges.
    return {
    {D::fx,       "on",                    T::flag,   0,       0,       -1,      "On",             "on",        M::zero,     false, TUNDREL_AT (FxSlotSettings, on)},
    {D::fx,       "type",                  T::whole,  0,       3,       -1,      nullptr,          "type",      M::zero,     false, TUNDREL_AT (FxSlotSettings, type)},
    {D::fx,       "mix",                   T::real,   0,       1,       0.0001,  "Mix",            "mix",       M::zero,     false, TUNDREL_AT (FxSlotSettings, mix)},
    {D::fx,       "a",                     T::real,   0,       1,       0.0001,  "A",              "a",         M::zero,     false, TUNDREL_AT (FxSlotSettings, a)},
    {D::fx,       "b",                     T::real,   0,       1,       0.0001,  "B",              "b",         M::zero,     false, TUNDREL_AT (FxSlotSettings, b)},
    // The "more" text's values.
    {D::fx,       "preDelay",               T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (FxSlotSettings, preDelay)},
    {D::fx,       "decay",                  T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (FxSlotSettings, decay)},
    {D::fx,       "lowCut",                 T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (FxSlotSettings, lowCut)},
    {D::fx,       "width",                  T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (FxSlotSettings, width)},
    {D::fx,       "movement",               T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (FxSlotSettings, movement)},
    {D::fx,       "timeSync",               T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (FxSlotSettings, timeSync)},
    {D::fx,       "freeTime",               T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (FxSlotSettings, freeTime)},
    {D::fx,       "rateSync",               T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (FxSlotSettings, rateSync)},
    };
}

// The records with a text of their own: listed for their ranges and comparisons.
std::vector<DeviceField> makeHarmonizerFields()
{
    // Each step here is -1, and sameDeviceSettings passes no reset step for this record, so any
    // difference in a value counts as a change in either kind of comparison.
    return {
    {D::fx,       "on",                     T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (HarmonizerSettings, on)},
    {D::fx,       "mix",                    T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (HarmonizerSettings, mix)},
    {D::fx,       "inKey",                  T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (HarmonizerSettings, inKey)},
    {D::fx,       "tone",                   T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (HarmonizerSettings, tone)},
    {D::fx,       "detune",                 T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (HarmonizerSettings, detune)},
    {D::fx,       "glide",                  T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (HarmonizerSettings, glide)},
    };
}

std::vector<DeviceField> makeVoiceFields()
{
    // The interval is a real and not a whole number, so a fractional 3.5 passes the clamp
    // unchanged, while 14 becomes 12.
    return {
    {D::fx,       "on",                     T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (HarmonyVoice, on)},
    {D::fx,       "interval",               T::real,   -12,     12,      -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (HarmonyVoice, interval)},
    {D::fx,       "pan",                    T::real,   -1,      1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (HarmonyVoice, pan)},
    {D::fx,       "level",                  T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (HarmonyVoice, level)},
    };
}

// In the order of the colour text.
std::vector<DeviceField> makeColorFields()
{
    // Within this code these rows serve clamping. Two colour records are compared by
    // ColorSettings::equals, so a new row here does not by itself make its field part of a
    // comparison.
    return {
    {D::drive,    "ampOn",                  T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, ampOn)},
    {D::drive,    "gain",                   T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, gain)},
    {D::drive,    "bass",                   T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, bass)},
    {D::drive,    "mid",                    T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, mid)},
    {D::drive,    "treble",                 T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, treble)},
    {D::drive,    "level",                  T::real,   -18,     6,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, level)},
    {D::drive,    "cabinet",                T::whole,  0,       4,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, cabinet)},
    {D::drive,    "tapeOn",                 T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, tapeOn)},
    {D::drive,    "tapeDrive",              T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, tapeDrive)},
    {D::drive,    "warmth",                 T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, warmth)},
    {D::drive,    "age",                    T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, age)},
    {D::drive,    "exciterOn",              T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, exciterOn)},
    {D::drive,    "exciterAmount",          T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, exciterAmount)},
    {D::drive,    "exciterFrom",            T::real,   1000,    10000,   -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, exciterFrom)},
    {D::drive,    "ampMix",                 T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, ampMix)},
    {D::drive,    "crushOn",                T::flag,   0,       0,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, crushOn)},
    {D::drive,    "bits",                   T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, bits)},
    {D::drive,    "rate",                   T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, rate)},
    {D::drive,    "crushStyle",             T::whole,  0,       5,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, crushStyle)},
    {D::drive,    "crushFilter",            T::whole,  0,       4,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, crushFilter)},
    {D::drive,    "crushTone",              T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, crushTone)},
    {D::drive,    "crushMix",               T::real,   0,       1,       -1,      nullptr,          nullptr,     M::keep,     false, TUNDREL_AT (ColorSettings, crushMix)},
    };
}
// clang-format on

#undef TUNDREL_AT

bool near (double a, double b, double step)
{
    // A negative step means exact equality. NaN fails both tests, even against another NaN, so
    // settings that hold one always count as different.
    return step < 0.0 ? a == b : std::abs (a - b) <= step;
}

bool sameFields (const std::vector<DeviceField>& list, const void* a, const void* b, DeviceMask devices,
                 Comparison comparison, double resetStep)
{
    // Stops at the first difference. If the mask leaves no row to look at, the records count as
    // the same.
    for (const auto& f : list)
    {
        // The mask picks the rows by device; derived rows are skipped in every comparison, and the
        // ignoredAtReset ones only when the comparison is for a reset.
        if (f.derived || (devices & deviceBit (f.device)) == 0 || (comparison == Comparison::reset && f.ignoredAtReset))
            continue;
        // The reset step replaces the row's own step, whether that was looser or stricter. With
        // 0.0001, compThreshold values of -20 and -20.00005 match at a reset though the row asks
        // for equality, and driveAmount values of 0.5 and 0.5005 differ though the row would
        // accept them. Whole numbers and flags keep their own step, as does every row when
        // resetStep is zero or negative.
        const double step =
            comparison == Comparison::reset && f.type == FieldType::real && resetStep > 0.0 ? resetStep : f.step;
        // The accessor takes a mutable pointer because clamping writes through it; here both
        // records are only read, so casting the const away changes nothing.
        void* pa = f.at (const_cast<void*> (a));
        void* pb = f.at (const_cast<void*> (b));
        // Needs a branch of its own: fieldValue returns 0 for any colour record, so two different
        // ones would look equal.
        if (f.type == FieldType::color)
        {
            if (!static_cast<const ColorSettings*> (pa)->equals (*static_cast<const ColorSettings*> (pb)))
                return false;
        }
        else if (f.type == FieldType::wide)
        {
            // Compared as integers because a double holds only 53 significant bits: 2^53 and 2^53
            // + 1 would become the same number on the way through fieldValue.
            if (*static_cast<const int64_t*> (pa) != *static_cast<const int64_t*> (pb))
                return false;
        }
        else if (!near (fieldValue (f, pa), fieldValue (f, pb), step))
            return false;
    }
    return true;
}

void clampFields (const std::vector<DeviceField>& list, void* record, const void* defaults, DeviceMask devices)
{
    // Derived rows are clamped too, so fx.kind, for instance, is held to 0..3 like any other whole
    // number. Flags and wide values match neither branch below and stay as they are.
    for (const auto& f : list)
    {
        if ((devices & deviceBit (f.device)) == 0)
            continue;
        void* at = f.at (record);
        // Leads back into this function with the colour list. That list has no colour row of its
        // own, so the nesting ends after one level.
        if (f.type == FieldType::color)
            clampToRanges (*static_cast<ColorSettings*> (at));
        else if (f.type == FieldType::real || f.type == FieldType::whole || f.type == FieldType::slope)
        {
            const double v = fieldValue (f, at);
            // Infinity and NaN take the default rather than the nearest limit: an infinite hz
            // becomes the default band's hz and not 20000. The test is needed because std::clamp
            // hands NaN back unchanged. The defaults must be of the same type as the record, since
            // the same accessor is applied to both, and they are copied without being clamped.
            setFieldValue (f, at,
                           std::isfinite (v) ? clampedFieldValue (f, v)
                                             : fieldValue (f, f.at (const_cast<void*> (defaults))));
        }
    }
}

// Built on first use, so that no static of another file meets them unmade.
struct FieldLists
{
    std::vector<DeviceField> chain = makeFields(), band = makeBandFields(), slot = makeSlotFields(),
                             harmonizer = makeHarmonizerFields(), voice = makeVoiceFields(), color = makeColorFields();
};

const FieldLists& lists()
{
    // A local static is built once, on the first call, even if several threads arrive together. It
    // is never changed afterwards, so references to the lists and pointers to their rows stay
    // valid while the program runs.
    static const FieldLists made;
    return made;
}
} // namespace

// Accessors in this list expect a DeviceSettings. The nested records are reached through the lists
// below, each with a pointer to its own record type.
const std::vector<DeviceField>& deviceFields()
{
    return lists().chain;
}
const std::vector<DeviceField>& eqBandFields()
{
    return lists().band;
}
const std::vector<DeviceField>& fxSlotFields()
{
    return lists().slot;
}
const std::vector<DeviceField>& harmonizerFields()
{
    return lists().harmonizer;
}
const std::vector<DeviceField>& harmonyVoiceFields()
{
    return lists().voice;
}
// These rows expect the ColorSettings itself, such as s.drive.color, and not the DeviceSettings
// around it.
const std::vector<DeviceField>& colorFields()
{
    return lists().color;
}

const DeviceField* deviceSwitchField (ChainDevice device)
{
    // Indexed by the enum value, so the order here must follow ChainDevice. Each text must also
    // equal a path in the chain list, character for character, or the search below finds nothing.
    static const char* const switches[] = {"arp.on", "eq.on",           "drive.driveOn",  "comp.compOn",
                                           "fx.on",  "glitch.glitchOn", "limiter.limitOn"};
    // For the dynamics device the text is comp.compOn, so the compressor's row is returned and
    // never the de-esser's. The pointer leads into the static list, and the caller does not own
    // it.
    for (const auto& f : deviceFields())
        if (f.device == device && std::strcmp (f.path, switches[(int)device]) == 0)
            return &f;
    // Reached only if the path is absent from the list or stands under another device, so renaming
    // a switch's path in makeFields means renaming it above as well.
    return nullptr;
}

double fieldValue (const DeviceField& f, const void* at)
{
    // Here at is the address of the field, as returned by f.at (record), and not the record. The
    // row's type decides how the bytes are read, so it must match the member's real type: a whole
    // row on a float would read the wrong thing.
    switch (f.type)
    {
    case FieldType::flag:
        return *static_cast<const bool*> (at) ? 1.0 : 0.0;
    case FieldType::whole:
    case FieldType::slope:
        return *static_cast<const int*> (at);
    case FieldType::real:
        return *static_cast<const float*> (at);
    case FieldType::wide:
        // Exact only up to 2^53 in size; beyond that, neighbouring integers can share one double.
        // Code that needs every bit has to read the int64_t directly, as sameFields does.
        return (double)*static_cast<const int64_t*> (at);
    // A colour is a whole record with no single number to stand for it, so it falls through to the
    // 0 below.
    case FieldType::color:
        break;
    }
    return 0.0;
}

void setFieldValue (const DeviceField& f, void* at, double v)
{
    // Writes without looking at the range. Callers pass the value through clampedFieldValue first
    // if it may lie outside.
    switch (f.type)
    {
    // Any value but zero switches the flag on, so 0.5 and -1 both count as true.
    case FieldType::flag:
        *static_cast<bool*> (at) = v != 0.0;
        break;
    // The cast drops the fraction towards zero, so 2.9 becomes 2 and -2.9 becomes -2. A double
    // that does not fit an int has no defined result, which is one more reason to clamp
    // beforehand.
    case FieldType::whole:
    case FieldType::slope:
        *static_cast<int*> (at) = (int)v;
        break;
    case FieldType::real:
        *static_cast<float*> (at) = (float)v;
        break;
    case FieldType::wide:
        *static_cast<int64_t*> (at) = (int64_t)v;
        break;
    // Nothing is written: a colour cannot be set from one number, and the call leaves the record
    // as it was.
    case FieldType::color:
        break;
    }
}

double clampedFieldValue (const DeviceField& f, double v)
{
    // Expects a finite value, because NaN passes through std::clamp and would then reach an
    // integer cast. In clampFields the std::isfinite test comes first for that reason.
    switch (f.type)
    {
    case FieldType::whole:
        // The fraction goes first and the limits follow: in a range of 0..7, 3.9 becomes 3 and 9.7
        // becomes 9 and then 7. The result is always a whole number within the row's limits.
        return std::clamp (std::trunc (v), f.lo, f.hi);
    case FieldType::slope:
        // The wide limits only make the cast to int defined: 1.0e12 becomes 1000000, which an int
        // can hold. Choosing the slope itself is left to eqSlopeStep.
        return eqSlopeStep ((int)std::clamp (v, -1.0e6, 1.0e6));
    case FieldType::real:
        return std::clamp (v, f.lo, f.hi);
    case FieldType::flag:
    case FieldType::wide:
    case FieldType::color:
        break;
    }
    // Flags, wide values and colours have no numeric range here and come back unchanged.
    return v;
}

bool sameDeviceSettings (const DeviceSettings& a, const DeviceSettings& b, DeviceMask devices, Comparison comparison)
{
    // Only the chain list gets a reset step. The nested records below are passed -1.0, which
    // sameFields takes to mean that each row keeps its own step.
    if (!sameFields (deviceFields(), &a, &b, devices, comparison, 0.0001))
        return false;
    // The chain list holds nothing of the EQ but eq.on, so without this loop a changed band would
    // go unnoticed. Bands that are switched off are compared as well: a new hz in a silent band
    // still counts as a difference, provided it exceeds the step of 0.05.
    if ((devices & deviceBit (ChainDevice::eq)) != 0)
        for (int i = 0; i < 8; ++i)
            if (!sameFields (eqBandFields(), &a.eq.bands[i], &b.eq.bands[i], devices, comparison, -1.0))
                return false;
    if ((devices & deviceBit (ChainDevice::fx)) != 0)
    {
        // Pairs each slot with its counterpart, so the three can share one loop and one list. A
        // slot added to the FX settings needs an entry here, or changes to it would not be seen.
        const std::pair<const FxSlotSettings*, const FxSlotSettings*> slots[] = {
            {&a.fx.reverb, &b.fx.reverb}, {&a.fx.delay, &b.fx.delay}, {&a.fx.chorus, &b.fx.chorus}};
        for (const auto& [x, y] : slots)
            if (!sameFields (fxSlotFields(), x, y, devices, comparison, -1.0))
                return false;
        if (!sameFields (harmonizerFields(), &a.fx.harmonizer, &b.fx.harmonizer, devices, comparison, -1.0))
            return false;
        // The voices have a list of their own, because the harmonizer's rows reach only its
        // top-level values. Voices are matched by index, so the same voices in another order count
        // as different.
        for (int i = 0; i < 4; ++i)
            if (!sameFields (harmonyVoiceFields(), &a.fx.harmonizer.voices[i], &b.fx.harmonizer.voices[i], devices,
                             comparison, -1.0))
                return false;
    }
    return true;
}

void clampToRanges (FxSlotSettings& s, int maxType) noexcept
{
    // Supplies the value for any field that is not finite. It is built once and shared by all
    // later calls, which only read it.
    static const FxSlotSettings defaults;
    // The mask lets every row through, as a slot belongs to the FX alone. Whether the FX should be
    // touched at all is for the caller to decide.
    clampFields (fxSlotFields(), &s, &defaults, allDevices);
    // Lowers the limit after the general clamp: with maxType 2, a type of 9 first becomes 3 by its
    // row and then 2 here. With maxType 3 this changes nothing.
    s.type = std::min (s.type, maxType);
}

void clampToRanges (HarmonizerSettings& h) noexcept
{
    static const HarmonizerSettings defaults;
    clampFields (harmonizerFields(), &h, &defaults, allDevices);
    // Each voice falls back on the default voice of the same index, so defaults that differ from
    // voice to voice are kept apart.
    for (int i = 0; i < 4; ++i)
        clampFields (harmonyVoiceFields(), &h.voices[i], &defaults.voices[i], allDevices);
}

void clampToRanges (ColorSettings& c) noexcept
{
    static const ColorSettings defaults;
    // Also reached from clampFields when it meets the drive.color row, so clamping a
    // DeviceSettings with the drive in its mask covers these fields without a separate call.
    clampFields (colorFields(), &c, &defaults, allDevices);
}

void clampToRanges (DeviceSettings& s, DeviceMask devices)
{
    static const DeviceSettings defaults;
    // Devices outside the mask keep their values, even those out of range. The drive's colour is
    // handled in here through its row, while the bands and FX records still have to follow.
    clampFields (deviceFields(), &s, &defaults, devices);
    // One plain band stands in for all eight: a hz that is not finite in any of them becomes the
    // EqBand default, not whatever DeviceSettings gives the band at that position.
    const EqBand band;
    // Needs no test for the EQ, because every band row carries the EQ's bit and clampFields skips
    // them all when the mask lacks it.
    for (auto& b : s.eq.bands)
        clampFields (eqBandFields(), &b, &band, devices);
    // Unlike the bands, the FX records are clamped by functions that take no mask and use
    // allDevices, so without this return they would be changed even when the FX was not asked for.
    if ((devices & deviceBit (ChainDevice::fx)) == 0)
        return;
    // The pointer comparison picks out the chorus, whose types end at 2, while the reverb and
    // delay go up to 3. A chorus type of 3 would pass its row and is lowered to 2 by this
    // argument.
    for (auto* x : {&s.fx.reverb, &s.fx.delay, &s.fx.chorus})
        clampToRanges (*x, x == &s.fx.chorus ? 2 : 3);
    clampToRanges (s.fx.harmonizer);
}
