#include "audio/callback-clock.h"

#include <algorithm>

void CallbackClock::start (double sampleRate, int bufferedFrames) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    capacityNs = (int64_t)((double)std::max (bufferedFrames, 1) * 1.0e9 / rate);
    handedNs = 0;
    started = false;
}

void CallbackClock::tick (int64_t nowNs, int frames) noexcept
{
    const auto blockNs = (int64_t)((double)std::max (frames, 0) * 1.0e9 / rate);
    if (!started)
    {
        started = true;
        startNs = nowNs;
        lastNs = nowNs;
        leastLagNs = 0;
    }
    const auto gap = nowNs - lastNs;
    if (gap > longestGap.load (std::memory_order_relaxed))
        longestGap.store (gap, std::memory_order_relaxed);
    if (gap > 2 * blockNs)
        late.fetch_add (1, std::memory_order_relaxed);

    // The time passed less the sound handed over: at its least the device was full; it ran dry
    // when that grew by more than it holds beside the block it plays.
    const auto lag = (nowNs - startNs) - handedNs;
    leastLagNs = std::min (leastLagNs, lag);
    const auto lacked = lag - leastLagNs - (capacityNs - blockNs);
    if (lacked > 0 && handedNs >= 500'000'000)
    {
        underruns.fetch_add (1, std::memory_order_relaxed);
        if (lacked > longestDry.load (std::memory_order_relaxed))
            longestDry.store (lacked, std::memory_order_relaxed);
        leastLagNs = lag; // the device starts over from here
    }
    lastNs = nowNs;
    handedNs += blockNs;
}
