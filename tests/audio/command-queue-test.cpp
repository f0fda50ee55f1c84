#include "audio/command-queue.h"

#include "rig/alloc/counting-allocator.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
// A value that shows whether it was torn: every field carries the same tag.
struct Tagged
{
    int producer = 0, sequence = 0, check = 0;
};
} // namespace

// Several threads push while one takes: each producer's values arrive whole, in its order, none
// lost; a full queue refuses a push and takes the next once a value is gone; the taker
// allocates nothing.
TEST (CommandQueue, ManyPushersOneTakerKeepEachPushersOrderAndLoseNothing)
{
    CommandQueue<Tagged, 64> queue;
    constexpr int producers = 4, each = 20000;
    std::array<int, producers> next{};
    std::atomic<bool> start{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back (
            [&queue, &start, p]
            {
                while (!start.load())
                    std::this_thread::yield();
                for (int s = 0; s < each; ++s)
                    while (!queue.push ({p, s, p * 1000003 + s}))
                        std::this_thread::yield(); // full: the taker frees room
            });

    int taken = 0, torn = 0, outOfOrder = 0;
    long allocations = -1;
    std::thread taker (
        [&]
        {
            const rig::alloc::CountingScope counting;
            const long before = rig::alloc::thisThreadAllocations();
            Tagged v;
            while (taken < producers * each)
            {
                if (!queue.pop (v))
                {
                    std::this_thread::yield();
                    continue;
                }
                ++taken;
                torn += v.check != v.producer * 1000003 + v.sequence ? 1 : 0;
                if (v.producer < 0 || v.producer >= producers || v.sequence != next[(size_t)v.producer])
                    ++outOfOrder;
                else
                    ++next[(size_t)v.producer];
            }
            allocations = rig::alloc::thisThreadAllocations() - before;
        });
    start = true;
    for (auto& t : threads)
        t.join();
    taker.join();
    EXPECT_EQ (taken, producers * each);
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (outOfOrder, 0);
    EXPECT_EQ (allocations, 0);

    CommandQueue<Tagged, 4> small;
    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE (small.push ({0, s, s}));
    EXPECT_FALSE (small.push ({0, 4, 4})) << "a full queue refuses";
    Tagged v;
    ASSERT_TRUE (small.pop (v));
    EXPECT_EQ (v.sequence, 0);
    EXPECT_TRUE (small.push ({0, 4, 4}));
    for (int s = 1; s <= 4; ++s)
    {
        ASSERT_TRUE (small.pop (v));
        EXPECT_EQ (v.sequence, s);
    }
    EXPECT_FALSE (small.pop (v));
}
