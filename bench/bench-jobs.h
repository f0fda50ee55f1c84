#pragma once
// The export jobs more than one benchmark runs.
#include "clips/clip-record.h"

// A render through reverb, a raised EQ band and the compressor, written as 32-bit float WAV.
inline ClipJob reverbEqCompJob()
{
    ClipJob job;
    job.formatIndex = 0;
    job.bitDepth = 32;
    job.devices.fx.reverb.on = true;
    job.devices.fx.reverb.mix = 0.3f;
    job.devices.eq.on = true;
    job.devices.eq.bands[3].on = true;
    job.devices.eq.bands[3].db = 3.0f;
    job.devices.eq.bands[3].q = 1.0f;
    job.devices.comp.compOn = true;
    return job;
}
