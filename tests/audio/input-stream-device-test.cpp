// The input stream on a private sound server: it records the default source at the rate asked
// for, and its first frames come at once.
#include "audio/input-stream.h"
#include "rig/live/fed-input.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"
#include "rig/timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct InputStreamDevice : ::testing::Test
{
    void SetUp() override
    {
        if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
            GTEST_SKIP() << "missing " << missing;
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
        const auto wav = folder / "feed.wav";
        ASSERT_TRUE (rig::makeToneWithNoise (wav, 445.0, 0.3, 0.1, 30.0));
        ASSERT_TRUE (fed.start (wav)) << fed.getErrorText();
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder folder;
    rig::PulseDaemon daemon;
    rig::FedInput fed{daemon};
    InputTap recorder;
};
} // namespace

TEST_F (InputStreamDevice, FirstFramesComeAtOnceAtTheRateAskedFor)
{
    InputStream stream (recorder, makeSoundServerCapture ([] (const juce::String&) { return true; }));
    for (const double rate : {44100.0, 48000.0})
    {
        juce::String error;
        rig::UninterruptibleWaits diskWaits ({daemon.getProcessId()});
        rig::Span firstFrames;
        ASSERT_TRUE (stream.open ("default", rate, error)) << error;
        const auto openMs = firstFrames.elapsedMs();
        EXPECT_EQ (stream.getSampleRate(), rate);
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return stream.getFramesDelivered() > 0; }, 5000));
        firstFrames.stop();
        diskWaits.stop();
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        stream.close();
        auto verdict = firstFrames.judge (100.0, 25.0);
        // The witness records the same source from the same daemon: a daemon that fed nobody
        // held the program's frames back as long.
        verdict.allowFor (fed.longestSilenceMs (firstFrames.startedAtMs(), firstFrames.endedAtMs()),
                          "the daemon handed the witness nothing");
        // Opening reads the client library's configuration and makes sure of its cookie, and a
        // busy disk can hold either (or a page of code brought back in) past the whole limit.
        verdict.allowFor (diskWaits.longestThreadMs(), "a thread of the program or the daemon waited on the disk (" +
                                                           diskWaits.longestThreadWaitedIn() + ")");
        verdict.figures += "; the open itself took " + std::to_string (openMs) + " ms";
        RIG_EXPECT_ON_TIME (verdict, "the first frames at " + juce::String (rate).toStdString() + " Hz");
    }
}
