#pragma once

#include <atomic>
#include <cstdint>

// The device's pace as the callback sees it, on the program's own clock (the time each callback
// begins). A callback is late when more than two blocks' time passed since the one before; the
// device ran dry (an underrun) when the time passed ran ahead of the sound handed to it by more
// than the buffer it holds. The first half second after a start, while the device fills its
// buffer at its own pace, counts no underrun. Audio thread writes, any thread reads.
class CallbackClock
{
public:
    // Audio thread, before the device's first block: its rate and the frames it buffers at most.
    void start (double sampleRate, int bufferedFrames) noexcept;

    // Audio thread: one callback of `frames` frames began at nowNs (CLOCK_MONOTONIC).
    void tick (int64_t nowNs, int frames) noexcept;

    int getLateCallbacks() const noexcept { return late.load(); }
    int getUnderruns() const noexcept { return underruns.load(); }
    // The longest time between two callbacks, and the most the device lacked at once, in ns.
    int64_t getLongestGapNs() const noexcept { return longestGap.load(); }
    int64_t getLongestDryNs() const noexcept { return longestDry.load(); }

private:
    double rate = 48000.0;
    int64_t capacityNs = 0, startNs = 0, lastNs = 0, handedNs = 0, leastLagNs = 0;
    bool started = false;
    std::atomic<int> late{0}, underruns{0};
    std::atomic<int64_t> longestGap{0}, longestDry{0};
};
