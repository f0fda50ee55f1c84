/*
 * Brackets simulated device callbacks with beginBlock() and endBlock(), then reads the tap back
 * from the test's own thread. Samples carry their frame number, so loss, reordering or swapped
 * channels show up as wrong values. One test gives the tap room for everything and checks timing
 * and allocations, the other overfills it and checks the drop count.
 */
#include "audio/output-tap.h"
#include "rig/alloc/counting-allocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

// The tap on the device callback, driven as a device drives it from a thread of its own: every
// frame comes back in order, a callback that sleeps counts as a wait and one that only computes
// does not, and the audio thread's side allocates nothing.
TEST (OutputTap, KeepsEveryFrameAndCountsOnlyTheCallbacksThatWaited)
{
    constexpr int blocks = 40, frames = 512;
    // One more than the 20480 frames written, because a tap made for n frames keeps n - 1: the
    // test below gets 1000 out of 1001.
    OutputTap tap (blocks * frames + 1, 64);
    // Starts at -1 so that the 0 expected below can only come from the audio thread's own count.
    long allocated = -1;
    std::thread audio (
        [&]
        {
            // Allocated before the counting starts, so the vectors do not show up in the result.
            std::vector<float> left (frames), right (frames);
            const float* outputs[2] = {left.data(), right.data()};
            rig::alloc::CountingScope counting;
            const auto before = rig::alloc::thisThreadAllocations();
            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < frames; ++i)
                {
                    // The frame number over the whole run, at most 20479, which a float holds
                    // exactly. The right channel is its negative, so swapped channels are noticed
                    // too.
                    left[(size_t)i] = (float)(b * frames + i);
                    right[(size_t)i] = -left[(size_t)i];
                }
                tap.beginBlock();
                if (b % 10 == 3)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
                else
                {
                    // volatile keeps the compiler from removing the loop, which has to use up
                    // processor time without sleeping.
                    volatile double sum = 0.0;
                    for (int k = 0; k < 20000; ++k)
                        sum = sum + k;
                }
                tap.endBlock (outputs, 2, frames);
            }
            allocated = rig::alloc::thisThreadAllocations() - before;
        });
    audio.join();

    EXPECT_EQ (allocated, 0);
    EXPECT_EQ (tap.getBlocksTapped(), blocks);
    EXPECT_EQ (tap.getFramesTapped(), blocks * frames);
    EXPECT_EQ (tap.getFramesDropped(), 0);
    // Blocks 3, 13, 23 and 33 sleep, so the two counts together must come to 40 / 10 = 4.
    EXPECT_EQ (tap.getWaitedBlocks() + tap.getPagedBlocks(), blocks / 10);

    juce::AudioBuffer<float> kept (2, blocks * frames);
    ASSERT_EQ (tap.readFrames (kept, blocks * frames), blocks * frames);
    int misplaced = 0;
    for (int i = 0; i < blocks * frames; ++i)
        misplaced += kept.getSample (0, i) != (float)i || kept.getSample (1, i) != -(float)i ? 1 : 0;
    EXPECT_EQ (misplaced, 0);

    std::vector<OutputTap::Block> seen (64);
    ASSERT_EQ (tap.readBlocks (seen.data(), 64), blocks);
    for (int b = 0; b < blocks; ++b)
    {
        EXPECT_EQ (seen[(size_t)b].firstFrame, (int64_t)b * frames) << b;
        const auto& block = seen[(size_t)b];
        EXPECT_EQ (block.waits > 0, b % 10 == 3)
            << "block " << b << ": " << block.wallNs / 1.0e6 << " ms on the wall clock, " << block.cpuNs / 1.0e6
            << " ms on a core, " << block.waits << " waits and " << block.preemptions << " preemptions";
    }
}

// A reader that falls behind loses what does not fit, counted; the frames kept stay in order.
TEST (OutputTap, WhatDoesNotFitIsDroppedAndCounted)
{
    OutputTap tap (1001, 4);
    std::vector<float> ramp (700);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float)i;
    const float* outputs[1] = {ramp.data()};
    for (int b = 0; b < 3; ++b)
    {
        tap.beginBlock();
        tap.endBlock (outputs, 1, 700);
    }
    EXPECT_EQ (tap.getFramesTapped(), 2100);
    // The first 700 frames fit, then 300 of the second block fill the 1000 places. The other 400
    // and the whole third block are lost: 1100.
    EXPECT_EQ (tap.getFramesDropped(), 1100);
    juce::AudioBuffer<float> kept (2, 2100);
    ASSERT_EQ (tap.readFrames (kept, 2100), 1000);
    EXPECT_EQ (kept.getSample (0, 699), 699.0f);
    EXPECT_EQ (kept.getSample (1, 699), 699.0f) << "one channel is kept as both";
    EXPECT_EQ (kept.getSample (0, 999), 299.0f);
}
