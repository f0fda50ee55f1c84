#include "app/folders.h"
#include "app/settings-store.h"
#include "app/test-folders.h"
#include "engine/engine.h"
#include "main/main-component.h"
#include "mcp/mcp-test-client.h"
#include "rig/live/live-output.h"
#include "rig/message-loop.h"
#include "rig/offline-session.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"
#include "rig/tone-breaks.h"
#include "window/audio/audio-controls.h"
#include "window/mcp/mcp-controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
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
    rig::OfflineSession offline (getSessionFile());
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

    // The program's own callback keeps what it hands the device, and how each block went.
    rig::LiveOutput live (toneSeconds + 20);
    live.attach (engine->getDeviceOutput());
    // Also when a check ends the test early: the callback off the device before the tap goes.
    struct Detach
    {
        Engine* engine;
        rig::LiveOutput& live;
        void run()
        {
            if (engine != nullptr)
                engine->removeAudioOutput();
            engine = nullptr;
            live.detach();
        }
        ~Detach() { run(); }
    } detachAtEnd{engine.get(), live};
    const int xrunsBefore = device->getXRunCount();

    auto& mcp = main->getMcpControls();
    const int port = mcptest::freePort();
    mcp.setMcpPort (port);
    mcp.updateAiControl (true);
    ASSERT_TRUE (mcp.isAiControlRunning()) << mcp.getAiControlStatus().toStdString();
    const auto key = mcp.getMcpKey();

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
    rig::SleeperLateness machine;
    machine.measuring = false;
    std::atomic<bool> finished{false};
    // Where the play and the end of the load fall on the program's clock.
    std::atomic<int64_t> framesAtPlay{0}, framesAtEnd{0};
    std::thread load (
        [&]
        {
            picked = mcptest::post (port, key, toolCall ("select_clip", "{\"index\":0}"));
            played = mcptest::post (port, key, toolCall ("play"));
            framesAtPlay = live.tap().getFramesTapped();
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
            machine.measuring = true;
            const auto slowEnd = juce::Time::getMillisecondCounterHiRes() + 8000.0;
            for (; juce::Time::getMillisecondCounterHiRes() < slowEnd; ++callsAmongSlow)
            {
                const auto started = juce::Time::getMillisecondCounterHiRes();
                answeredAmongSlow += answeredWell (mcptest::post (port, key, toolCall ("get_state"))) ? 1 : 0;
                slowestAmongSlow = std::max (slowestAmongSlow, juce::Time::getMillisecondCounterHiRes() - started);
                juce::Thread::sleep (200);
            }
            lateness.measuring = false;
            machine.measuring = false;
            slow.stop();
            juce::Thread::sleep (1000);
            framesAtEnd = live.tap().getFramesTapped();
            finished = true;
        });
    // The preview's sound is rendered on a pool and handed to the stage on this thread; a loaded
    // machine renders it later, and the tone is judged from then.
    int64_t framesAtReady = -1;
    while (!finished)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        live.collect();
        if (framesAtReady < 0 && framesAtPlay.load() > 0 && !engine->getPreviewPlayer().isRendering())
            framesAtReady = live.tap().getFramesTapped();
    }
    load.join();

    const int xruns = device->getXRunCount() - xrunsBefore;
    main->getAudioControls().stopTransport();
    detachAtEnd.run();

    EXPECT_TRUE (answeredWell (picked)) << picked.raw;
    ASSERT_TRUE (answeredWell (played)) << played.raw;
    EXPECT_TRUE (sequential == 10000 || sequentialAnswered == sequential)
        << "only " << sequential << " requests in the time allowed"; // a slow machine: said, not failed
    EXPECT_EQ (sequentialAnswered, sequential);
    EXPECT_EQ (concurrentAnswered.load(), 50);
    EXPECT_EQ (answeredAmongSlow, callsAmongSlow);
    // A call or the window's timer held behind a slow client waits for its next byte (a second)
    // or its deadline; a busy machine delays them far less than that.
    EXPECT_LT (slowestAmongSlow, McpServer::requestDeadlineMs / 2.0) << "a call waited behind the slow clients";
    // Unless a plain sleeping thread woke late too: then the machine, not the window, was slow.
    if (lateness.worst >= 500.0 && machine.worstMs() >= 250.0)
        std::cout << "[ note ] the machine was too busy to judge the window's timer: " << (int)lateness.worst
                  << " ms late while a sleeping thread woke " << (int)machine.worstMs() << " ms late" << std::endl;
    else
        EXPECT_LT (lateness.worst, 500.0) << "the window's timer came late among the slow clients; a sleeping thread "
                                          << "woke at most " << (int)machine.worstMs() << " ms late";

    // The program's own output, on its own clock: the tone from the play until the stop, unbroken.
    const auto tapped = (int64_t)live.framesCollected();
    const auto rendered = tonebreaks::find (live.rendered().getReadPointer (0), tapped, hz, rate);
    ASSERT_GE (rendered.first, 0) << "the tone never played";
    EXPECT_LT (rendered.first, std::max (framesAtPlay.load(), framesAtReady) + (int64_t)rate / 4)
        << "the tone started late: played at frame " << framesAtPlay.load() << ", its sound ready at frame "
        << framesAtReady;
    EXPECT_GE (rendered.last + 1, framesAtEnd.load()) << "the tone stopped before the load ended";
    for (auto at : rendered.breaks)
        ADD_FAILURE() << "the rendered tone breaks at " << seconds (at - rendered.first, rate);

    // How the device callback went while the tone played. A render that waited, or that needed
    // more CPU time than its block lasts, is the program's fault; a device that pulled late, an
    // underrun of a loaded machine, is reported, not failed.
    EXPECT_TRUE (live.neverWaited());
    int overran = 0;
    for (const auto& block : live.blocks())
        if (block.firstFrame + block.frames >= rendered.first && block.firstFrame <= rendered.last &&
            block.cpuNs > (int64_t)(block.frames / rate * 1.0e9))
            ++overran;
    EXPECT_EQ (overran, 0) << "blocks whose render took more CPU time than the block lasts";
    std::cout << "device: " << live.describe() << "; " << xruns << " underruns reported; " << sequential
              << " sequential requests; " << callsAmongSlow << " calls among slow clients, the slowest "
              << (int)slowestAmongSlow << " ms; the timer at most " << (int)lateness.worst << " ms late" << std::endl;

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
