#pragma once

#include "ui/display-tick.h"

#include <functional>

// A poller on the display tick that calls onTick on the message thread.
class LiveTicker : public DisplayTimer
{
public:
    void timerCallback() override
    {
        if (onTick)
            onTick();
    }

    std::function<void()> onTick;
};
