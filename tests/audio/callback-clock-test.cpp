#include "audio/callback-clock.h"

#include <gtest/gtest.h>

#include <vector>

// 10 ms blocks into a device that holds 40 ms: what the clock makes of the times the callbacks
// began.
TEST (CallbackClock, CountsLateCallbacksAndTheTimesTheDeviceRanDry)
{
    struct Case
    {
        const char* name;
        std::vector<double> gapsMs; // between one callback and the next
        int late, underruns;
        double longestDryMs;
    };
    const Case cases[] = {
        {"steady", std::vector<double> (50, 10.0), 0, 0, 0.0},
        {"the device fills its buffer again", {0, 0, 0, 10, 10, 10, 10, 10}, 0, 0, 0.0},
        {"jitter the buffer hides", {15, 5, 15, 5, 18, 2, 10}, 0, 0, 0.0},
        {"one late callback, still covered", {10, 10, 10, 10, 35, 10, 10}, 1, 0, 0.0},
        {"one long wait", {10, 10, 10, 10, 60, 10}, 1, 1, 20.0},
        {"a stall of two seconds", {10, 10, 10, 10, 2000, 0, 0, 0, 10}, 1, 1, 1960.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CallbackClock clock;
        clock.start (48000.0, 1920);
        int64_t now = 1'000'000'000;
        // Four blocks first, so the device holds its 40 ms, and a second of steady blocks.
        for (int i = 0; i < 4; ++i)
            clock.tick (now, 480);
        for (int i = 0; i < 100; ++i)
            clock.tick (now += 10'000'000, 480);
        for (auto gap : c.gapsMs)
        {
            now += (int64_t)(gap * 1.0e6);
            clock.tick (now, 480);
        }
        EXPECT_EQ (clock.getLateCallbacks(), c.late);
        EXPECT_EQ (clock.getUnderruns(), c.underruns);
        EXPECT_NEAR ((double)clock.getLongestDryNs() / 1.0e6, c.longestDryMs, 0.01);
    }

    // The device's own start, a block at a time while it fills, counts nothing.
    CallbackClock clock;
    clock.start (48000.0, 1920);
    int64_t now = 0;
    for (int i = 0; i < 40; ++i)
        clock.tick (now += 15'000'000, 480);
    EXPECT_EQ (clock.getUnderruns(), 0);
}
