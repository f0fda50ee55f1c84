#pragma once

// The drums as the benches play them: a one-bar pattern that loops, each of the first `pads` pads
// on every `spacing`-th step from step pad % spacing.

#include "drums/drum-rack.h"

inline void loopDrumPattern (DrumRack& drums, int pads, int spacing)
{
    for (int p = 0; p < pads; ++p)
        for (int step = p % spacing; step < 16; step += spacing)
            drums.setStep (p, 0, step, true, 0, 100);
    drums.setLoop (true);
    drums.setPatternLength (1);
    drums.setPlaying (true);
}
