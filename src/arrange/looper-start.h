#pragma once

// The looper's settings in session.json ("looperBars", "looperSource", "looperWait"), read when
// the looper is built; bars other than 4, 8, 16 or 32 read as 4. Message thread.
struct LooperStart
{
    int bars = 4;
    int source = 0;
    bool waitForSound = true;
};
LooperStart readLooperStart();
