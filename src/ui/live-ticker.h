#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// The main window's 30 Hz tick: calls onTick on the message thread.
class LiveTicker : public juce::Timer
{
public:
    void timerCallback() override
    {
        if (onTick)
            onTick();
    }

    std::function<void()> onTick;
};
