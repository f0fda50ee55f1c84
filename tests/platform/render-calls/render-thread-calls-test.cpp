// The sound server device's render thread, counted at the C library's level (its own calls and
// libpulse's) while it plays into a private PulseAudio and everything else the program does with
// the server runs beside it on the shared connection.
#include "platform/pulse-input.h"
#include "platform/pulse-mixer.h"
#include "platform/sound-server-device.h"

#include "rig/alloc/thread-calls.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <unistd.h>

namespace
{
// A tone; from block watchFrom on its thread is counted; one block stalls when asked.
struct CountedTone : juce::AudioIODeviceCallback
{
    static constexpr int watchFrom = 50;

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { rate = device->getCurrentSampleRate(); }
    void audioDeviceStopped() override {}
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int frames,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        if (blocks.fetch_add (1) + 1 == watchFrom)
            rig_thread_calls_watch();
        if (const auto ms = stallMs.exchange (0); ms > 0)
        {
            const timespec pause{0, ms * 1000000L};
            nanosleep (&pause, nullptr); // a sleep the counter does not count: only the stall itself
        }
        for (int i = 0; i < frames; ++i, ++phase)
        {
            const auto v = 0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * phase / rate);
            for (int c = 0; c < numOutputs; ++c)
                outputs[c][i] = v;
        }
    }

    double rate = 48000.0;
    int64_t phase = 0;
    std::atomic<int> blocks{0}, stallMs{0};
};
} // namespace

// After its first blocks the render thread frees, waits for a lock and posts to the message
// thread nothing, and allocates nothing but what libpulse's shared free lists may lack, through an
// underrun too, while beside it the mixer link runs its
// passes, the device lists are scanned again and again, the server's sinks come and go, and a
// record stream records: all of them on the shared connection's loop, none on the stream's. The
// underrun still reaches the message thread's listeners, read from the stream's count.
TEST (SoundServerRenderThread, DoesNothingButRenderAfterItsFirstBlocks)
{
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
        GTEST_SKIP() << "missing " << missing;
    const juce::ScopedJuceInitialiser_GUI messages;
    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    auto type = platform::makeSoundServerDeviceType();
    type->scanForDevices();
    const auto outputs = type->getDeviceNames (false);
    ASSERT_FALSE (outputs.isEmpty());
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice (outputs[type->getDefaultDeviceIndex (false)], {}));
    ASSERT_NE (device, nullptr);

    int toldUnderruns = 0;
    const auto listener = platform::addSoundServerListener (
        [&] (const platform::SoundServerNews& news)
        {
            if (news.kind == platform::SoundServerNews::underrun)
                toldUnderruns = news.underruns;
        });

    CountedTone tone;
    ASSERT_EQ (device->open ({}, 3, 0.0, 256), "");
    device->start (&tone);
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return tone.blocks.load() > CountedTone::watchFrom; }, 5000));

    // The shared connection's users, busy meanwhile.
    platform::PulseMixerLink mixer;
    mixer.isOwnProcess = [] (int pid) { return pid == (int)::getpid(); };
    mixer.isPageProcess = [] (int) { return false; };
    mixer.start();
    platform::PulseInput monitor;
    juce::String error;
    std::atomic<int> recorded{0};
    ASSERT_TRUE (monitor.start (
        daemon.getMonitorSourceName(), rig::PulseDaemon::sampleRate,
        [&] (const float* const*, int, int frames, double) { recorded.fetch_add (frames); }, error))
        << error;
    std::atomic<bool> busy{true};
    std::thread beside (
        [&]
        {
            for (int round = 0; busy.load(); ++round)
            {
                mixer.wake();
                type->scanForDevices();
                if (round % 10 == 0)
                    daemon.pactl (
                        {"load-module", "module-null-sink", "sink_name=tundrel_churn" + juce::String (round)});
                std::this_thread::sleep_for (std::chrono::milliseconds (30));
            }
        });

    const auto blocksBefore = tone.blocks.load();
    const auto underrunsBefore = [&]
    {
        platform::SoundServerPlayback playback;
        platform::readSoundServerPlayback (device.get(), playback);
        return playback.underruns;
    }();
    rig::runMessagesUntil ({}, 1500);
    tone.stallMs = 80; // past the two blocks the stream holds: an underrun
    rig::runMessagesUntil ({}, 1500);
    busy = false;
    beside.join();
    const auto calls = rig_thread_calls_read();
    const auto blocks = tone.blocks.load() - blocksBefore;
    platform::SoundServerPlayback playback;
    platform::readSoundServerPlayback (device.get(), playback);
    rig::runMessagesUntil ([&] { return toldUnderruns >= playback.underruns; }, 2000);
    mixer.stop();
    monitor.stop();
    device->close();
    platform::removeSoundServerListener (listener);

    const auto figures = juce::String (blocks) + " blocks rendered; on the render thread " +
                         juce::String (calls.allocations) + " allocations, " + juce::String (calls.frees) + " frees, " +
                         juce::String (calls.locks) + " locks (" + juce::String (calls.waits) + " waited), " +
                         juce::String (calls.sleeps) + " sleeps, " + juce::String (calls.pids) + " getpid";
    std::cout << figures << "\n";
    EXPECT_GT (blocks, 300) << figures;
    EXPECT_GT (recorded.load(), 48000) << "the record stream ran beside it";
    EXPECT_GE (playback.underruns, underrunsBefore + 1) << "the stall ran the stream dry";
    EXPECT_EQ (toldUnderruns, playback.underruns) << "the listeners heard every gap";
    // libpulse keeps its message structures in free lists of the whole process, which both
    // connections draw from: when the other connection's thread has every one of them out at the
    // moment the render needs one, libpulse makes one more, which stays in the list (never freed,
    // and rarer as the list grows; once in 20 runs of this test). Anything the render did again
    // and again would free as often as it allocated.
    EXPECT_LE (calls.allocations, 2) << figures;
    EXPECT_EQ (calls.frees, 0) << figures;
    EXPECT_EQ (calls.waits, 0) << figures;
    EXPECT_EQ (calls.sleeps, 0) << figures;
}
