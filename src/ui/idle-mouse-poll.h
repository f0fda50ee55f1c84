#pragma once

#include "ui/display-tick.h"

// JUCE's Desktop polls the pointer every 100 ms for as long as any global mouse listener exists,
// and every text editor registers one for its whole life, only to see its own mouse-downs, which
// arrive without the poll. This stops the poll whenever nothing can need it (no menu or other
// modal window open, no button held), checking twice a second. Message thread.
class IdleMousePoll : private DisplayTimer
{
public:
    static constexpr int checkMs = 500;

    IdleMousePoll();

    // True while the Desktop's pointer poll runs.
    static bool isDesktopPolling();
    // Stops the poll when nothing needs it; true when it stopped it.
    static bool stopWhenUnneeded();

private:
    void timerCallback() override { stopWhenUnneeded(); }
};
