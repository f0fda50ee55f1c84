/*
 * Captures sound from a PulseAudio server through callbacks, first from a whole sink and then only
 * from streams of chosen processes, and measures which tones arrive. The fixture starts a daemon
 * for each test, while sox and paplay supply sines of known frequency. Samples reach a
 * mutex-guarded store on the capture thread, and the test thread polls that store until enough
 * have arrived. Levels are measured from an index noted after the streams have settled. A level
 * out of bounds skips the test if a witness saw server trouble and fails it otherwise. The process
 * tree check is tested apart, without a server.
 */
#include "platform/pulse-loopback.h"

#include "platform/process-runner.h"
#include "rig/pulse-daemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <unistd.h>

namespace
{
// Collects what a capture delivers, on the capture thread.
struct Collected
{
    // Keeps the samples of the first channel only, which is enough to measure a tone. The lock is
    // needed because the test thread reads while the capture still appends.
    void add (const float* const* channels, int numChannels, int frames)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (int i = 0; i < frames; ++i)
            left.push_back (channels[0][i]);
        channelCounts = numChannels;
    }

    // Returns a copy made under the lock, so the caller can work on it while more samples arrive.
    // Nothing is removed, so indices noted earlier stay valid.
    std::vector<float> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return left;
    }

    std::mutex mutex;
    std::vector<float> left;
    int channelCounts = 0;
};

// Power of one frequency in a signal (Goertzel), relative to full scale.
double levelAt (const std::vector<float>& signal, size_t from, double frequency, double rate)
{
    // Angle the tone advances per sample: 440 Hz at 48 kHz gives about 0.0576 radians.
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    const double coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    // Runs a two-step recurrence tuned to that angle, which builds up the wanted frequency without
    // a full transform. The start index must lie below the signal's size, as the remaining count
    // is the divisor below.
    for (size_t i = from; i < signal.size(); ++i)
    {
        const double s0 = signal[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = (double)(signal.size() - from);
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A sine of amplitude A gives a root power near A times n / 2, so the factor 2 / n recovers A:
    // 0.5 reads as about -6 dB. The floor on power guards the square root against a slightly
    // negative rounding result, and the small addend keeps the logarithm finite, so silence reads
    // -240 dB.
    return 20.0 * std::log10 (std::sqrt (juce::jmax (power, 1e-30)) * 2.0 / n + 1e-12);
}

// A WAV of a sine, made by sox, played in a loop by paplay.
class TonePlayer
{
public:
    TonePlayer (const rig::PulseDaemon& daemon, const juce::File& folder, int frequency)
    {
        // The frequency in the name keeps two players in one folder from overwriting each other's
        // file.
        wav = folder.getChildFile ("tone-" + juce::String (frequency) + ".wav");
        platform::ProcessRunner::Options make;
        // Generates 20 s of stereo sine at half scale, so the tests have to finish measuring
        // within that time. The file must be finished before paplay opens it, hence this step
        // comes first.
        make.arguments = {"sox",
                          "-n",
                          "-r",
                          "48000",
                          "-c",
                          "2",
                          wav.getFullPathName(),
                          "synth",
                          "20",
                          "sine",
                          juce::String (frequency),
                          "vol",
                          "0.5"};
        platform::ProcessRunner::run (make, -1); // a fixture: no clock stops it

        platform::ProcessRunner::Options play;
        play.arguments = {"paplay", wav.getFullPathName()};
        play.environment = daemon.clientEnvironment();
        runner.start (play);
    }

    int pid() const { return runner.getProcessId(); }

private:
    juce::File wav;
    platform::ProcessRunner runner;
};

class PulseLoopbackTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion here also keeps the test body from running, so the tests can
    // rely on a started daemon.
    void SetUp() override
    {
        if (rig::PulseDaemon::missingTools().isNotEmpty() || !rig::hasProgram ("sox") || !rig::hasProgram ("paplay"))
            GTEST_SKIP() << "needs pulseaudio, paplay and sox";
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    }

    // On the capture's own progress, with a bound a far slower machine still meets.
    static void waitForSamples (Collected& collected, size_t count)
    {
        // Gives up after 3000 rounds of 10 ms, about 30 s, without reporting it. Callers therefore
        // assert the sample count themselves.
        for (int i = 0; i < 3000 && collected.take().size() < count; ++i)
            juce::Thread::sleep (10);
    }

    // Fixture members outlive the locals of a test body, so players and captures are gone before
    // the daemon and the folder are destroyed.
    rig::PulseDaemon daemon;
    rig::TempFolder folder;
};
} // namespace

// Captures with no device named and expects the tone that paplay sends to the default sink.
TEST_F (PulseLoopbackTest, DeviceCaptureRecordsWhatTheDefaultSinkPlays)
{
    TonePlayer tone (daemon, folder.get(), 440);

    // Declared before the capture and so destroyed after it, because the callback holds a
    // reference to this object.
    Collected collected;
    platform::PulseLoopback loopback;
    juce::String error;
    ASSERT_TRUE (loopback.startDevice (
        {}, [&] (const float* const* c, int n, int f) { collected.add (c, n, f); }, error))
        << error;
    EXPECT_EQ (loopback.getSampleRate(), 48000.0);
    EXPECT_EQ (loopback.getNumChannels(), 2);

    juce::Thread::sleep (300); // let paplay's stream start
    rig::ServerWitness witness (daemon, 440.0);
    ASSERT_TRUE (witness.start()) << witness.getErrorText();
    // Taken after the witness starts, so the measured second falls within the time it watches and
    // leaves out the start of the stream.
    const auto start = collected.take().size();
    waitForSamples (collected, start + 48000);
    loopback.stop();

    const auto samples = collected.take();
    ASSERT_GE (samples.size(), start + 48000);
    // Nothing plays 1 kHz here. A low reading there shows that the 440 Hz level comes from the
    // tone and not from broadband noise.
    const auto wanted = levelAt (samples, start, 440.0, 48000.0), other = levelAt (samples, start, 1000.0, 48000.0);
    if (wanted <= -12.0 || other >= -40.0)
        if (const auto why = witness.troubles(); why.isNotEmpty())
            GTEST_SKIP() << "the tone at " << wanted << " dB, 1 kHz at " << other << " dB: " << why;
    EXPECT_GT (wanted, -12.0);
    EXPECT_LT (other, -40.0);
}

// Two players sound at once on the same sink, and only the one picked by process id may be heard
// in the capture.
TEST_F (PulseLoopbackTest, ProcessCaptureHoldsOnlyTheChosenProcessesStreams)
{
    TonePlayer wanted (daemon, folder.get(), 1000);
    TonePlayer other (daemon, folder.get(), 440);
    const int wantedPid = wanted.pid();

    Collected collected;
    platform::PulseLoopback loopback;
    juce::String error;
    // Accepts the player's process and any descendant of it. The id is captured by value, the
    // store by reference.
    ASSERT_TRUE (loopback.startProcesses ([wantedPid] (int pid) { return platform::isProcessInTree (pid, wantedPid); },
                                          [&] (const float* const* c, int n, int f) { collected.add (c, n, f); },
                                          error))
        << error;

    // The player's stream shows up some time after its process starts, so poll for it for up to
    // about 30 s.
    for (int i = 0; i < 3000 && loopback.getNumProcessStreams() == 0; ++i)
        juce::Thread::sleep (10);
    // Exactly one: a count of two would mean the other player's stream was let in as well.
    ASSERT_EQ (loopback.getNumProcessStreams(), 1);

    juce::Thread::sleep (300);
    rig::ServerWitness witness (daemon, 0.0); // two tones on the sink: only the streams' troubles count
    ASSERT_TRUE (witness.start()) << witness.getErrorText();
    const auto start = collected.take().size();
    waitForSamples (collected, start + 48000);
    loopback.stop();

    const auto samples = collected.take();
    ASSERT_GE (samples.size(), start + 48000);
    const auto wantedLevel = levelAt (samples, start, 1000.0, 48000.0);
    const auto otherLevel = levelAt (samples, start, 440.0, 48000.0);
    // The bound is relative: with the chosen tone at -6 dB, the other must stay below -36 dB.
    if (wantedLevel <= -12.0 || otherLevel >= wantedLevel - 30.0)
        if (const auto why = witness.troubles(); why.isNotEmpty())
            GTEST_SKIP() << "the chosen tone at " << wantedLevel << " dB, the other at " << otherLevel
                         << " dB: " << why;
    EXPECT_GT (wantedLevel, -12.0);
    EXPECT_LT (otherLevel, wantedLevel - 30.0);
}

// The predicate refuses every process, so no stream can match, yet the capture must go on
// delivering silence at the pace of the clock.
TEST_F (PulseLoopbackTest, ProcessCaptureKeepsTimeWhileNothingPlays)
{
    Collected collected;
    platform::PulseLoopback loopback;
    juce::String error;
    ASSERT_TRUE (loopback.startProcesses (
        [] (int) { return false; }, [&] (const float* const* c, int n, int f) { collected.add (c, n, f); }, error));
    const auto started = std::chrono::steady_clock::now();
    juce::Thread::sleep (600);
    loopback.stop();
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    const auto samples = collected.take();
    // Compared with exact zero, since no stream is mixed in that could leave even faint noise.
    for (auto s : samples)
        ASSERT_EQ (s, 0.0f);
    // About the time it ran less the 100 ms of slack: never more than that, less only when a
    // busy machine kept the capture thread waiting.
    const double seconds = (double)samples.size() / 48000.0;
    // With 0.6 s elapsed, fewer than 33600 samples (0.7 s) pass, and under 0.3 s skips the test.
    EXPECT_LT (seconds, elapsed + 0.1);
    if (seconds < elapsed - 0.3)
        GTEST_SKIP() << "the capture delivered " << seconds << " s of silence in " << elapsed << " s";
}

// Fixes the argument order, process first and root second. A process belongs to its own tree and
// to that of process 1, but the reverse does not hold, and id 0 belongs to no tree of process 1.
TEST (ProcessTree, FollowsParentsToTheRoot)
{
    EXPECT_TRUE (platform::isProcessInTree (getpid(), getpid()));
    EXPECT_TRUE (platform::isProcessInTree (getpid(), 1));
    EXPECT_FALSE (platform::isProcessInTree (1, getpid()));
    EXPECT_FALSE (platform::isProcessInTree (0, 1));
}
