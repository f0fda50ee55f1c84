/*
 * Reads the three looper settings and narrows the bars to four allowed lengths: 12 lies within
 * 4..32 but still becomes 4.
 */
#include "arrange/looper-start.h"

#include "app/settings-store.h"

LooperStart readLooperStart()
{
    LooperStart l;
    l.bars = sessionGetIntInRange ("looperBars", 4, 4, 32);
    if (l.bars != 4 && l.bars != 8 && l.bars != 16 && l.bars != 32)
        l.bars = 4;
    l.source = sessionGetIntInRange ("looperSource", 0, 0, 2);
    l.waitForSound = sessionHasKey ("looperWait") ? sessionGetBool ("looperWait") : true;
    return l;
}
