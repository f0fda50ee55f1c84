/*
 * Passes counted snapshots from a writer to a reader and checks that none is freed while held,
 * that values never go backwards and that all are gone at the end. The first test does this with
 * two threads under load; the second plays both sides on one thread, so each step has an exact
 * count. The reader only acquires, while freeing is left to the writer's publish and collect.
 */
#include "audio/snapshot-handover.h"

#include "rig/alloc/counting-allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
std::atomic<int> alive{0};

// A snapshot that knows whether it was freed while still read.
struct Counted
{
    explicit Counted (int v) : value (v) { ++alive; }
    ~Counted()
    {
        // Overwritten on destruction, so a reader still holding a freed snapshot can notice that
        // the mark is gone.
        canary = 0;
        --alive;
    }
    int value;
    int canary = 0x5eed;
};
} // namespace

TEST (SnapshotHandover, TheReaderSeesEveryNewerSnapshotWhileTheWriterPublishesAndFreesNothingItHolds)
{
    {
        SnapshotHandover<Counted> handover;
        EXPECT_EQ (handover.acquire(), nullptr);

        std::atomic<bool> done{false}, readerFailed{false};
        std::atomic<long> reads{0};
        // Read on the writer's side, which makes 20000 snapshots itself; the sum can stay at 0
        // only because just the flagged reader is counted.
        const long countedBefore = rig::alloc::allocations() + rig::alloc::frees();
        std::thread reader (
            [&]
            {
                const rig::alloc::CountingScope audioThread;
                int last = -1;
                while (!done.load())
                {
                    if (const auto* s = handover.acquire())
                    {
                        // An equal value is fine, since the reader may get the same snapshot
                        // twice; only a smaller one is a step back.
                        if (s->canary != 0x5eed || s->value < last)
                            readerFailed = true;
                        last = s->value;
                    }
                    ++reads;
                }
            });
        for (int i = 0; i < 20000; ++i)
        {
            handover.publish (std::make_unique<Counted> (i));
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        // The reader ends on the newest one.
        while (true)
        {
            // Four more reads mean that at least three whole turns began after this reading,
            // enough for the reader to take the newest snapshot and park the old one.
            const long before = reads.load();
            while (reads.load() < before + 4)
                std::this_thread::yield();
            handover.collect();
            if (handover.waitingToBeFreed() == 0)
                break;
        }
        // The loop above waits on the reader's progress, so the reader may be stopped only now.
        done = true;
        reader.join();
        EXPECT_FALSE (readerFailed.load());
        ASSERT_NE (handover.current(), nullptr);
        EXPECT_EQ (handover.current()->value, 19999);
        EXPECT_EQ (rig::alloc::allocations() + rig::alloc::frees() - countedBefore, 0)
            << "the reader allocated or freed";
        EXPECT_LE (alive.load(), 2) << "only what the reader holds and one not yet freed stay";
    }
    // Checked outside the inner block, after the handover's destructor has freed what was left.
    EXPECT_EQ (alive.load(), 0);
}

TEST (SnapshotHandover, ASnapshotNeverTakenIsFreedByTheNextPublishAndTheLastOneByTheWriter)
{
    {
        SnapshotHandover<Counted> handover;
        handover.publish (std::make_unique<Counted> (1));
        handover.publish (std::make_unique<Counted> (2));
        EXPECT_EQ (alive.load(), 1) << "the first was replaced before the reader took it";
        EXPECT_EQ (handover.acquire()->value, 2);
        // Snapshot 2 is still held by the reader, so it must outlive this publish.
        handover.publish (std::make_unique<Counted> (3));
        EXPECT_EQ (handover.acquire()->value, 3);
        EXPECT_EQ (handover.waitingToBeFreed(), 1) << "the reader parks what it let go";
        EXPECT_EQ (alive.load(), 2);
        EXPECT_EQ (handover.collect(), 1);
        EXPECT_EQ (alive.load(), 1);
    }
    EXPECT_EQ (alive.load(), 0);
}
