/*
 * Checks PoolFileWrites, which hands file writes to a juce::ThreadPool and brings their results
 * back through the message loop. The first test follows writes from the request to the result,
 * noting the thread each callback ran on, and destroys an owner early. The second covers finish,
 * with one write still running and another dropped from the pool. Events hold the pool's thread in
 * place, so each situation is set up on purpose rather than by timing luck.
 */
#include "app/pool-file-writes.h"

#include "rig/message-loop.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct TempFolder
{
    // createTempFile only picks an unused name, so the folder has to be made here.
    TempFolder() : folder (juce::File::createTempFile ("pool-writes")) { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder;
};
} // namespace

// Writes run on the pool in the order asked for, each result back on the message thread; an
// owner that goes first hears nothing of its writes, which still run.
TEST (PoolFileWrites, WritesRunInOrderOnThePoolAndTellTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI init;
    TempFolder temp;
    juce::ThreadPool pool (1);
    const auto messageThread = std::this_thread::get_id();
    // Nothing here creates "sub", so the write itself must make the missing parent folder.
    const auto file = temp.folder.getChildFile ("sub").getChildFile ("state.txt");
    std::vector<juce::String> results;
    // Both counters record calls on the wrong thread, so both must stay 0: offThread for results,
    // onMessageThread for the making of the text.
    int offThread = 0, onMessageThread = 0;
    {
        PoolFileWrites writes;
        writes.setPool (&pool);
        for (const auto* text : {"one", "two", "three"})
            writes.writeText (
                file,
                [&, text]
                {
                    onMessageThread += std::this_thread::get_id() == messageThread ? 1 : 0;
                    return juce::String (text);
                },
                0600, false,
                [&, text] (bool ok, const juce::String&)
                {
                    offThread += std::this_thread::get_id() != messageThread ? 1 : 0;
                    results.push_back (juce::String (text) + (ok ? "" : "!"));
                });
        EXPECT_FALSE (writes.isIdle());
        // The results arrive as messages, so the loop has to run here, and a plain wait would
        // block their delivery.
        ASSERT_TRUE (rig::runMessagesUntil ([&writes] { return writes.isIdle(); }));
        EXPECT_EQ (results, (std::vector<juce::String>{"one", "two", "three"}));
        EXPECT_EQ (file.loadFileAsString(), "three");
        EXPECT_EQ (onMessageThread, 0) << "the text was made on the message thread";
        EXPECT_EQ (offThread, 0);

        // Gone before its write is back: the write still lands, its result finds no one.
        auto early = std::make_unique<PoolFileWrites>();
        early->setPool (&pool);
        early->writeText (
            file, [] { return juce::String ("four"); }, 0600, false,
            [&results] (bool, const juce::String&) { results.push_back ("late"); });
        early.reset();
    }
    ASSERT_TRUE (rig::runMessagesUntil ([&pool] { return pool.getNumJobs() == 0; }));
    // The condition is never met, so this runs messages for the full 100 ms and gives a stray
    // "late" result time to show up in the count below.
    rig::runMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (file.loadFileAsString(), "four");
    EXPECT_EQ (results.size(), 3u);
}

// Closing waits for a write that runs, says when its pool dropped one, and writes at once after.
TEST (PoolFileWrites, FinishWaitsForWhatRunsAndSaysWhatThePoolDropped)
{
    juce::ScopedJuceInitialiser_GUI init;
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("a.txt");
    {
        juce::ThreadPool pool (1);
        juce::WaitableEvent started, release;
        PoolFileWrites writes;
        writes.setPool (&pool);
        writes.write (
            [&] (juce::String&)
            {
                started.signal();
                release.wait (5000);
                return file.replaceWithText ("slow");
            });
        // Waiting until the job has begun makes finish meet a running write and not a queued one.
        ASSERT_TRUE (started.wait (5000));
        // finish blocks this thread, so another one has to release the write while it waits.
        std::thread later (
            [&release]
            {
                juce::Thread::sleep (50);
                release.signal();
            });
        EXPECT_FALSE (writes.finish()) << "the one write ran to its end";
        later.join();
        EXPECT_EQ (file.loadFileAsString(), "slow");
        writes.writeText (
            file, [] { return juce::String ("now"); }, 0600, false);
        EXPECT_EQ (file.loadFileAsString(), "now") << "after finish a write runs at once";
    }
    {
        juce::ThreadPool pool (1);
        juce::WaitableEvent release;
        // This job occupies the only thread, so the write asked for next stays queued.
        pool.addJob ([&release] { release.wait (5000); });
        PoolFileWrites writes;
        writes.setPool (&pool);
        writes.writeText (
            file, [] { return juce::String ("queued"); }, 0600, false);
        // A timeout of 0 drops the queued write and returns without waiting for the running job,
        // which the call with 5000 ms then waits for.
        pool.removeAllJobs (false, 0); // a closing pool drops what has not started
        release.signal();
        pool.removeAllJobs (false, 5000);
        EXPECT_TRUE (writes.finish()) << "the dropped write is told";
        // The text is still the one from the block above, which shows that the dropped write never
        // touched the file.
        EXPECT_EQ (file.loadFileAsString(), "now");
    }
}
