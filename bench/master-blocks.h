#pragma once

// The master chain a busy session runs: the imager and all eight blocks on (EQ, dynamics,
// colour, FX, a second dynamics block in multiband mode, the fifth kind, colour, limiter).

#include "fx/master-chain-settings.h"
#include "master/chain-presets.h"

inline MasterSettings eightMasterBlocks()
{
    MasterSettings s;
    s.on = true;
    s.imager.on = true;
    s.imager.stereoize = true;
    s.imager.width = 1.3f;
    const int kinds[] = {0, 1, 2, 3, 1, 5, 2, 4};
    for (int i = 0; i < 8; ++i)
        s.slots[s.slotCount++] = makeChainSlot (kinds[i]);
    s.slots[4].setDynamicsMode (1);
    s.slots[4].values[6] = s.slots[4].values[7] = s.slots[4].values[8] = 0.5f;
    s.slots[6].setColorMode (3);
    return s;
}
