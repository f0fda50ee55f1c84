// Where a press in the window waits: XTest clicks on a drum pad of the whole window (an engine of
// its own on a private PulseAudio, 256-frame blocks, a quiet clip looping), each dated at
//   sent    - this bench's XTest request flushed to the X server;
//   X       - the server's raw press, seen by a SCHED_FIFO thread on a connection of its own (the
//             moment the server handled it and wrote the events out);
//   queued  - the engine woken by the pad's command, on the window's thread (the window's
//             dispatch of the X event and its handler);
//   taken   - the start of the first block rendered after it (the block that takes it);
//   heard   - its first sample at the sink's monitor, as the server's timing dates it;
// and from the click to the command queued, how long the X server and the window's thread stood
// ready without a core (their schedstat run delay) and the window thread's CPU. Prints the medians
// and the slowest of each step, and each press over 12 ms step by step. The window's thread runs
// the tests' loop, which turns every 2 ms where the program's sleeps until an event. Run it under
// xvfb-run with a window manager, at the load to measure; --stress N starts `stress-ng --cpu N`
// (40 s) on the cores this bench is not pinned to (all of them when it is not pinned),
// `--stress-all N` on every core. --front-always brings the window to the front at every click,
// as JUCE does by default, where the program does so only while the window is not active.
//
//   bench-press-steps [--presses <n> (60)] [--stress <n> | --stress-all <n>] [--front-always]
#include "app/test-folders.h"
#include "audio/output-stage.h"
#include "engine/engine.h"
#include "main/main-component-controls.h"
#include "main/main-component.h"
#include "platform/process-runner.h"
#include "platform/pulse-input.h"
#include "platform/sound-rest.h"
#include "platform/x11-atoms.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"
#include "ui/dark-window.h"
#include "window-bench.h"
#include "window/drums/drum-panels.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;

double nowMs()
{
    timespec t{};
    ::clock_gettime (CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
}

// The time a task ran, and stood ready without a core, so far, in ms (its schedstat).
struct SchedStat
{
    double ranMs = 0, waitedMs = 0;
};
SchedStat schedStat (const std::string& path)
{
    std::ifstream in (path);
    long long ran = 0, waited = 0;
    in >> ran >> waited;
    return {(double)ran / 1.0e6, (double)waited / 1.0e6};
}

// The X server's process, from the display's lock file.
pid_t xServerPid()
{
    const juce::String display (std::getenv ("DISPLAY"));
    const auto number = display.fromFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf (".", false, false);
    return (pid_t)juce::File ("/tmp/.X" + number + "-lock").loadFileAsString().trim().getIntValue();
}

// The X server's raw presses, dated on arrival by a SCHED_FIFO thread with a connection of its own.
class RawPressWatcher
{
public:
    RawPressWatcher()
    {
        display = XOpenDisplay (nullptr);
        int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
        if (display == nullptr || !XQueryExtension (display, "XInputExtension", &opcode, &event, &error) ||
            XIQueryVersion (display, &major, &minor) != Success)
            return;
        xiOpcode = opcode;
        unsigned char bits[XIMaskLen (XI_LASTEVENT)] = {};
        XISetMask (bits, XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, (int)sizeof (bits), bits};
        XISelectEvents (display, DefaultRootWindow (display), &mask, 1);
        XSync (display, False);
        thread = std::thread ([this] { run(); });
    }

    ~RawPressWatcher()
    {
        done = true;
        if (thread.joinable())
            thread.join();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool works() const { return thread.joinable(); }
    bool isRealtime() const { return realtime.load(); }
    double lastPressMs() const { return last.load(); }
    void clear() { last.store (0.0); }

private:
    void run()
    {
        sched_param param{};
        param.sched_priority = 20;
        realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
        pollfd fd{ConnectionNumber (display), POLLIN, 0};
        while (!done.load())
        {
            if (XPending (display) == 0 && ::poll (&fd, 1, 50) <= 0)
                continue;
            const auto at = nowMs();
            while (XPending (display) > 0)
            {
                XEvent e;
                XNextEvent (display, &e);
                if (e.xcookie.type == GenericEvent && e.xcookie.extension == xiOpcode &&
                    e.xcookie.evtype == XI_RawButtonPress && last.load() == 0.0)
                    last.store (at);
            }
        }
    }

    Display* display = nullptr;
    int xiOpcode = 0;
    std::atomic<bool> done{false}, realtime{false};
    std::atomic<double> last{0.0};
    std::thread thread;
};

struct Press
{
    double sent = 0, x = 0, queued = 0, taken = 0, heard = 0;
    double serverWaited = 0, windowWaited = 0; // run delays from sent to X, and from X to queued
    double windowRan = 0;                      // the window's thread's CPU from sent to queued
    bool complete() const { return x > 0 && queued > 0 && taken > 0 && heard > 0; }
};

DrumPadButton* findPad (juce::Component& c)
{
    if (auto* pad = dynamic_cast<DrumPadButton*> (&c); pad != nullptr && pad->isShowing())
        return pad;
    for (auto* child : c.getChildren())
        if (auto* found = findPad (*child))
            return found;
    return nullptr;
}

juce::String spread (std::vector<double> v)
{
    if (v.empty())
        return "-";
    std::sort (v.begin(), v.end());
    return juce::String (v[v.size() / 2], 1) + " (" + juce::String (v.back(), 1) + ")";
}

// The cores a process may run on, from its status.
juce::String allowedCores (pid_t pid)
{
    for (const auto& line :
         juce::StringArray::fromLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString()))
        if (line.startsWith ("Cpus_allowed_list:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return "?";
}

// The cores this process may not run on, as taskset wants them; empty when it may run on all.
juce::String otherCores()
{
    cpu_set_t mine;
    CPU_ZERO (&mine);
    sched_getaffinity (0, sizeof (mine), &mine);
    juce::StringArray others;
    for (int c = 0; c < juce::SystemStats::getNumCpus(); ++c)
        if (!CPU_ISSET ((size_t)c, &mine))
            others.add (juce::String (c));
    return others.joinIntoString (",");
}
// The program's main window as far as a click is concerned.
struct PressWindow : juce::DocumentWindow
{
    PressWindow (bool frontAlways) : juce::DocumentWindow ("Tundrel", juce::Colours::black, 0), always (frontAlways) {}
    void activeWindowStatusChanged() override
    {
        juce::DocumentWindow::activeWindowStatusChanged();
        if (!always)
            frontOnClickWhileInactive (*this);
    }
    const bool always;
};
} // namespace

int main (int argc, char** argv)
{
    int presses = 60, stress = 0;
    bool everywhere = false, frontAlways = false;
    for (int i = 1; i < argc; ++i)
        frontAlways = frontAlways || juce::String (argv[i]) == "--front-always";
    for (int i = 1; i + 1 < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--presses")
            presses = std::max (1, juce::String (argv[++i]).getIntValue());
        else if (arg == "--stress" || arg == "--stress-all")
        {
            stress = juce::String (argv[++i]).getIntValue();
            everywhere = arg == "--stress-all";
        }
    }
    if (!WindowBench::hasDisplay())
        return 2;
    const WindowBench bench;
    rig::PulseDaemon daemon;
    if (!daemon.start())
    {
        std::fprintf (stderr, "the daemon did not start: %s\n", daemon.getErrorText().toRawUTF8());
        return 1;
    }
    RawPressWatcher watcher;
    Display* x = XOpenDisplay (nullptr);
    int xtest = 0, unused = 0;
    if (x == nullptr || !XTestQueryExtension (x, &xtest, &unused, &unused, &unused) || !watcher.works())
    {
        std::fprintf (stderr, "XTest or XInput 2 is not there\n");
        return 1;
    }
    const auto server = xServerPid();
    const auto serverStat = "/proc/" + std::to_string (server) + "/schedstat";
    const auto windowStat = "/proc/self/task/" + std::to_string ((pid_t)::syscall (SYS_gettid)) + "/schedstat";

    int failed = 0;
    {
        auto engine = std::make_unique<Engine>();
        if (const auto said = engine->openAudioOutput(); said.isNotEmpty())
        {
            std::fprintf (stderr, "no output: %s\n", said.toRawUTF8());
            return 1;
        }
        auto main = std::make_unique<MainComponent> (*engine);
        rig::runMessagesUntil ([&] { return !main->getClipControls().isListLoading(); }, 20000);
        PressWindow window (frontAlways);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (main.get(), true);
        window.setBounds (40, 40, 1600, 1000);
        window.setVisible (true);
        if (!main->isModuleOpen (Module::drums))
            main->setDeviceShown (Module::drums, true);
        rig::runMessagesUntil ({}, 2000);

        // Every pad holds a 30 ms burst, so whichever pad is shown first plays it; a quiet clip
        // loops under it (below the level the monitor finds a hit at).
        juce::AudioBuffer<float> burst (2, (int)(rate * 0.03));
        juce::Random random (7);
        for (int i = 0; i < burst.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                burst.setSample (c, i, 0.4f * (random.nextFloat() * 2.0f - 1.0f));
        auto& rack = engine->getDrumRack();
        for (int p = 0; p < DrumPlayer::padCount; ++p)
            rack.setPadSample (p, burst, rate, "burst", {});
        auto clip = std::make_shared<juce::AudioBuffer<float>> (2, (int)rate * 4);
        for (int i = 0; i < clip->getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                clip->setSample (c, i,
                                 0.003f * std::sin (juce::MathConstants<float>::twoPi * 330.0f * (float)i / 48000.0f));
        engine->getOutputStage().setPreviewSource (clip, rate);
        engine->getOutputStage().setPreviewLooping (true);
        engine->getOutputStage().startPreview();
        rig::runMessagesUntil ({}, 1000);

        auto* pad = findPad (*main);
        if (pad == nullptr)
        {
            std::fprintf (stderr, "no pad shown\n");
            return 1;
        }
        const auto at = pad->getScreenBounds().getCentre();

        std::atomic<double> heardAt{0.0}, pressedAt{0.0};
        platform::PulseInput monitor;
        juce::String error;
        monitor.start (
            daemon.getMonitorSourceName(), rate,
            [&] (const float* const* channels, int, int frames, double firstFrameMs)
            {
                if (pressedAt.load() == 0.0 || heardAt.load() != 0.0)
                    return;
                for (int i = 0; i < frames; ++i)
                    if (std::abs (channels[0][i]) > 0.01f)
                    {
                        heardAt.store (firstFrameMs + i * 1000.0 / rate);
                        return;
                    }
            },
            error);

        platform::ProcessRunner load;
        juce::String loadName = "no load of its own";
        if (stress > 0)
        {
            const auto cores = everywhere ? juce::String() : otherCores();
            platform::ProcessRunner::Options options;
            if (cores.isNotEmpty())
                options.arguments = {"taskset", "-c", cores};
            options.arguments.addArray ({"stress-ng", "--cpu", juce::String (stress), "--timeout", "40s"});
            options.stdoutMode = options.stderrMode = platform::ProcessRunner::Output::discard;
            if (!load.start (options))
            {
                std::fprintf (stderr, "stress-ng did not start\n");
                return 1;
            }
            loadName = "stress-ng --cpu " + juce::String (stress) +
                       (cores.isNotEmpty() ? " on cores " + cores : juce::String (" on every core"));
            rig::runMessagesUntil ({}, 1000);
        }
        double loadBefore = 0.0;
        std::ifstream ("/proc/loadavg") >> loadBefore;

        std::vector<Press> done;
        int unheard = 0;
        XTestFakeMotionEvent (x, -1, at.x, at.y, CurrentTime);
        XFlush (x);
        rig::runMessagesUntil ({}, 300);
        for (int i = 0; i < presses; ++i)
        {
            Press p;
            heardAt = 0.0;
            watcher.clear();
            platform::soundRest::datePresses (true);
            const auto serverBefore = schedStat (serverStat);
            const auto windowBefore = schedStat (windowStat);
            p.sent = nowMs();
            pressedAt = p.sent;
            XTestFakeButtonEvent (x, 1, True, CurrentTime);
            XFlush (x);
            // The window's thread runs its loop until the engine has the command: JUCE's own
            // dispatch, as the program's loop turns.
            rig::runMessagesUntil ([] { return platform::soundRest::pressDates().queuedNs != 0; }, 1000);
            const auto windowAfter = schedStat (windowStat);
            p.windowWaited = windowAfter.waitedMs - windowBefore.waitedMs;
            p.windowRan = windowAfter.ranMs - windowBefore.ranMs;
            p.serverWaited = schedStat (serverStat).waitedMs - serverBefore.waitedMs;
            rig::runMessagesUntil ([&] { return heardAt.load() != 0.0; }, 300);
            XTestFakeButtonEvent (x, 1, False, CurrentTime);
            XFlush (x);
            const auto dates = platform::soundRest::pressDates();
            platform::soundRest::datePresses (false);
            p.x = watcher.lastPressMs();
            p.queued = (double)dates.queuedNs / 1.0e6;
            p.taken = (double)dates.takenNs / 1.0e6;
            p.heard = heardAt.load();
            pressedAt = 0.0;
            if (p.complete())
                done.push_back (p);
            else
                ++unheard;
            rig::runMessagesUntil ({}, 150 + (i % 7) * 11); // off the blocks' beat
        }
        double loadAfter = 0.0;
        std::ifstream ("/proc/loadavg") >> loadAfter;
        load.terminate (1000);
        monitor.stop();
        engine->getOutputStage().stopPreview();

        std::vector<double> total, toX, toQueued, toTaken, toHeard, serverWaits, windowWaits, windowRuns;
        std::printf ("%s, load %.1f to %.1f; the X server (pid %d) on cores %s, this bench on %s; the watcher %s\n",
                     loadName.toRawUTF8(), loadBefore, loadAfter, (int)server, allowedCores (server).toRawUTF8(),
                     allowedCores (::getpid()).toRawUTF8(), watcher.isRealtime() ? "SCHED_FIFO" : "plain");
        std::printf ("  presses over 12 ms, in ms: sent>X (server ready, no core) X>queued (window ready, no core) "
                     "queued>taken taken>heard = total\n");
        int over12 = 0, over16 = 0;
        for (const auto& p : done)
        {
            total.push_back (p.heard - p.sent);
            toX.push_back (p.x - p.sent);
            toQueued.push_back (p.queued - p.x);
            toTaken.push_back (p.taken - p.queued);
            toHeard.push_back (p.heard - p.taken);
            serverWaits.push_back (p.serverWaited);
            windowWaits.push_back (p.windowWaited);
            windowRuns.push_back (p.windowRan);
            if (p.heard - p.sent > 16.0)
                ++over16;
            if (p.heard - p.sent <= 12.0)
                continue;
            ++over12;
            std::printf ("    %5.1f (%4.1f) %5.1f (%4.1f; %4.1f) %5.1f %5.1f = %5.1f\n", p.x - p.sent, p.serverWaited,
                         p.queued - p.x, p.windowWaited, p.windowRan, p.taken - p.queued, p.heard - p.taken,
                         p.heard - p.sent);
        }
        std::printf ("  %d presses timed (%d not heard or not dated): %d over 12 ms, %d over 16 ms; median (slowest):\n"
                     "    sent>X %s, the server ready without a core %s; X>queued %s, the window's thread ready "
                     "without a core %s and running %s; queued>taken %s; taken>heard %s; in all %s\n",
                     (int)done.size(), unheard, over12, over16, spread (toX).toRawUTF8(),
                     spread (serverWaits).toRawUTF8(), spread (toQueued).toRawUTF8(), spread (windowWaits).toRawUTF8(),
                     spread (windowRuns).toRawUTF8(), spread (toTaken).toRawUTF8(), spread (toHeard).toRawUTF8(),
                     spread (total).toRawUTF8());
        std::fflush (stdout);
        failed = done.empty() ? 1 : 0;

        window.clearContentComponent();
        main.reset();
        engine.reset();
    }
    XCloseDisplay (x);
    setFolderBases (platform::systemFolderBases());
    return failed;
}
