#pragma once

#include "rig/timing.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace rig
{
// Runs the message loop (work posted with callAsync, timers) until done() says so or timeoutMs
// pass; true when done. With no done, runs it for the whole time.
inline bool runMessagesUntil (const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    for (;;)
    {
        if (done && done())
            return true;
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
}
} // namespace rig
