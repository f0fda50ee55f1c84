#pragma once

#include "lock-count.h"
#include "rig/alloc/counting-allocator.h"
#include "rig/offline-device.h"

#include <chrono>
#include <string>
#include <thread>

// What a thread did while it was counted: its allocations, frees and blocking lock calls.
struct RealtimeCounts
{
    long allocations = -1, frees = -1, locks = -1;
};

// The blocks an instrument rendered and those it left silent, by the peak it reported for each.
struct SilenceTally
{
    int blocks = 0, silent = 0;
    int firstSilent = -1, lastSilent = -1; // the blocks where the silence began and ended
    void add (float peak)
    {
        if (!(peak > 0.0f))
        {
            ++silent;
            lastSilent = blocks;
            if (firstSilent < 0)
                firstSilent = blocks;
        }
        ++blocks;
    }
    // Where the silent blocks lay, for a failure to say.
    std::string where() const
    {
        return silent == 0 ? std::string ("none")
                           : "blocks " + std::to_string (firstSilent) + " to " + std::to_string (lastSilent) + " of " +
                                 std::to_string (blocks);
    }
};

// Runs work on the calling thread with its allocations, frees and blocking locks counted.
template <typename Work> RealtimeCounts countedOnThisThread (Work&& work)
{
    const long allocations = rig::alloc::thisThreadAllocations(), frees = rig::alloc::thisThreadFrees();
    const long locks = lockCount::blockingLocks();
    {
        const rig::alloc::CountingScope counting;
        const lockCount::CountingScope countingLocks;
        work();
    }
    return {rig::alloc::thisThreadAllocations() - allocations, rig::alloc::thisThreadFrees() - frees,
            lockCount::blockingLocks() - locks};
}

// Pulls the device's blocks at its own pace for `seconds` on the calling thread, counted;
// afterBlock runs after each pull (to read the peaks).
template <typename AfterBlock>
RealtimeCounts pullAtDevicePace (rig::OfflineDevice& device, double rate, int blockSize, double seconds,
                                 AfterBlock&& afterBlock)
{
    return countedOnThisThread (
        [&]
        {
            const auto period = std::chrono::microseconds ((int)(1.0e6 * blockSize / rate));
            auto due = std::chrono::steady_clock::now();
            for (int b = 0; b < (int)(seconds * rate / blockSize); ++b)
            {
                device.pull (blockSize);
                afterBlock();
                due += period;
                std::this_thread::sleep_until (due);
            }
        });
}
