#pragma once

#include "clips/clip-record.h"

// The clip's device fields as the settings records the units take, each switch exactly as the
// clip stores it. A render gates the switches after this mapping; a reset writes the
// defaults back through it.
struct ClipDeviceRecords
{
    ClipDeviceRecords() { eq.setDefaultBands(); }

    int eqPointShown = 0;
    EqSettings eq; // the eight bands and the clip's EQ switch
    LimiterSettings limiter;
    DriveColorSettings drive; // drive values and the colour stages
    int fxKind = 0, fxType = 0;
    float fxMix = 0.28f, fxA = 0.55f, fxB = 0.35f;
    bool fxOn = false;
    int fxShown = 1;
    ClipFxSlotSummary reverb, delay, chorus;
    juce::String fxExtra;
    GlitchSettings glitch;
    CompSettings comp;
    DeEssSettings deEss;
};

ClipDeviceRecords toDeviceRecords (const ClipRecord& clip);
// The chain a previewed clip plays through, whole, as the output stage takes it (unclamped);
// the arpeggiator is not part of a clip record.
DeviceSettings clipDeviceSettings (const ClipRecord& clip);
void fromDeviceRecords (const ClipDeviceRecords& records, ClipRecord& clip);

// The clip's device fields in the form the JSON group codecs take, and back.
ClipEffectFields toEffectFields (const ClipRecord& clip);
void fromEffectFields (const ClipEffectFields& fields, ClipRecord& clip);
