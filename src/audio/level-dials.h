#pragma once

#include "audio/source-volumes.h"

// The rules of the volume dials beside the sources they drive. Message thread.
constexpr double maxMasterVolume = 1.9953; // +6 dB, the mixer's Master at full

// A dial moved to level: above silence the source is unmuted and the level remembered for the
// next unmute. Returns whether the dial shows the muted look afterwards.
bool moveSourceLevel (SourceLevel& source, double level) noexcept;

// A speaker click on a source dial. A silent or muted source is unmuted; when its level was
// silent the dial must move to the remembered level (1.0 when none was audible), and the dial's
// own level callback then stores everything (restoreLevel true). Otherwise the level is
// remembered and the source muted.
struct MuteClick
{
    bool restoreLevel = false;
    double level = 0.0; // the dial's level afterwards
};
MuteClick clickSourceMute (SourceLevel& source) noexcept;

// The output volume has no muted flag: a click at an audible volume remembers it and gives 0;
// the next click gives the remembered volume back (1.0 when none above silence was remembered).
double clickMasterMute (double masterVolume, double& rememberedMaster) noexcept;

// The master gain the output stage gets for a dial level.
float masterGainFor (double level) noexcept;
