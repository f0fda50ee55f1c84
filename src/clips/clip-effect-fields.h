#pragma once

#include "clips/clip-record.h"
#include "fx/device-chain.h"

// The clip's devices with the two fields kept beside them (the shown EQ point and the FX
// extras text), each switch exactly as the clip stores it. A render gates the switches after
// this; a reset writes the defaults back through it. The arpeggiator is not the clip's.
struct ClipDeviceRecords
{
    int eqPointShown = 0;
    DeviceSettings devices;
    juce::String fxExtra;
};

ClipDeviceRecords toDeviceRecords (const ClipRecord& clip);
// The chain a clip plays through, whole, as the output stage takes it (unclamped), and the one
// every render of the clip starts from: the EQ as eqSettingsFromClip gives it, the FX with its
// extras read; the arpeggiator is not part of a clip record.
DeviceSettings clipDeviceSettings (const ClipRecord& clip);

// A clip's EQ fields as the units take them: its eight bands, slopes brought to 12, 24 or 96,
// and the master switch on when any band is on.
EqSettings eqSettingsFromClip (const ClipRecord& clip);
// The other way: each band's switch, shape, frequency, gain and Q, and its slope as 12, 24 or 96.
void setClipEqBands (ClipRecord& clip, const EqSettings& settings);
void fromDeviceRecords (const ClipDeviceRecords& records, ClipRecord& clip);

// Switches one device of the clip off, its values kept: the EQ's bands (its master switch is
// the clip's cut switch), the FX slots and harmonizer through the clip's FX fields. The
// arpeggio is not the clip's: nothing changes for it.
void switchClipDeviceOff (ClipRecord& clip, ChainDevice device);
