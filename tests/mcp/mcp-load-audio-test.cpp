#include "app/folders.h"
#include "app/test-folders.h"
#include "engine/engine.h"
#include "main/main-component-audio-controls.h"
#include "main/main-component.h"
#include "mcp/mcp-controls.h"
#include "mcp/mcp-test-client.h"
#include "mcp/tone-breaks.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
int64_t clockNs (clockid_t clock) noexcept
{
    timespec t{};
    ::clock_gettime (clock, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

// Sits between the device and the program's own callback: keeps the first output channel as the
// program rendered it, sample by sample on its own clock, and how each block's render went: when
// it started, its wall and CPU time, and whether the thread waited in it (a voluntary context
// switch: a lock, a sleep, a read). Everything is allocated before the device starts.
class RenderWatch final : public juce::AudioIODeviceCallback
{
public:
    struct Block
    {
        int64_t startNs = 0, wallNs = 0, cpuNs = 0;
        long waits = 0;
        int samples = 0;
        int64_t firstSample = 0;
    };

    RenderWatch (juce::AudioIODeviceCallback& innerToUse, size_t maxSamples, size_t maxBlocks)
        : inner (innerToUse), tap (maxSamples, 0.0f), blocks (maxBlocks)
    {
    }

    // Audio thread.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        rusage before{}, after{};
        ::getrusage (RUSAGE_THREAD, &before);
        const auto wall = clockNs (CLOCK_MONOTONIC), cpu = clockNs (CLOCK_THREAD_CPUTIME_ID);
        inner.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
        const auto cpuEnd = clockNs (CLOCK_THREAD_CPUTIME_ID), wallEnd = clockNs (CLOCK_MONOTONIC);
        ::getrusage (RUSAGE_THREAD, &after);

        const auto done = tapped.load (std::memory_order_relaxed);
        const auto b = blockCount.load (std::memory_order_relaxed);
        if (b < blocks.size())
        {
            blocks[b] = {wall,       wallEnd - wall, cpuEnd - cpu, after.ru_nvcsw - before.ru_nvcsw,
                         numSamples, (int64_t)done};
            blockCount.store (b + 1, std::memory_order_release);
        }
        const auto room = std::min ((size_t)std::max (0, numSamples), tap.size() - done);
        if (numOutputs > 0 && outputs[0] != nullptr)
            std::copy (outputs[0], outputs[0] + room, tap.data() + done);
        tapped.store (done + room, std::memory_order_release);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { inner.audioDeviceAboutToStart (device); }
    void audioDeviceStopped() override { inner.audioDeviceStopped(); }
    void audioDeviceError (const juce::String& message) override { inner.audioDeviceError (message); }

    // Read once the watch is detached.
    juce::AudioIODeviceCallback& inner;
    std::vector<float> tap;
    std::vector<Block> blocks;
    std::atomic<size_t> tapped{0}, blockCount{0};
};

// On the message thread every 10 ms; notes the longest it came late while asked to.
class LatenessTimer final : public juce::Timer
{
public:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (measuring && last > 0.0)
            worst = std::max (worst, now - last - getTimerInterval());
        last = now;
    }

    std::atomic<bool> measuring{false};
    double worst = 0.0, last = 0.0;
};

juce::String toolCall (const juce::String& name, const juce::String& arguments = "{}")
{
    return "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":{\"name\":\"" + name +
           "\",\"arguments\":" + arguments + "}}";
}

bool answeredWell (const mcptest::Reply& reply)
{
    return reply.status == 200 && !reply.body.contains ("\"isError\":true") && !reply.body.contains ("\"error\"");
}

juce::String seconds (int64_t sample, double rate)
{
    return juce::String ((double)sample / rate, 3) + " s";
}
} // namespace

TEST (McpLoadAudio, TheToneHasNoGapWhileTheServerIsUnderLoad)
{
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
        GTEST_SKIP() << "missing " << missing;
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";

    rig::TempFolder root;
    useTestFolders (root.get());
    getLibraryFolder().createDirectory();
    juce::ScopedJuceInitialiser_GUI gui;
    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();

    auto engine = std::make_unique<Engine>();
    auto main = MainComponent::createWithAudioDevice (*engine);
    auto& manager = engine->getDeviceManager();
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr) << main->getStatusText();
    // The daemon's own rate, so that what it plays is what the program rendered, unresampled.
    auto setup = manager.getAudioDeviceSetup();
    setup.sampleRate = rig::PulseDaemon::sampleRate;
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    const double rate = device->getCurrentSampleRate();
    ASSERT_EQ (rate, (double)rig::PulseDaemon::sampleRate);
    // The device's buffer: a render may come this late before the device runs dry.
    const double blockSeconds = device->getCurrentBufferSizeSamples() / rate;
    const double headroomSeconds = (device->getOutputLatencyInSamples() + device->getCurrentBufferSizeSamples()) / rate;

    // A steady sine, longer than the load may take; 3001 Hz repeats only after a whole second.
    const double hz = 3001.0;
    const int toneSeconds = 80;
    juce::AudioBuffer<float> tone (2, (int)(rate * toneSeconds));
    for (int i = 0; i < tone.getNumSamples(); ++i)
    {
        const auto v = 0.25f * (float)std::sin (2.0 * M_PI * hz * i / rate);
        tone.setSample (0, i, v);
        tone.setSample (1, i, v);
    }
    ASSERT_TRUE (main->bounceToClipList ("Tone", std::move (tone), rate, false).isNotEmpty()) << main->getStatusText();

    RenderWatch watch (engine->getDeviceOutput(), (size_t)(rate * (toneSeconds + 20)), 400000);
    manager.removeAudioCallback (&engine->getDeviceOutput());
    manager.addAudioCallback (&watch);
    // The program's own callback goes back in place of the watch, also when a check ends the test.
    auto unwatch = [&manager, &watch, &engine]
    {
        manager.removeAudioCallback (&watch);
        manager.addAudioCallback (&engine->getDeviceOutput());
    };
    struct Unwatch
    {
        std::function<void()> run;
        ~Unwatch()
        {
            if (run)
                run();
        }
    } unwatchAtEnd{unwatch};
    const int xrunsBefore = device->getXRunCount();

    auto& mcp = main->getMcpControls();
    const int port = mcptest::freePort();
    mcp.setMcpPort (port);
    mcp.updateAiControl (true);
    ASSERT_TRUE (mcp.isAiControlRunning()) << mcp.getAiControlStatus().toStdString();
    const auto key = mcp.getMcpKey();

    rig::MonitorRecorder recorder (daemon, 2);
    ASSERT_TRUE (recorder.start()) << recorder.getErrorText();

    // From another thread, as a client would: pick the tone and play it, then 10,000 requests one
    // after another (pings and tool calls, which run on the message thread) and 50 at once, each
    // part bounded in time, then real calls among 200 clients that send a byte a second. This
    // thread runs the message loop meanwhile.
    mcptest::Reply picked, played;
    int sequential = 0, sequentialAnswered = 0;
    std::atomic<int> concurrentAnswered{0};
    int callsAmongSlow = 0, answeredAmongSlow = 0;
    double slowestAmongSlow = 0.0;
    LatenessTimer lateness;
    lateness.startTimer (10);
    std::atomic<bool> finished{false};
    std::thread load (
        [&]
        {
            picked = mcptest::post (port, key, toolCall ("select_clip", "{\"index\":0}"));
            played = mcptest::post (port, key, toolCall ("play"));
            juce::Thread::sleep (1000);

            const juce::String bodies[] = {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}", toolCall ("get_state"),
                                           toolCall ("list_clips", "{\"limit\":5}")};
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (45);
            for (; sequential < 10000 && std::chrono::steady_clock::now() < deadline; ++sequential)
                if (mcptest::post (port, key, bodies[sequential % 3]).status == 200)
                    ++sequentialAnswered;

            std::vector<std::thread> clients;
            for (int i = 0; i < 50; ++i)
                clients.emplace_back (
                    [&]
                    {
                        if (answeredWell (mcptest::post (port, key, toolCall ("get_state"))))
                            ++concurrentAnswered;
                    });
            for (auto& client : clients)
                client.join();

            mcptest::SlowClients slow (port, mcptest::request (port, key, toolCall ("get_state")), 200,
                                       McpServer::requestDeadlineMs);
            lateness.measuring = true;
            const auto slowEnd = juce::Time::getMillisecondCounterHiRes() + 8000.0;
            for (; juce::Time::getMillisecondCounterHiRes() < slowEnd; ++callsAmongSlow)
            {
                const auto started = juce::Time::getMillisecondCounterHiRes();
                answeredAmongSlow += answeredWell (mcptest::post (port, key, toolCall ("get_state"))) ? 1 : 0;
                slowestAmongSlow = std::max (slowestAmongSlow, juce::Time::getMillisecondCounterHiRes() - started);
                juce::Thread::sleep (200);
            }
            lateness.measuring = false;
            slow.stop();
            juce::Thread::sleep (1000);
            finished = true;
        });
    while (!finished)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    load.join();

    auto recording = recorder.stop();
    const int xruns = device->getXRunCount() - xrunsBefore;
    main->getAudioControls().stopTransport();
    unwatchAtEnd.run = nullptr;
    unwatch();

    EXPECT_TRUE (answeredWell (picked)) << picked.raw;
    ASSERT_TRUE (answeredWell (played)) << played.raw;
    EXPECT_TRUE (sequential == 10000 || sequentialAnswered == sequential)
        << "only " << sequential << " requests in the time allowed"; // a slow machine: said, not failed
    EXPECT_EQ (sequentialAnswered, sequential);
    EXPECT_EQ (concurrentAnswered.load(), 50);
    EXPECT_EQ (answeredAmongSlow, callsAmongSlow);
    EXPECT_LT (slowestAmongSlow, 1000.0) << "a call waited behind the slow clients";
    EXPECT_LT (lateness.worst, 100.0) << "the window's timer came late among the slow clients";

    // The program's own output, on its own clock: the tone from the play until the stop, unbroken.
    const auto tapped = (int64_t)watch.tapped.load();
    const auto rendered = tonebreaks::find (watch.tap.data(), tapped, hz, rate);
    ASSERT_GE (rendered.first, 0) << "the tone never played";
    EXPECT_GT (rendered.last - rendered.first, (int64_t)(rate * 10)) << "the tone stopped early";
    EXPECT_GT (rendered.last, tapped - (int64_t)(rate * 1.5)) << "the tone stopped before the load ended";
    for (auto at : rendered.breaks)
        ADD_FAILURE() << "the rendered tone breaks at " << seconds (at - rendered.first, rate);

    // How the device callback went while the tone played. A render that waited, or that needed
    // more CPU time than its block lasts, is the program's fault. The device runs dry when the
    // renders fall behind the clock by more than its buffer holds: an underrun of a loaded
    // machine when no render waited or overran, and reported, not failed.
    std::vector<int64_t> behindAt;
    std::vector<std::pair<int64_t, double>> behindByBlock;
    int waited = 0, overran = 0;
    int64_t longestWall = 0, longestCpu = 0;
    double mostBehind = 0.0, leastLag = 1.0e9;
    const auto blocks = watch.blockCount.load();
    const auto& opening = watch.blocks[0];
    for (size_t b = 0; b < blocks; ++b)
    {
        const auto& block = watch.blocks[b];
        // Wall time passed less sound delivered before this block: grows only while renders are late.
        const double lag = (double)(block.startNs - opening.startNs) / 1.0e9 -
                           (double)(block.firstSample - opening.firstSample) / rate;
        leastLag = std::min (leastLag, lag);
        if (block.firstSample + block.samples < rendered.first || block.firstSample > rendered.last)
            continue;
        const auto blockNs = (int64_t)(block.samples / rate * 1.0e9);
        waited += block.waits > 0 ? 1 : 0;
        overran += block.cpuNs > blockNs ? 1 : 0;
        longestWall = std::max (longestWall, block.wallNs);
        longestCpu = std::max (longestCpu, block.cpuNs);
        mostBehind = std::max (mostBehind, lag - leastLag);
        behindByBlock.push_back ({block.firstSample, lag - leastLag});
        if (lag - leastLag > headroomSeconds)
        {
            behindAt.push_back (block.firstSample);
            leastLag = lag; // the device ran dry and starts again from here
        }
    }
    EXPECT_EQ (waited, 0) << "blocks whose render waited on the audio thread";
    EXPECT_EQ (overran, 0) << "blocks whose render took more CPU time than the block lasts";
    std::cout << "device: " << blocks << " blocks of " << device->getCurrentBufferSizeSamples() << ", "
              << (int)(headroomSeconds * 1000) << " ms buffer; " << xruns << " underruns reported, " << behindAt.size()
              << " blocks later than the buffer holds (at most " << (int)(mostBehind * 1000)
              << " ms behind); render: longest " << longestWall / 1000 << " us wall, " << longestCpu / 1000
              << " us CPU; " << sequential << " sequential requests; " << callsAmongSlow
              << " calls among slow clients, the slowest " << (int)slowestAmongSlow << " ms; the timer at most "
              << (int)lateness.worst << " ms late" << std::endl;

    // What the daemon played, recorded from its monitor. The tap above holds all the program gave
    // the device, so a break heard but not rendered is the machine's: it must come with renders
    // that fell behind the clock by more than a block near the same point of the program's clock
    // (the device's buffer drawn down), or with underruns the device reported.
    const auto heard = tonebreaks::find (recording.getReadPointer (0), recording.getNumSamples(), hz, rate);
    ASSERT_GE (heard.first, 0) << "the monitor never heard the tone";
    EXPECT_GT (heard.last - heard.first, (rendered.last - rendered.first) * 8 / 10);
    EXPECT_NEAR (heard.amplitude, rendered.amplitude, 0.05 * rendered.amplitude);
    for (auto at : heard.breaks)
    {
        const auto programSample = rendered.first + (at - heard.first);
        double nearBehind = 0.0;
        for (const auto& [first, behind] : behindByBlock)
            if (std::abs (first - programSample) < (int64_t)rate)
                nearBehind = std::max (nearBehind, behind);
        int64_t silent = 0;
        while (at + silent < recording.getNumSamples() &&
               std::abs (recording.getSample (0, (int)(at + silent))) < 1.0e-4f)
            ++silent;
        const bool explained = xruns > 0 || nearBehind > blockSeconds;
        std::cout << "the monitor's tone breaks at " << seconds (at - heard.first, rate) << ", " << silent
                  << " samples silent, renders up to " << (int)(nearBehind * 1000) << " ms behind near it"
                  << (explained ? ": an underrun of the machine" : "") << std::endl;
        EXPECT_TRUE (explained) << "a break in what was heard with no underrun near it, at "
                                << seconds (at - heard.first, rate);
    }

    main.reset();
    engine.reset();
    setFolderBases (platform::systemFolderBases());
}

TEST (McpLoadAudio, TheBreakFinderSeesDropoutsSkipsAndRepeats)
{
    const double rate = 48000.0, hz = 3001.0;
    const int length = 48000 * 2;
    auto sine = [&] (int64_t n) { return 0.3f * (float)std::sin (2.0 * M_PI * hz * (double)n / rate + 0.4); };

    struct Case
    {
        const char* name;
        int dropped, skipped, repeated;
    };
    const Case cases[] = {{"intact", 0, 0, 0},
                          {"10 silent samples", 10, 0, 0},
                          {"1 silent sample", 1, 0, 0},
                          {"7 samples skipped", 0, 7, 0},
                          {"1 sample skipped", 0, 1, 0},
                          {"a block of 100 again", 0, 0, 100},
                          {"a block of 333 again", 0, 0, 333}};
    for (const auto& c : cases)
        for (const int at : {50000, 50005, 50011, 50016}) // at different points of the wave
        {
            std::vector<float> x;
            for (int64_t n = 0; n < 4000; ++n)
                x.push_back (0.0f); // silence before the tone starts
            bool applied = false;
            for (int64_t n = 0; (int64_t)x.size() < length; ++n)
            {
                if (n == at && !applied)
                {
                    applied = true;
                    x.insert (x.end(), (size_t)c.dropped, 0.0f);
                    n += c.skipped;
                    n -= c.repeated;
                }
                x.push_back (sine (n));
            }
            const auto found = tonebreaks::find (x.data(), (int64_t)x.size(), hz, rate);
            EXPECT_NEAR ((double)found.first, 4000.0, 2.0) << c.name;
            EXPECT_NEAR (found.amplitude, 0.3, 0.001) << c.name;
            const bool intact = c.dropped + c.skipped + c.repeated == 0;
            ASSERT_EQ (found.breaks.size(), intact ? 0u : 1u) << c.name;
            if (!intact)
                EXPECT_NEAR ((double)found.breaks[0], 4000.0 + at, 3.0) << c.name << " at " << at;
        }

    // The same wave read at another rate (a resampled or mistuned tone) is not the tone.
    std::vector<float> x;
    for (int64_t n = 0; n < length; ++n)
        x.push_back (sine (n));
    EXPECT_LT (tonebreaks::find (x.data(), length, hz, 44100.0).first, 0);
}
