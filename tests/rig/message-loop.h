#pragma once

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

// How late the message thread runs: the longest gap between the ticks of a timer of the given
// period, from its start.
class LatenessProbe : private juce::Timer
{
public:
    explicit LatenessProbe (int periodMs = 10) { startTimer (periodMs); }
    ~LatenessProbe() override { stopTimer(); }
    double worstGapMs() const { return worst; }
    void stop() { stopTimer(); }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (last > 0.0)
            worst = juce::jmax (worst, now - last);
        last = now;
    }
    double last = 0.0, worst = 0.0;
};
} // namespace rig
