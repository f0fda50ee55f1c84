#pragma once

#include "clips/clip-record.h"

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
// The chain a previewed clip plays through, whole, as the output stage takes it (unclamped);
// the arpeggiator is not part of a clip record.
DeviceSettings clipDeviceSettings (const ClipRecord& clip);
void fromDeviceRecords (const ClipDeviceRecords& records, ClipRecord& clip);
