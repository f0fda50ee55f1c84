/*
 * Floods a MessageWake from a second thread while the test's own thread runs the message loop,
 * then checks the callback's count, its thread and the last value it saw.
 */
#include "platform/message-wake.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Many wakes from another thread run the function on the message thread, never more often than
// woken, and the last wake is never lost.
TEST (MessageWake, WakesFromAnotherThreadRunOnTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::atomic<int> posted{0};
    int seen = 0, calls = 0;
    bool onMessageThread = true;
    platform::MessageWake wake (
        [&]
        {
            ++calls;
            seen = posted.load();
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
    ASSERT_TRUE (wake.isReady());

    constexpr int total = 5000;
    std::thread other (
        [&]
        {
            for (int i = 0; i < total; ++i)
            {
                // Stored before the wake, so the callback that answers the last wake reads 5000.
                posted.store (i + 1);
                wake.wake();
            }
        });
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while ((seen < total || other.joinable()) && juce::Time::getMillisecondCounter() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        // Joins only after the last store, so the message loop is hardly held up.
        if (posted.load() == total && other.joinable())
            other.join();
    }
    // Needed after a timeout too: destroying a joinable std::thread ends the program.
    if (other.joinable())
        other.join();
    EXPECT_EQ (seen, total);
    EXPECT_GE (calls, 1);
    EXPECT_LE (calls, total);
    EXPECT_TRUE (onMessageThread);
}
