// The sound server's own device type against a private PulseAudio, judged by what the server
// itself says of the program's stream (pactl) and by what reaches its null sink (parec).
#include "platform/sound-server-device.h"

#include "platform/pulse-connection.h"
#include "platform/pulse-input.h"
#include "platform/sound-rest.h"

#include "rig/pulse-daemon.h"
#include "rig/timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace
{
// A 1 kHz tone at `level` (0.3); one callback may sleep to starve the server; while `held` each
// block says something runs in it.
struct Tone : juce::AudioIODeviceCallback
{
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { rate = device->getCurrentSampleRate(); }
    void audioDeviceStopped() override {}
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int frames,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        if (const auto ms = stallMs.exchange (0); ms > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (ms));
        if (held.load())
            platform::soundRest::holdAwake();
        const auto gain = level.load();
        for (int i = 0; i < frames; ++i, ++phase)
        {
            const auto v = gain * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * phase / rate);
            for (int c = 0; c < numOutputs; ++c)
                outputs[c][i] = v;
        }
        callbacks.fetch_add (1);
    }

    double rate = 48000.0;
    int64_t phase = 0;
    std::atomic<int> callbacks{0}, stallMs{0};
    std::atomic<float> level{0.3f};
    std::atomic<bool> held{false};
};

// The amplitude of 1 kHz in frames [from, from + n) of the first channel.
double amplitudeOf1kHz (const juce::AudioBuffer<float>& audio, int from, int n)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * 1000.0 / rig::PulseDaemon::sampleRate;
    double s1 = 0.0, s2 = 0.0;
    for (int i = from; i < from + n; ++i)
    {
        const double s0 = audio.getSample (0, i) + 2.0 * std::cos (w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos (w) * s1 * s2;
    return std::sqrt (std::max (power, 1e-30)) * 2.0 / std::max (1, n);
}

// The level of 1 kHz in the first channel from frame `start` on, against full scale (dB): its
// power averaged over windows of 10 ms (ten whole periods each). A gap in the sound (a stall, or
// a server the machine held back) shifts the tone after it by the gap's length, and one sum over
// the whole recording would add the parts before and after it out of phase, as far as cancelling,
// by where the gap ended; window by window they cannot. Each window's level goes to `windows`.
double levelOf1kHz (const juce::AudioBuffer<float>& audio, int start = 0, juce::String* windows = nullptr)
{
    const int n = (int)(rig::PulseDaemon::sampleRate / 100.0);
    double power = 0.0;
    int count = 0;
    for (int from = std::max (0, start); from + n <= audio.getNumSamples(); from += n, ++count)
    {
        const double a = amplitudeOf1kHz (audio, from, n);
        power += a * a;
        if (windows != nullptr)
            *windows << (count == 0 ? "" : " ") << juce::roundToInt (20.0 * std::log10 (a + 1e-12));
    }
    return 10.0 * std::log10 (power / std::max (1, count) + 1e-24);
}

// Runs of digital silence longer than 5 ms between the first and the last sound; the longest
// run's length in ms to `longestMs`.
int silentRuns (const juce::AudioBuffer<float>& audio, double* longestMs = nullptr)
{
    int runs = 0, first = 0, last = audio.getNumSamples() - 1;
    const auto silent = [&] (int i) { return std::abs (audio.getSample (0, i)) < 1.0e-7f; };
    while (first <= last && silent (first))
        ++first;
    while (last > first && silent (last))
        --last;
    for (int i = first, run = 0; i <= last; ++i)
    {
        run = silent (i) ? run + 1 : 0;
        if (run == (int)(0.005 * rig::PulseDaemon::sampleRate))
            ++runs;
        if (longestMs != nullptr)
            *longestMs = std::max (*longestMs, run * 1000.0 / rig::PulseDaemon::sampleRate);
    }
    return runs;
}

bool waitUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

platform::SoundServerPlayback playbackOf (juce::AudioIODevice& device)
{
    platform::SoundServerPlayback playback;
    platform::readSoundServerPlayback (&device, playback);
    return playback;
}

class SoundServerDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
            GTEST_SKIP() << "missing " << missing;
        // The server's default rate is not its sink's, as on a desktop whose card runs at 48 kHz.
        daemon.defaultSampleRate = 44100;
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
        type = platform::makeSoundServerDeviceType();
        type->scanForDevices();
        const auto outputs = type->getDeviceNames (false);
        ASSERT_FALSE (outputs.isEmpty());
        device.reset (type->createDevice (outputs[type->getDefaultDeviceIndex (false)], {}));
        ASSERT_NE (device, nullptr);
    }

    void TearDown() override
    {
        device.reset();
        type.reset();
        daemon.stop();
    }

    // Opens with the given rate and block (0: the device's own), starts the tone and waits until
    // the server has told the stream's latency.
    void play (double rate, int block)
    {
        ASSERT_EQ (device->open ({}, 3, rate, block), "");
        device->start (&tone);
        ASSERT_TRUE (waitUntil ([&] { return playbackOf (*device).latencyMs >= 0.0; }, 5000));
    }

    rig::PulseDaemon daemon;
    std::unique_ptr<juce::AudioIODeviceType> type;
    std::unique_ptr<juce::AudioIODevice> device;
    Tone tone;
};
} // namespace

// With nothing asked, the stream plays at its sink's rate (not the server's default) in 256-frame
// blocks, named for the program, holding at most two blocks and the sink's own part as the server
// counts it; a rate asked for is the stream's own. The tone reaches the sink.
TEST_F (SoundServerDevice, PlaysAtItsSinksRateInAStreamNamedForTheProgramHoldingTwoBlocks)
{
    for (const double asked : {0.0, 44100.0})
    {
        SCOPED_TRACE (asked == 0.0 ? juce::String ("the sink's rate") : juce::String (asked) + " Hz asked");
        play (asked, 0);
        const auto expected = asked > 0.0 ? asked : (double)rig::PulseDaemon::sampleRate;
        EXPECT_EQ (device->getCurrentSampleRate(), expected);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
        rig::MonitorRecorder monitor (daemon);
        ASSERT_TRUE (monitor.start()) << monitor.getErrorText();
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        const auto streams = rig::ownPlaybackStreams (daemon);
        const auto heard = monitor.stop();
        ASSERT_EQ (streams.size(), 1u);
        const auto& stream = streams.front();
        EXPECT_EQ (stream.mediaName, "Tundrel");
        EXPECT_EQ (stream.applicationName, "Tundrel");
        EXPECT_EQ (stream.iconName, "tundrel");
        EXPECT_EQ (stream.role, "music");
        EXPECT_EQ (stream.spec, "float32le 2ch " + juce::String (juce::roundToInt (expected)) + "Hz");
        EXPECT_GE (stream.bufferMs, 0.0);
        // Two blocks, and the few frames the server adds for its sink's own latency.
        const auto twoBlocksMs = 2 * 256 * 1000.0 / expected;
        EXPECT_LE (stream.bufferMs, twoBlocksMs + 1.0) << stream.sinkMs << " ms in the sink";
        const auto own = playbackOf (*device);
        EXPECT_TRUE (own.streaming);
        EXPECT_LE (own.targetMs, twoBlocksMs + 1.0);
        juce::String windows;
        EXPECT_GT (levelOf1kHz (heard, 0, &windows), -16.0) << "the tone at the sink; dB in each 10 ms: " << windows;
        device->close();
    }
}

// JUCE changes a block size by stopping the device and opening it again at the same rate: the
// stream stays (the mixer's entry and its volume with it) and its buffer follows the block.
TEST_F (SoundServerDevice, ABufferSizeAppliesLiveOnTheSameStream)
{
    // A size asked for while the stream still connects (a saved size applied right after the
    // start's open) is the stream's once it is ready.
    ASSERT_EQ (device->open ({}, 3, 0.0, 256), "");
    ASSERT_EQ (device->open ({}, 3, 0.0, 2048), "");
    device->start (&tone);
    EXPECT_TRUE (waitUntil ([&] { return playbackOf (*device).targetMs > 40.0; }, 3000))
        << playbackOf (*device).targetMs;
    device->close();

    play (0.0, 256);
    const auto streams = rig::ownPlaybackStreams (daemon);
    ASSERT_EQ (streams.size(), 1u);
    for (const int block : {2048, 128})
    {
        SCOPED_TRACE (juce::String (block) + " frames");
        device->stop();
        ASSERT_EQ (device->open ({}, 3, 0.0, block), "");
        // The figure measured with the old block is not told as the new one's.
        EXPECT_LT (playbackOf (*device).latencyMs, 0.0);
        device->start (&tone);
        // What the server grants the stream's buffer: two blocks, and the few frames it adds
        // for its sink's own latency.
        const auto twoBlocksMs = 2 * block * 1000.0 / rig::PulseDaemon::sampleRate;
        const auto granted = [&] { return playbackOf (*device).targetMs; };
        ASSERT_TRUE (waitUntil ([&] { return granted() > twoBlocksMs - 0.1 && granted() <= twoBlocksMs + 1.0; }, 3000))
            << granted();
        // The server's buffer of the stream follows, as pactl shows it: more than 25 ms for two
        // long blocks, within two blocks for short ones.
        std::vector<rig::OwnPlaybackStream> now;
        EXPECT_TRUE (waitUntil (
            [&]
            {
                now = rig::ownPlaybackStreams (daemon);
                return now.size() == 1 &&
                       (block == 2048 ? now.front().bufferMs > 25.0 : now.front().bufferMs <= twoBlocksMs + 1.0);
            },
            2000))
            << (now.size() == 1 ? juce::String (now.front().bufferMs) + " ms" : juce::String ("no stream"));
        ASSERT_EQ (now.size(), 1u);
        EXPECT_EQ (now.front().index, streams.front().index) << "the same stream";
        // Told again once measured with the new block: after the long blocks, the short ones
        // read far below what two long blocks hold.
        EXPECT_TRUE (waitUntil ([&] { return playbackOf (*device).latencyMs >= 0.0; }, 3000));
        if (block == 128)
            EXPECT_LT (playbackOf (*device).latencyMs, 2 * 2048 * 1000.0 / rig::PulseDaemon::sampleRate / 2.0);
    }
}

// What the device says the stream holds (the figure the status line and the Audio settings window
// show) is what pactl's readings of the stream gather around, in all and in its parts, at every
// block size: its buffer sawtooths between a request and the write that answers it.
TEST_F (SoundServerDevice, TheLatencyItShowsIsWhatTheServerReportsAtEveryBlockSize)
{
    juce::String skipped;
    int judged = 0;
    for (const int block : {128, 256, 1024, 2048})
    {
        SCOPED_TRACE (juce::String (block) + " frames");
        // The device's figure is a mean of the server's readings over its own half second: a
        // machine that woke threads late meanwhile moved the stream's fill between that window
        // and pactl's readings.
        const rig::SleeperLateness sleeper (5);
        play (0.0, block);
        std::this_thread::sleep_for (std::chrono::milliseconds (600));
        const auto underrunsBefore = playbackOf (*device).underruns;
        std::vector<double> totals, buffers;
        for (int reading = 0; reading < 15; ++reading)
        {
            for (const auto& stream : rig::ownPlaybackStreams (daemon))
            {
                totals.push_back (stream.bufferMs + stream.sinkMs);
                buffers.push_back (stream.bufferMs);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (37));
        }
        const auto shown = playbackOf (*device);
        ASSERT_GE (totals.size(), 10u);
        std::sort (totals.begin(), totals.end());
        std::sort (buffers.begin(), buffers.end());
        const auto median = totals[totals.size() / 2];
        juce::String readings;
        for (const auto t : totals)
            readings << juce::String (t, 1) << " ";
        // A stream the machine let run dry reads less until it is full again: judged without one.
        if (shown.underruns != underrunsBefore || sleeper.worstMs() > 2.0)
        {
            skipped << block << " frames (" << (shown.underruns - underrunsBefore)
                    << " underruns, a sleeping thread late by up to " << juce::String (sleeper.worstMs(), 1)
                    << " ms; shown " << juce::String (shown.latencyMs, 1) << " ms, pactl read " << readings << ") ";
            device->close();
            continue;
        }
        const auto blockMs = block * 1000.0 / rig::PulseDaemon::sampleRate;
        // pactl's readings sweep the sawtooth of one block; the device's half-second mean, taken
        // over its own readings, lies among them, within half a block of their middle.
        EXPECT_GE (shown.latencyMs, totals.front() - 0.5) << "pactl read " << readings;
        EXPECT_LE (shown.latencyMs, totals.back() + 0.5) << "pactl read " << readings;
        EXPECT_NEAR (shown.latencyMs, median, std::max (2.0, blockMs / 2.0)) << "pactl read " << readings;
        EXPECT_NEAR (shown.latencyMs, shown.bufferMs + shown.sinkMs, 0.01) << "one figure, its parts adding up";
        EXPECT_GE (shown.bufferMs, buffers.front() - 0.5);
        EXPECT_LE (shown.bufferMs, buffers.back() + 0.5);
        EXPECT_LE (median, 2.0 * blockMs + 1.0) << "at most the two blocks the stream holds";
        device->close();
        ++judged;
    }
    if (judged == 0)
        GTEST_SKIP() << "the stream ran dry or the machine was late at every size: " << skipped;
    if (skipped.isNotEmpty())
        std::cout << "not judged, the stream ran dry or the machine was late meanwhile: " << skipped << "\n";
}

namespace
{
// When a tone switched on at `sinceMs` (juce::Time's hi-res clock) is heard at the sink, by a
// record stream of its monitor that dates each block by the server's timing: the ms from the
// switch to the first frame of it, or -1 when none came within the wait.
double heardAfter (const rig::PulseDaemon& daemon, Tone& tone)
{
    std::atomic<double> since{-1.0}, heardMs{-1.0};
    platform::PulseInput monitor;
    juce::String error;
    const bool started = monitor.start (
        daemon.getMonitorSourceName(), rig::PulseDaemon::sampleRate,
        [&] (const float* const* channels, int, int frames, double firstFrameMs)
        {
            const auto from = since.load();
            if (from < 0.0 || heardMs.load() >= 0.0)
                return;
            for (int i = 0; i < frames; ++i)
                if (std::abs (channels[0][i]) > 0.01f)
                {
                    heardMs.store (firstFrameMs + i * 1000.0 / rig::PulseDaemon::sampleRate - from);
                    return;
                }
        },
        error);
    if (!started)
        return -1.0;
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    since.store (juce::Time::getMillisecondCounterHiRes());
    tone.level = 0.3f;
    waitUntil ([&] { return heardMs.load() >= 0.0; }, 1000);
    monitor.stop();
    return heardMs.load();
}
} // namespace

// A sound that starts while the stream plays is rendered when the server next asks for a block,
// so it is heard after what the stream holds then and no later: half a block's wait for the
// request on average, the block before it and the sink's part, within two blocks and the sink's
// part at 128 and 256 frames.
TEST_F (SoundServerDevice, ASoundStartedWhileItPlaysIsHeardWithinWhatTheStreamHolds)
{
    for (const int block : {128, 256})
    {
        SCOPED_TRACE (juce::String (block) + " frames");
        tone.level = 0.0f;
        tone.held = true; // the output plays on through the silence, as it does under a clip
        play (0.0, block);
        // Each start is judged only when a thread sleeping beside it woke on time throughout.
        std::vector<double> judged;
        juce::String found;
        for (int start = 0; start < 9; ++start)
        {
            rig::SleeperLateness machine (2);
            const auto delay = heardAfter (daemon, tone);
            machine.measuring = false;
            ASSERT_GE (delay, 0.0) << "every start is heard";
            found << juce::String (delay, 1) << (machine.worstMs() <= 2.0 ? " " : " (machine late) ");
            if (machine.worstMs() <= 2.0)
                judged.push_back (delay);
            tone.level = 0.0f;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        if (judged.size() < 5)
            GTEST_SKIP() << "the machine was too busy to judge: heard after " << found;
        std::sort (judged.begin(), judged.end());
        const auto blockMs = block * 1000.0 / rig::PulseDaemon::sampleRate;
        const auto bound = 2.0 * blockMs + std::max (0.0, playbackOf (*device).sinkMs) + 2.0;
        EXPECT_LE (judged[judged.size() / 2], bound) << "heard after " << found << "ms";
        device->close();
    }
}

// A render that stalls past what the server holds is an underrun the device counts, with the
// length of the gap the sink heard; the stream goes on (no new stream), and the sound comes back
// after one short gap.
TEST_F (SoundServerDevice, AnUnderrunIsCountedAndTheStreamGoesOn)
{
    play (0.0, 0);
    const auto before = rig::ownPlaybackStreams (daemon);
    ASSERT_EQ (before.size(), 1u);
    rig::MonitorRecorder monitor (daemon);
    ASSERT_TRUE (monitor.start()) << monitor.getErrorText();
    rig::SleeperLateness machine (5);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const auto underrunsBefore = playbackOf (*device).underruns;
    tone.stallMs = 80;
    std::this_thread::sleep_for (std::chrono::milliseconds (700));
    const auto heard = monitor.stop();
    EXPECT_GE (playbackOf (*device).underruns, underrunsBefore + 1);
    const auto after = rig::ownPlaybackStreams (daemon);
    ASSERT_EQ (after.size(), 1u);
    EXPECT_EQ (after.front().index, before.front().index) << "never a new stream";
    double silenceMs = 0.0;
    EXPECT_GE (silentRuns (heard, &silenceMs), 1) << "the stall is heard";
    machine.measuring = false;
    // The longest gap the device tells (from the server's underflow to its start again) is the
    // longest the sink heard, unless the machine held the server back meanwhile. (The last one
    // told may be a later blip of a loaded machine's own.)
    const auto toldMs = playbackOf (*device).longestGapMs;
    if (std::abs (toldMs - silenceMs) > 10.0 && machine.worstMs() > 5.0)
        GTEST_SKIP() << "the machine was too busy to judge the gap: told " << toldMs << " ms, heard " << silenceMs
                     << " ms, a sleeping thread up to " << machine.worstMs() << " ms late";
    EXPECT_NEAR (toldMs, silenceMs, 10.0)
        << "the gap told against the silence the sink heard; the last told " << playbackOf (*device).lastGapMs
        << " ms, of " << playbackOf (*device).underruns - underrunsBefore << " underruns";
    // Averaged over the recording, gaps and all: well above silence.
    juce::String windows;
    const auto level = levelOf1kHz (heard, 0, &windows);
    EXPECT_GT (level, -25.0) << "and the tone goes on around it; dB in each 10 ms: " << windows;
    // The last 200 ms, half a second after the stall, carry the steady tone (0.3 is -10.5 dB)
    // unless the machine held the server back then too.
    const auto tail = levelOf1kHz (heard, heard.getNumSamples() - (int)(0.2 * rig::PulseDaemon::sampleRate));
    if (tail <= -13.0 && machine.worstMs() > 20.0)
        GTEST_SKIP() << "the machine was too busy to judge the tone after the stall: a sleeping thread woke up to "
                     << machine.worstMs() << " ms late; dB in each 10 ms: " << windows;
    EXPECT_GT (tail, -13.0) << "the tone comes back after the gap; dB in each 10 ms: " << windows;
}

// The server goes away: the device keeps calling back on the clock, says it lost the server, and
// plays again through a new stream once the server is back.
TEST_F (SoundServerDevice, KeepsTimeWhileTheServerIsAwayAndPlaysAgainWhenItReturns)
{
    play (0.0, 0);
    daemon.stop();
    ASSERT_TRUE (waitUntil ([&] { return !playbackOf (*device).streaming; }, 3000));
    EXPECT_EQ (playbackOf (*device).serverLosses, 1);
    const auto callbacks = tone.callbacks.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    // 94 blocks of 256 frames in 500 ms at 48 kHz; a loaded machine may hold a few back.
    EXPECT_GT (tone.callbacks.load() - callbacks, 60) << "the device keeps time without the server";

    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    ASSERT_TRUE (waitUntil ([&] { return playbackOf (*device).streaming; }, 5000)) << "plays again";
    ASSERT_TRUE (waitUntil ([&] { return rig::ownPlaybackStreams (daemon).size() == 1; }, 3000));
    rig::MonitorRecorder monitor (daemon);
    ASSERT_TRUE (monitor.start()) << monitor.getErrorText();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_GT (levelOf1kHz (monitor.stop()), -16.0) << "the tone at the sink again";
}

// Silence with nothing held: after 2 s the device rests, renders nothing and the stream runs dry
// without an underrun counted; a block that holds it keeps it awake through silence. A wake plays
// again at once on the same stream, the tone whole from its first sound.
TEST_F (SoundServerDevice, RestsAfterSilenceWithNothingRunningAndPlaysAgainAtAWake)
{
    tone.level = 0.0f;
    tone.held = true;
    play (0.0, 0);
    const auto stream = rig::ownPlaybackStreams (daemon);
    ASSERT_EQ (stream.size(), 1u);
    std::this_thread::sleep_for (std::chrono::milliseconds (3000));
    EXPECT_FALSE (playbackOf (*device).resting) << "a running source holds the output through its silence";

    tone.held = false;
    ASSERT_TRUE (waitUntil ([&] { return playbackOf (*device).resting; }, 4000));
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto callbacks = tone.callbacks.load();
    const auto underruns = playbackOf (*device).underruns;
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    EXPECT_LE (tone.callbacks.load() - callbacks, 1) << "nothing renders at rest";
    EXPECT_EQ (playbackOf (*device).underruns, underruns) << "the dry stream of a rest is no gap";
    EXPECT_EQ (playbackOf (*device).rests, 1);

    rig::MonitorRecorder monitor (daemon);
    ASSERT_TRUE (monitor.start()) << monitor.getErrorText();
    tone.level = 0.3f;
    platform::soundRest::wake();
    std::this_thread::sleep_for (std::chrono::milliseconds (800));
    const auto heard = monitor.stop();
    const auto after = playbackOf (*device);
    EXPECT_FALSE (after.resting);
    EXPECT_GT (levelOf1kHz (heard), -30.0) << "the tone at the sink, well above silence";
    // A machine that starves the server shows gaps whatever the rest did: judged only without one.
    if (after.underruns == underruns)
    {
        EXPECT_EQ (silentRuns (heard), 0) << "no gap after the first sound";
    }
    const auto now = rig::ownPlaybackStreams (daemon);
    ASSERT_EQ (now.size(), 1u);
    EXPECT_EQ (now.front().index, stream.front().index) << "the same stream";
}

// The inputs are the server's sources, a real one before the monitors of its sinks, each named
// by its description; the type knows which source each label is.
TEST_F (SoundServerDevice, ListsTheServersSourcesRealOnesBeforeMonitors)
{
    ASSERT_EQ (daemon
                   .pactl ({"load-module", "module-null-sink", "sink_name=tundrel_mic_feed", "rate=48000",
                            "sink_properties=device.description=Feed"})
                   .exitCode,
               0);
    ASSERT_EQ (daemon
                   .pactl ({"load-module", "module-remap-source", "master=tundrel_mic_feed.monitor",
                            "source_name=tundrel_mic", "source_properties=device.description=Virtual_mic"})
                   .exitCode,
               0);
    ASSERT_TRUE (waitUntil (
        [&]
        {
            type->scanForDevices();
            return type->getDeviceNames (true).contains ("Virtual_mic");
        },
        3000));
    const auto inputs = type->getDeviceNames (true);
    EXPECT_EQ (inputs[0], "Virtual_mic") << inputs.joinIntoString (", ");
    EXPECT_TRUE (inputs.contains ("Monitor of Feed")) << inputs.joinIntoString (", ");
    EXPECT_EQ (platform::soundServerSourceFor ("Virtual_mic"), "tundrel_mic");
    EXPECT_EQ (platform::soundServerSourceFor ("Monitor of Feed"), "tundrel_mic_feed.monitor");
    EXPECT_EQ (platform::soundServerSourceFor ("No such input"), "");
}

namespace
{
// An object of static storage that the render path reads, as the metronome's click ring is: made
// before the device starts, and on its destruction at the process's end it stays gone a while.
struct StaticOfTheRender
{
    std::atomic<bool> alive{true};
    ~StaticOfTheRender()
    {
        alive = false;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
};

StaticOfTheRender& staticOfTheRender()
{
    static StaticOfTheRender object;
    return object;
}

// Renders from that object; a render after it went ends the process with code 3.
struct ReadsTheStatic : juce::AudioIODeviceCallback
{
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int frames,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        if (!staticOfTheRender().alive.load())
            std::_Exit (3);
        for (int c = 0; c < numOutputs; ++c)
            std::fill (outputs[c], outputs[c] + frames, 0.1f);
        callbacks.fetch_add (1);
    }
    std::atomic<int> callbacks{0};
};
} // namespace

// A process that ends through exit() with the device playing (Xlib ends it so when the display
// goes away) stops the render thread before its static objects are destroyed.
TEST_F (SoundServerDevice, AProcessEndingThroughExitStopsTheRenderBeforeItsStaticsGo)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            staticOfTheRender();
            static ReadsTheStatic reader; // lives on through the end, as the program's callback does
            if (device->open ({}, 3, 0.0, 0).isNotEmpty())
                std::_Exit (4);
            device->start (&reader);
            if (!waitUntil ([] { return reader.callbacks.load() >= 20; }, 5000))
                std::_Exit (5);
            std::exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}

namespace
{
// The scheduling policy of this process's thread of the given name, or -1 when there is none.
int policyOfThreadNamed (const juce::String& name)
{
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            return sched_getscheduler (entry.getFile().getFileName().getIntValue());
    }
    return -1;
}
} // namespace

// Every start of the render asks for the stream's own loop, which renders the blocks, to run at
// real-time priority; starting over and over while the loop renders leaves the loop whole (the
// process would abort in the loop's own checks otherwise), and the loop takes the policy asked for.
TEST_F (SoundServerDevice, StartingTheRenderOverAndOverLeavesTheServersLoopWholeAndRealTime)
{
    play (0.0, 128);
    for (int i = 0; i < 400; ++i)
    {
        device->stop();
        device->start (&tone);
    }
    const int before = tone.callbacks.load();
    ASSERT_TRUE (waitUntil ([&] { return tone.callbacks.load() > before + 20; }, 5000));
    sched_param param{};
    param.sched_priority = 1;
    if (sched_setscheduler (0, SCHED_FIFO, &param) != 0)
        GTEST_SKIP() << "this machine allows no real-time threads: the loop's policy cannot be judged";
    param.sched_priority = 0;
    sched_setscheduler (0, SCHED_OTHER, &param);
    EXPECT_EQ (policyOfThreadNamed (platform::PulseConnection::renderThreadName), SCHED_FIFO);
}
