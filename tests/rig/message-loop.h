#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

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

// How late the machine wakes a plain thread that sleeps for the period, over the same time as a
// probe of the window: the window late while this thread kept time is the program's fault; both
// late is a machine too busy to judge.
class SleeperLateness
{
public:
    explicit SleeperLateness (int periodMs = 10)
        : sleeper (
              [this, periodMs]
              {
                  const auto period = std::chrono::milliseconds (periodMs);
                  while (!done.load())
                  {
                      const auto before = std::chrono::steady_clock::now();
                      std::this_thread::sleep_for (period);
                      const auto late =
                          std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - before - period)
                              .count();
                      if (measuring.load() && late > worst.load())
                          worst.store (late);
                  }
              })
    {
    }
    ~SleeperLateness()
    {
        done = true;
        sleeper.join();
    }

    std::atomic<bool> measuring{true};
    double worstMs() const { return worst.load(); }

private:
    std::atomic<bool> done{false};
    std::atomic<double> worst{0.0};
    std::thread sleeper; // last: it starts once the rest is built
};
} // namespace rig
