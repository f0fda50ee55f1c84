#include "audio/transport.h"

#include <gtest/gtest.h>

#include <thread>

TEST (Transport, StartPauseResumeStopAndPosition)
{
    PreviewTransport transport;
    transport.advance (48000, 48000.0, 1.0);
    EXPECT_EQ (transport.getPosition(), 0.0) << "a stopped transport does not move";

    transport.start (0.5);
    transport.advance (24000, 48000.0, 2.0);
    EXPECT_NEAR (transport.getPosition(), 1.0, 1e-9);
    auto reading = transport.getClock().read();
    ASSERT_TRUE (reading.ok);
    EXPECT_NEAR (reading.position, 1.0, 1e-9);
    EXPECT_EQ (reading.stampMs, 2.0);

    transport.pause();
    transport.advance (24000, 48000.0, 3.0);
    EXPECT_NEAR (transport.getPosition(), 1.0, 1e-9);
    EXPECT_TRUE (transport.resume());
    EXPECT_FALSE (transport.resume());
    transport.advance (4800, 48000.0, 4.0);
    EXPECT_NEAR (transport.getPosition(), 1.1, 1e-9);

    transport.stop();
    EXPECT_EQ (transport.getState(), PreviewTransport::State::stopped);
    EXPECT_EQ (transport.getPosition(), 0.0);
}

TEST (Transport, ClockReadsAreNeverTorn)
{
    TransportClock clock;
    std::atomic<bool> done{false};
    std::thread writer (
        [&]
        {
            for (int i = 1; i < 200000; ++i)
                clock.publish ((double)i, (double)i * 2.0);
            done = true;
        });
    int accepted = 0;
    // Once the writer is done every read is whole, so at least one is accepted even
    // when the writer ran to its end before the first read.
    while (!done || accepted == 0)
    {
        const auto reading = clock.read();
        if (reading.ok)
        {
            ++accepted;
            EXPECT_EQ (reading.stampMs, reading.position * 2.0);
        }
    }
    writer.join();
    EXPECT_GT (accepted, 0);
}

TEST (Transport, CountInWaitsCancelsAndRuns)
{
    CountIn countIn;
    int ran = 0;
    auto toggled = countIn.toggle (
        1, [&] { ++ran; }, true);
    EXPECT_EQ (toggled.status, "Count-in: one bar, then recording starts.");
    EXPECT_EQ (countIn.request.exchange (0), 1);
    EXPECT_EQ (countIn.poll (false, 3), "Count-in: 3...");
    EXPECT_EQ (countIn.poll (false, 3), "");
    EXPECT_EQ (countIn.poll (true, 0), "");
    EXPECT_EQ (ran, 1);

    countIn.toggle (
        1, [&] { ++ran; }, true);
    EXPECT_EQ (countIn
                   .toggle (
                       1, [&] { ++ran; }, true)
                   .status,
               "Count-in stopped.");
    EXPECT_FALSE (countIn.isWaiting());
    countIn.toggle (
        1, [&] { ++ran; }, true);
    EXPECT_EQ (countIn
                   .toggle (
                       2, [&] { ++ran; }, true)
                   .status,
               "Count-in: one bar, then recording starts.");
    EXPECT_TRUE (countIn.isWaiting());

    CountIn off;
    EXPECT_TRUE (off.toggle (
                        1, [&] { ++ran; }, false)
                     .runNow);
    EXPECT_EQ (ran, 2);
    EXPECT_EQ (metronomeLevelText (0.125), "Metronome level 12%.");
    EXPECT_EQ (metronomeLevelText (0.135), "Metronome level 14%.");
}

// The roll's and the drum rack's recordings start on the beat grid, which waits for the end of the
// count-in: they run in its last beat. The looper's starts where it is asked, so it runs at the end.
TEST (Transport, GridRecordingsRunInTheCountInsLastBeatAndTheLooperAtItsEnd)
{
    struct Case
    {
        int kind;
        bool ranInLastBeat;
    };
    for (const auto& c : {Case{1, true}, Case{2, true}, Case{3, false}})
    {
        SCOPED_TRACE (c.kind);
        CountIn countIn;
        int ran = 0;
        countIn.toggle (
            c.kind, [&] { ++ran; }, true);
        EXPECT_EQ (countIn.poll (false, -1), ""); // before the count-in's first click
        EXPECT_EQ (countIn.poll (false, 2), "Count-in: 2...");
        EXPECT_EQ (ran, 0);
        countIn.poll (false, 1);
        EXPECT_EQ (ran, c.ranInLastBeat ? 1 : 0);
        countIn.poll (true, 0);
        EXPECT_EQ (ran, 1);
        EXPECT_FALSE (countIn.isWaiting());
    }
}
