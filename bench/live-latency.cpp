// The program's output on a private PulseAudio null sink (its threads at real-time priority, as a
// desktop's server runs), through the device a first start opens: the sound server's own type at
// the sink's rate, 256-frame blocks. Prints
//   - the latency the server reports for the program's stream (`pactl list sink-inputs`: buffer
//     and sink) beside the program's own reading of it;
//   - the time from a pad hit given to the engine to its first sample at the sink, as a record
//     stream of the sink's monitor dates it by the server's timing (the monitor's own latency
//     taken out);
//   - for each of the clip alone, the drums with a looper layer of them and the clip, and a chord
//     on the synth while its knobs move: the gaps longer than 5 ms in a recording of the sink's
//     monitor (digital silence: nothing reached the sink), the underruns the server reported and
//     the late callbacks on the program's own clock; beside them, on the same daemon, each into a
//     sink of its own, the gaps of `paplay --latency-msec=20` of pink noise (the server's own
//     client) and of bench-fifo-pulse-player (one SCHED_FIFO thread answering the server at once on
//     a stream that asks what the program's asks); and from the stream's trace, which thread each
//     of the program's underruns waited for;
// once on a quiet machine and once with stress-ng loading every core.
//
//   bench-live-latency [--seconds <s> (60)] [--hits <n> (20)] [--plays] [--full] [--buffer <frames>]
//                      [--rate <Hz>] [--alsa] [--fifo-server] [--hits-table] [plain|stress|both (both)]
//
// --plays plays the clip alone ten times for a tenth of the seconds each, started and stopped as a
// preview is, over a quiet held note so that only a gap is silent; --full plays the clip, the drums
// and a chord at once instead of the three scenes. --buffer and --rate ask the device for another
// block size or rate than the ones the program chooses. --alsa plays through ALSA's default device
// (the server's ALSA plug-in) instead, as the program did before it had a device type of its own.
// --fifo-server runs the daemon's main thread at SCHED_FIFO too: PulseAudio's --realtime makes its
// sinks' threads real-time, but every request for sound and every client's answer pass through
// its main thread, which it runs at nice -11, and which a loaded machine holds back.
// --hits-table prints instead, at 128 and 256 frames with the server's main thread at its own
// priority and at SCHED_FIFO, the time from a pad hit to the sink for the first hit after a rest
// and for hits while a quiet clip plays, beside the same burst through paplay --latency-msec=5.
#include "arrange/looper-engine.h"
#include "audio/audio-device-setup.h"
#include "audio/device-callback-output-stage.h"
#include "audio/device-callback.h"
#include "audio/output-stage.h"
#include "drum-pattern.h"
#include "drums/drum-rack.h"
#include "keys/keyboard-synth.h"
#include "platform/process-runner.h"
#include "platform/pulse-input.h"
#include "platform/pulse-playback.h"
#include "platform/sound-server-device.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"
#include "rig/timing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> noiseTone (int frames, float hz, float level, float noise)
{
    juce::AudioBuffer<float> b (2, frames);
    juce::Random random (11);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i,
                         level * std::sin (juce::MathConstants<float>::twoPi * hz * (float)i / (float)rate) +
                             noise * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}

// What the hit pad plays: a 30 ms burst of noise over a tone.
juce::AudioBuffer<float> hitBurst()
{
    return noiseTone ((int)(rate * 0.03), 1000.0f, 0.4f, 0.2f);
}

struct Scene
{
    OutputStage stage;
    DrumRack drums;
    KeyboardSynth synth;
    LooperEngine looper;

    enum Kind
    {
        hits,      // nothing plays but the hit pad: a 30 ms burst of noise
        clip,      // the clip alone
        looping,   // the drums, a looper layer recorded from them, and the clip
        knobs,     // a chord on the synth while its knobs move
        full,      // the clip, a drum pattern and a chord
        clipAlone, // the clip over a quiet note, started and stopped as a preview is
    };

    explicit Scene (Kind k) : kind (k)
    {
        stage.setDrumRack (&drums.getPlayer());
        stage.setKeyboardSynth (&synth.getPlayer());
        stage.setLooper (&looper.getPlayer());
        stage.setTempo (120.0);
        drums.setHear (false);
        if (kind == hits)
        {
            drums.setPadSample (0, hitBurst(), rate, "hit", {});
            return;
        }
        if (kind == looping || kind == full)
        {
            for (int p = 0; p < 4; ++p)
                drums.setPadSample (p, noiseTone (12000, 80.0f + 60.0f * (float)p, 0.3f, 0.05f), rate, "pad", {});
            loopDrumPattern (drums, 4, 4);
        }
        if (kind == knobs || kind == full || kind == clipAlone)
        {
            auto keys = synth.getSettings();
            keys.model = 1;
            synth.setSettings (keys);
            for (int note : kind == clipAlone ? std::vector<int>{57} : std::vector<int>{48, 55, 60, 64})
                synth.noteOn (note, kind == clipAlone ? 0.1f : 0.6f);
        }
        if (kind != knobs)
        {
            sound = std::make_shared<juce::AudioBuffer<float>> (noiseTone ((int)rate * 4, 330.0f, 0.1f, 0.2f));
            stage.setPreviewSource (sound, rate);
            stage.setPreviewLooping (true);
        }
    }

    ~Scene()
    {
        stage.setDrumRack (nullptr);
        stage.setKeyboardSynth (nullptr);
        stage.setLooper (nullptr);
    }

    const char* name() const
    {
        switch (kind)
        {
        case clip:
            return "the clip";
        case looping:
            return "drums, looper and clip";
        case knobs:
            return "the synth, its knobs moving";
        case full:
            return "clip, drums and synth";
        case clipAlone:
            return "ten plays of the clip";
        case hits:
            break;
        }
        return "the pad";
    }

    // Message thread, once the sound runs: the looper takes a two-second layer of what plays.
    void begin()
    {
        if (kind != knobs)
            stage.startPreview();
        if (kind == looping)
        {
            looper.setSource (0);
            looper.armLayer ((int)(rate * 2.0));
        }
    }

    // Message thread, every 20 ms or so while the scene plays: the knobs turn, the looper hears of
    // its finished layer.
    void step (double secondsIn)
    {
        if (kind == looping)
            looper.getState();
        if (kind != knobs)
            return;
        auto keys = synth.getSettings();
        const auto phase = (float)(secondsIn * 0.7);
        keys.cutoff = 300.0f + 7000.0f * (0.5f + 0.5f * std::sin (phase * juce::MathConstants<float>::twoPi));
        keys.resonance = 0.1f + 0.6f * (0.5f + 0.5f * std::sin (phase * 3.1f));
        keys.filterEnv = 0.2f + 0.2f * std::sin (phase * 1.7f);
        keys.drive = 0.3f + 0.3f * std::sin (phase * 2.3f);
        synth.setSettings (keys);
    }

    Kind kind;
    SharedAudioBuffer sound;
};

struct Gaps
{
    int count = 0;
    double longestMs = 0.0, totalMs = 0.0;
};

// Runs of digital silence on both channels longer than 5 ms, between the first and the last sound.
Gaps findGaps (const juce::AudioBuffer<float>& heard)
{
    Gaps gaps;
    const int n = heard.getNumSamples();
    if (heard.getNumChannels() < 2 || n == 0)
        return gaps;
    const auto silent = [&] (int i)
    { return std::abs (heard.getSample (0, i)) < 1.0e-7f && std::abs (heard.getSample (1, i)) < 1.0e-7f; };
    int first = 0, last = n - 1;
    while (first < n && silent (first))
        ++first;
    while (last > first && silent (last))
        --last;
    for (int i = first; i <= last;)
    {
        if (!silent (i))
        {
            ++i;
            continue;
        }
        int j = i;
        while (j <= last && silent (j))
            ++j;
        const double ms = (j - i) * 1000.0 / rate;
        if (ms > 5.0)
        {
            ++gaps.count;
            gaps.totalMs += ms;
            gaps.longestMs = std::max (gaps.longestMs, ms);
        }
        i = j;
    }
    return gaps;
}

// A control beside the program on the same daemon, into a null sink of its own whose monitor is
// recorded: paplay of pink noise asking for 20 ms (the server's own client), or the FIFO player (one
// SCHED_FIFO thread answering each request at once on a stream asking what the program's asks).
// The gaps they have are the server's and the machine's.
struct Control
{
    Control (rig::PulseDaemon& d, juce::String sinkName) : daemon (d), sink (std::move (sinkName)) {}

    bool load()
    {
        return daemon.pactl ({"load-module", "module-null-sink", "sink_name=" + sink, "rate=48000", "channels=2"})
                   .exitCode == 0;
    }

    bool start (const juce::StringArray& arguments)
    {
        player = std::make_unique<platform::ProcessRunner>();
        recorder = std::make_unique<platform::ProcessRunner>();
        platform::ProcessRunner::Options rec;
        rec.arguments = {"parec",
                         "--raw",
                         "-d",
                         sink + ".monitor",
                         "--format=float32le",
                         "--rate=48000",
                         "--channels=2",
                         "--latency-msec=10"};
        rec.environment = daemon.clientEnvironment();
        rec.stderrMode = platform::ProcessRunner::Output::discard;
        if (!recorder->start (rec))
            return false;
        // A new null sink renders in long blocks until it starts over with its reader's short one.
        juce::Thread::sleep (300);
        daemon.pactl ({"suspend-sink", sink, "1"});
        daemon.pactl ({"suspend-sink", sink, "0"});
        platform::ProcessRunner::Options play;
        play.arguments = arguments;
        play.environment = daemon.clientEnvironment();
        play.stderrMode = platform::ProcessRunner::Output::discard;
        return player->start (play);
    }

    // Ends the player (what it printed in `said`) and the recording, and returns what the sink played.
    juce::AudioBuffer<float> stop (juce::String& said)
    {
        player->terminate (1500);
        said = player->readAllText (1000).trim();
        recorder->terminate (500);
        const auto raw = recorder->readAll (2000);
        const int frames = (int)(raw.getSize() / (2 * sizeof (float)));
        juce::AudioBuffer<float> heard (2, frames);
        const auto* samples = static_cast<const float*> (raw.getData());
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                heard.setSample (c, i, samples[i * 2 + c]);
        return heard;
    }

    rig::PulseDaemon& daemon;
    juce::String sink;
    std::unique_ptr<platform::ProcessRunner> player, recorder;
};

juce::File benchFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

// The FIFO player's underruns on the monotonic clock, in ns, from its events file.
std::vector<int64_t> controlUnderruns (const juce::File& events)
{
    std::vector<int64_t> at;
    for (const auto& line : juce::StringArray::fromLines (events.loadFileAsString()))
        if (line.startsWith ("underflow "))
            at.push_back (line.fromFirstOccurrenceOf (" ", false, false)
                              .upToFirstOccurrenceOf (" ", false, false)
                              .getLargeIntValue());
    return at;
}

// What each of the program's underruns waited for, from its stream's trace. In the 25 ms before
// the server's news of an underrun (the request that came with it left out), either a request was
// answered late (the render, or the loop thread that runs it, behind: the longest time from a
// request to its write) or every request was answered at once and the requests themselves came
// too late (the server's threads, or the machine holding them back). Beside it, whether the FIFO
// player on the same daemon ran dry within 50 ms.
struct TraceFacts
{
    int underruns = 0, answeredLate = 0, serverLate = 0, withControl = 0;
    double longestAskGapMs = 0.0;  // between two of the server's requests
    double longestAnswerMs = 0.0;  // from a request to the write that answered it
    double longestRenderMs = 0.0;  // one block's render
    double longestSilenceMs = 0.0; // the server's longest silence before an underrun it met at once
    int events = 0;
};

TraceFacts readTrace (const platform::PlaybackTrace& trace, const std::vector<int64_t>& control)
{
    using Kind = platform::PlaybackTrace::Kind;
    TraceFacts facts;
    const auto n = trace.size();
    facts.events = (int)n;
    const auto& e = trace.events;
    const auto ms = [] (int64_t ns) { return (double)ns / 1.0e6; };
    constexpr int64_t window = 25000000;
    constexpr int64_t lateAnswer = 2000000; // a request answered more than 2 ms after it came
    std::vector<int64_t> asks, lateAnswers;
    int64_t pendingAsk = -1, renderFrom = -1;
    for (size_t i = 0; i < n; ++i)
    {
        const auto& ev = e[i];
        if (ev.kind == Kind::asked)
        {
            if (!asks.empty())
                facts.longestAskGapMs = std::max (facts.longestAskGapMs, ms (ev.ns - asks.back()));
            asks.push_back (ev.ns);
            pendingAsk = ev.ns;
            renderFrom = ev.ns;
        }
        else if (ev.kind == Kind::rendered)
        {
            if (renderFrom >= 0)
                facts.longestRenderMs = std::max (facts.longestRenderMs, ms (ev.ns - renderFrom));
            renderFrom = ev.ns;
        }
        else if (ev.kind == Kind::fed && pendingAsk >= 0)
        {
            const auto took = ev.ns - pendingAsk;
            facts.longestAnswerMs = std::max (facts.longestAnswerMs, ms (took));
            if (took > lateAnswer)
                lateAnswers.push_back (ev.ns);
            pendingAsk = renderFrom = -1;
        }
    }

    for (size_t i = 0; i < n; ++i)
    {
        if (e[i].kind != Kind::underflow)
            continue;
        const auto at = e[i].ns;
        ++facts.underruns;
        // The request that came with the news is the server's answer to the underrun itself.
        auto last = std::upper_bound (asks.begin(), asks.end(), at);
        if (last != asks.begin())
            --last;
        const auto until = last != asks.end() && at - *last < 2000000 ? *last : at;
        if (std::any_of (lateAnswers.begin(), lateAnswers.end(),
                         [&] (int64_t answered) { return answered <= until && answered > until - window; }))
            ++facts.answeredLate;
        else
        {
            ++facts.serverLate;
            double silence = 0.0;
            for (auto it = std::lower_bound (asks.begin(), asks.end(), until - window); it != asks.end() && *it <= at;
                 ++it)
                if (it != asks.begin())
                    silence = std::max (silence, ms (*it - *(it - 1)));
            facts.longestSilenceMs = std::max (facts.longestSilenceMs, silence);
        }
        if (std::any_of (control.begin(), control.end(), [&] (int64_t c) { return std::abs (c - at) < 50000000; }))
            ++facts.withControl;
    }
    return facts;
}

// The machine beside the program: a plain SCHED_FIFO thread at the render thread's priority that
// sleeps 1 ms at a time, and how late it woke (a core the host took, an interrupt storm).
class FifoSleeper
{
public:
    FifoSleeper()
        : sleeper (
              [this]
              {
                  sched_param param{};
                  param.sched_priority = 20;
                  realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
                  while (!done.load())
                  {
                      const auto before = std::chrono::steady_clock::now();
                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
                      const auto late = std::chrono::duration<double, std::milli> (
                                            std::chrono::steady_clock::now() - before - std::chrono::milliseconds (1))
                                            .count();
                      worst.store (std::max (worst.load(), late));
                      if (late > 5.0)
                          over5.fetch_add (1);
                  }
              })
    {
    }
    ~FifoSleeper()
    {
        done = true;
        sleeper.join();
    }
    juce::String describe() const
    {
        return juce::String (realtime ? "a SCHED_FIFO" : "a plain (SCHED_FIFO refused)") +
               " thread sleeping 1 ms woke up to " + juce::String (worst.load(), 1) + " ms late, " +
               juce::String (over5.load()) + " times over 5 ms";
    }

private:
    std::atomic<bool> done{false}, realtime{false};
    std::atomic<double> worst{0.0};
    std::atomic<int> over5{0};
    std::thread sleeper; // last: it starts once the rest is built
};

// The output as the program plays it: handed straight to the device where the manager is the
// program's own, else on the manager's list.
void attachOutput (juce::AudioDeviceManager& manager, juce::AudioIODeviceCallback& output)
{
    if (auto* own = dynamic_cast<ProgramDeviceManager*> (&manager))
        own->setRenderCallback (&output);
    else
        manager.addAudioCallback (&output);
}

void detachOutput (juce::AudioDeviceManager& manager, juce::AudioIODeviceCallback& output)
{
    if (auto* own = dynamic_cast<ProgramDeviceManager*> (&manager))
        own->setRenderCallback (nullptr);
    else
        manager.removeAudioCallback (&output);
}

void pump (double ms)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// The monitor's frames dated against the latest hit: the first sample over 0.01 after it gives
// its delay in ms, and the hit is done.
platform::PulseInput::BlockCallback datesHits (std::atomic<double>& hitAt, std::vector<double>& delays,
                                               std::mutex& delaysLock)
{
    return [&] (const float* const* channels, int, int frames, double firstFrameMs)
    {
        const double at = hitAt.load();
        if (at < 0.0)
            return;
        for (int i = 0; i < frames; ++i)
            if (std::abs (channels[0][i]) > 0.01f)
            {
                const std::lock_guard<std::mutex> held (delaysLock);
                delays.push_back (firstFrameMs + i * 1000.0 / rate - at);
                hitAt.store (-1.0);
                return;
            }
    };
}

// Hits pad 0 every 300 ms and dates its first sample at the sink by a record stream of the monitor;
// returns the delays in ms (empty when the monitor could not be recorded). With `rested`, each hit
// waits (up to 8 s) until the output rests instead, and `missed` counts the hits it did not.
std::vector<double> measureHits (rig::PulseDaemon& daemon, DrumRack& drums, int hits,
                                 const std::function<bool()>& rested = {}, int* missed = nullptr,
                                 const std::function<void (bool before)>& aroundHit = {})
{
    std::atomic<double> hitAt{-1.0};
    std::vector<double> delays;
    std::mutex delaysLock;
    platform::PulseInput monitor;
    juce::String error;
    const bool started =
        monitor.start (daemon.getMonitorSourceName(), rate, datesHits (hitAt, delays, delaysLock), error);
    if (!started)
    {
        std::printf ("the monitor did not open: %s\n", error.toRawUTF8());
        return {};
    }
    pump (1000);
    if (!rested)
    {
        // The output may have come to rest meanwhile: a hit not counted wakes it, so that these
        // hits are those of a stream that plays (the first after a rest has its own row).
        drums.triggerPad (0, 1.0f);
        pump (300);
    }
    for (int hit = 0; hit < hits; ++hit)
    {
        if (rested)
        {
            const auto until = juce::Time::getMillisecondCounterHiRes() + 8000.0;
            while (!rested() && juce::Time::getMillisecondCounterHiRes() < until)
                pump (50);
            pump (200); // well into the rest: the stream has run dry
            if (!rested() && missed != nullptr)
                ++*missed;
        }
        if (aroundHit)
            aroundHit (true);
        hitAt.store (juce::Time::getMillisecondCounterHiRes());
        drums.triggerPad (0, 1.0f);
        pump (300);
        if (aroundHit)
            aroundHit (false);
        hitAt.store (-1.0);
    }
    monitor.stop();
    const std::lock_guard<std::mutex> held (delaysLock);
    return delays;
}

// The private server, its main thread at SCHED_FIFO when asked; false, said, when it did not start.
bool startDaemon (rig::PulseDaemon& daemon, bool fifoServer)
{
    if (!daemon.start())
    {
        std::printf ("the daemon did not start: %s\n", daemon.getErrorText().toRawUTF8());
        return false;
    }
    if (fifoServer && !daemon.runMainThreadRealtime())
        std::printf ("the daemon's main thread could not be made SCHED_FIFO\n");
    return true;
}

int runOnce (bool stress, double seconds, int hits, bool plays, bool full, int buffer, double deviceRate, bool alsa,
             bool fifoServer)
{
    rig::PulseDaemon daemon;
    if (!startDaemon (daemon, fifoServer))
        return 1;
    rig::TempFolder folder;
    std::unique_ptr<juce::AudioDeviceManager> manager;
    if (alsa)
        manager = std::make_unique<juce::AudioDeviceManager>();
    else
        manager = std::make_unique<ProgramDeviceManager>();
    AudioDeviceSetup setup (*manager, folder / "audio-device.xml");
    const auto opened = setup.openSaved();
    if (buffer > 0 || deviceRate > 0.0)
        setup.applyOutputSetup (false, {}, deviceRate > 0.0, deviceRate, buffer > 0, buffer);
    auto* device = deviceBehindHandover (manager->getCurrentAudioDevice());
    if (device == nullptr)
    {
        std::printf ("no device: %s\n", opened.toRawUTF8());
        return 1;
    }

    platform::ProcessRunner load;
    if (stress)
    {
        platform::ProcessRunner::Options options;
        options.arguments = {"stress-ng", "--cpu", juce::String (juce::SystemStats::getNumCpus()), "--timeout",
                             juce::String ((int)(seconds * 4.0) + 60) + "s"};
        options.stdoutMode = options.stderrMode = platform::ProcessRunner::Output::discard;
        if (!load.start (options))
        {
            std::printf ("stress-ng did not start (install it: apt-get install stress-ng)\n");
            return 1;
        }
        pump (1000);
    }
    const char* loadName = stress ? "stress-ng on every core" : "quiet";
    std::printf ("%s: %s \"%s\" at %.0f Hz, %d-frame blocks\n", loadName,
                 manager->getCurrentAudioDeviceType().toRawUTF8(), device->getName().toRawUTF8(),
                 device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());

    // The pad hits, nothing else playing.
    {
        Scene scene (Scene::hits);
        InputTap recorder;
        DeviceOutput output (scene.stage, recorder);
        output.askForRealtimeScheduling();
        attachOutput (*manager, output);
        pump (1500);
        const auto streams = rig::ownPlaybackStreams (daemon);
        const auto facts = streams.empty() ? rig::OwnPlaybackStream{} : streams.front();
        platform::SoundServerPlayback own;
        const bool ours = platform::readSoundServerPlayback (device, own);
        std::printf ("  stream \"%s\" (%s): buffer latency %.1f ms, sink latency %.1f ms, %.1f ms in all",
                     facts.mediaName.toRawUTF8(), facts.spec.toRawUTF8(), facts.bufferMs, facts.sinkMs,
                     facts.bufferMs + facts.sinkMs);
        if (ours)
            std::printf ("; the program reads %.1f ms (granted %.1f ms)", own.latencyMs, own.targetMs);
        std::printf ("\n");
        auto delays = measureHits (daemon, scene.drums, hits);
        const auto print = [&] (const char* what, std::vector<double>& found, int asked)
        {
            std::sort (found.begin(), found.end());
            if (found.empty())
                std::printf ("  %s: none heard\n", what);
            else
                std::printf ("  %s: median %.1f ms, fastest %.1f ms, slowest %.1f ms (%d of %d heard)\n", what,
                             found[found.size() / 2], found.front(), found.back(), (int)found.size(), asked);
        };
        print ("pad hit to the sink", delays, hits);

        // The first hit after the output came to rest, each after its stream ran dry.
        if (ours)
        {
            const auto restHits = std::max (3, hits / 3);
            int missed = 0;
            const auto rested = [device]
            {
                platform::SoundServerPlayback now;
                return platform::readSoundServerPlayback (device, now) && now.resting;
            };
            platform::SoundServerPlayback before, after;
            platform::readSoundServerPlayback (device, before);
            // The underruns in the 300 ms from each hit after a rest: the stream's start from dry.
            int atHit = 0, afterHits = 0;
            const auto around = [&] (bool beforeHit)
            {
                platform::SoundServerPlayback now;
                platform::readSoundServerPlayback (device, now);
                if (beforeHit)
                    atHit = now.underruns;
                else
                    afterHits += now.underruns - atHit;
            };
            auto afterRest = measureHits (daemon, scene.drums, restHits, rested, &missed, around);
            platform::readSoundServerPlayback (device, after);
            print ("first hit after rest", afterRest, restHits);
            std::printf ("    %d rests, %d of %d hits found the output awake; %d underruns counted meanwhile, %d of "
                         "them in the 300 ms from a hit\n",
                         after.rests - before.rests, missed, restHits, after.underruns - before.underruns, afterHits);
        }
        detachOutput (*manager, output);
    }

    // The scenes, each recorded from the monitor, the controls beside them.
    Control paplay (daemon, "tundrel_ref"), fifo (daemon, "tundrel_fifo");
    if (!paplay.load() || !fifo.load())
    {
        std::printf ("the controls' sinks could not be loaded\n");
        return 1;
    }
    const auto pink = folder / "reference.wav";
    {
        platform::ProcessRunner::Options sox;
        sox.arguments.addTokens ("sox -n -r 48000 -c 2 -b 16", false);
        sox.arguments.add (pink.getFullPathName());
        sox.arguments.addTokens ("synth " + juce::String (seconds + 5.0) + " pinknoise vol 0.3", false);
        platform::ProcessRunner::run (sox, 60000);
    }
    const auto player = benchFolder().getChildFile ("bench-fifo-pulse-player");
    std::vector<Scene::Kind> kinds;
    if (plays)
        kinds = {Scene::clipAlone};
    else if (full)
        kinds = {Scene::full};
    else
        kinds = {Scene::clip, Scene::looping, Scene::knobs};
    for (const auto kind : kinds)
    {
        Scene scene (kind);
        InputTap recorder;
        DeviceOutput output (scene.stage, recorder);
        OutputStageInputHooks hooks (scene.stage);
        output.setHooks (&hooks);
        output.askForRealtimeScheduling();
        platform::PlaybackTrace trace ((size_t)(seconds * rate / 32.0) + 4096);
        const bool traced = platform::traceSoundServerPlayback (device, &trace);
        rig::MonitorRecorder monitor (daemon);
        if (!monitor.start())
        {
            std::printf ("parec did not start: %s\n", monitor.getErrorText().toRawUTF8());
            return 1;
        }
        const bool paplayed = pink.existsAsFile() && paplay.start ({"paplay", "--device=tundrel_ref",
                                                                    "--latency-msec=20", pink.getFullPathName()});
        const auto events = folder / "fifo-events.txt";
        const bool fifoed =
            player.existsAsFile() &&
            fifo.start (
                {player.getFullPathName(), "--device", "tundrel_fifo", "--seconds",
                 juce::String ((int)std::ceil (seconds + 2.0)), "--events", events.getFullPathName(), "--block",
                 juce::String (device->getCurrentBufferSizeSamples()), "--latency-msec",
                 juce::String (platform::PulsePlayback::targetFramesFor (device->getCurrentBufferSizeSamples(), rate) *
                               1000.0 / rate)});
        platform::SoundServerPlayback before;
        platform::readSoundServerPlayback (device, before);

        attachOutput (*manager, output);
        pump (300);
        const auto stolenBefore = rig::stolenPerCoreMs();
        FifoSleeper machine;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        if (kind == Scene::clipAlone)
            for (int play = 0; play < 10; ++play)
            {
                scene.stage.startPreview();
                pump (seconds * 100.0);
                scene.stage.stopPreview();
            }
        else
        {
            scene.begin();
            for (auto now = started; now - started < seconds * 1000.0; now = juce::Time::getMillisecondCounterHiRes())
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
                scene.step ((now - started) / 1000.0);
            }
        }
        const auto machineSaid = machine.describe();
        const auto stolen = rig::mostStolenMs (stolenBefore, rig::stolenPerCoreMs());
        detachOutput (*manager, output);
        output.setHooks (nullptr);
        platform::traceSoundServerPlayback (device, nullptr);
        const auto heard = monitor.stop();
        const auto gaps = findGaps (heard);
        juce::String paplaySaid, fifoSaid;
        const auto paplayGaps = paplayed ? findGaps (paplay.stop (paplaySaid)) : Gaps{};
        const auto fifoGaps = fifoed ? findGaps (fifo.stop (fifoSaid)) : Gaps{};
        const auto& clock = output.getClock();
        platform::SoundServerPlayback own;
        const int serverUnderruns =
            platform::readSoundServerPlayback (device, own) ? own.underruns - before.underruns : -1;
        std::printf ("  %s for %.0f s: monitor: %d gaps over 5 ms (longest %.1f ms, %.1f ms in all) in %.1f s; %d "
                     "underruns the server reported; %d late callbacks on the program's clock (longest wait %.0f "
                     "ms)\n",
                     scene.name(), seconds, gaps.count, gaps.longestMs, gaps.totalMs, heard.getNumSamples() / rate,
                     serverUnderruns, clock.getLateCallbacks(), (double)clock.getLongestGapNs() / 1.0e6);
        std::printf (
            "    beside it on the same daemon: paplay --latency-msec=20 %s%d gaps over 5 ms (longest %.1f ms); "
            "the FIFO player %s%d gaps over 5 ms (longest %.1f ms): %s\n",
            paplayed ? "" : "(did not run) ", paplayGaps.count, paplayGaps.longestMs, fifoed ? "" : "(did not run) ",
            fifoGaps.count, fifoGaps.longestMs, fifoSaid.isEmpty() ? "(nothing said)" : fifoSaid.toRawUTF8());
        std::printf ("    the machine meanwhile: %s; the host took up to %.0f ms from one core\n",
                     machineSaid.toRawUTF8(), stolen);
        if (traced)
        {
            const auto facts = readTrace (trace, controlUnderruns (events));
            std::printf ("    the program's underruns: %d; %d with a request answered late, %d with every request "
                         "answered at once (the server silent for up to %.1f ms before); %d within 50 ms of one of "
                         "the FIFO player's. The server's requests at most %.1f ms apart; a request answered in up "
                         "to %.1f ms, a block rendered in up to %.1f ms (%d events)\n",
                         facts.underruns, facts.answeredLate, facts.serverLate, facts.longestSilenceMs,
                         facts.withControl, facts.longestAskGapMs, facts.longestAnswerMs, facts.longestRenderMs,
                         facts.events);
        }
        std::fflush (stdout);
    }
    load.terminate (1000);
    manager->closeAudioDevice();
    return 0;
}

// The same burst the pad plays, through `paplay --raw --latency-msec=5` reading the program's
// stdin: silence written at the sink's pace, 1 ms at a time, and the burst written at each hit;
// the time from the write to its first sample at the sink, dated as measureHits dates a hit.
std::vector<double> measurePaplay (rig::PulseDaemon& daemon, const juce::AudioBuffer<float>& burst, int hits)
{
    auto* pipe = ::popen ("exec paplay --raw --latency-msec=5 --format=float32le --rate=48000 --channels=2 "
                          "--client-name=tundrel-bench-paplay",
                          "w");
    if (pipe == nullptr)
        return {};
    std::atomic<double> hitAt{-1.0};
    std::atomic<int> wanted{0};
    std::atomic<bool> done{false};
    std::vector<double> delays;
    std::mutex delaysLock;
    std::thread writer (
        [&]
        {
            constexpr int chunk = 48;
            std::vector<float> frames ((size_t)chunk * 2);
            int burstAt = -1;
            auto due = std::chrono::steady_clock::now();
            while (!done.load())
            {
                if (burstAt < 0 && wanted.exchange (0) > 0)
                {
                    burstAt = 0;
                    hitAt.store (juce::Time::getMillisecondCounterHiRes());
                }
                for (int i = 0; i < chunk; ++i)
                {
                    const auto from =
                        burstAt >= 0 && burstAt + i < burst.getNumSamples() ? burst.getSample (0, burstAt + i) : 0.0f;
                    frames[(size_t)(2 * i)] = frames[(size_t)(2 * i + 1)] = from;
                }
                if (burstAt >= 0 && (burstAt += chunk) >= burst.getNumSamples())
                    burstAt = -1;
                std::fwrite (frames.data(), sizeof (float), frames.size(), pipe);
                std::fflush (pipe);
                due += std::chrono::milliseconds (1);
                std::this_thread::sleep_until (due);
            }
        });
    platform::PulseInput monitor;
    juce::String error;
    monitor.start (daemon.getMonitorSourceName(), rate, datesHits (hitAt, delays, delaysLock), error);
    pump (1500);
    for (int hit = 0; hit < hits; ++hit)
    {
        wanted.store (1);
        pump (300);
        hitAt.store (-1.0);
    }
    monitor.stop();
    done = true;
    writer.join();
    ::pclose (pipe);
    const std::lock_guard<std::mutex> held (delaysLock);
    return delays;
}

juce::String describeDelays (std::vector<double> found, int asked)
{
    std::sort (found.begin(), found.end());
    if (found.empty())
        return "none heard";
    return "median " + juce::String (found[found.size() / 2], 1) + " ms, " + juce::String (found.front(), 1) + " to " +
           juce::String (found.back(), 1) + " ms (" + juce::String ((int)found.size()) + " of " + juce::String (asked) +
           ")";
}

// Hit to sink at 128 and 256 frames, the server's main thread at its own priority and at
// SCHED_FIFO: the first hit after the output came to rest, and hits while a quiet clip plays
// (below the level a hit is found at, so that only the hit counts); beside them the same burst
// through paplay at 5 ms.
int runHitsTable (bool stress, int hits)
{
    const char* loadName = stress ? "stress-ng on every core" : "quiet";
    for (const bool fifoServer : {false, true})
    {
        rig::PulseDaemon daemon;
        if (!startDaemon (daemon, fifoServer))
            return 1;
        platform::ProcessRunner load;
        if (stress)
        {
            platform::ProcessRunner::Options options;
            options.arguments = {"stress-ng", "--cpu", juce::String (juce::SystemStats::getNumCpus()), "--timeout",
                                 "600s"};
            options.stdoutMode = options.stderrMode = platform::ProcessRunner::Output::discard;
            if (!load.start (options))
            {
                std::printf ("stress-ng did not start (install it: apt-get install stress-ng)\n");
                return 1;
            }
            pump (1000);
        }
        std::printf ("%s, the server's main thread %s:\n", loadName, fifoServer ? "SCHED_FIFO" : "at its own priority");
        for (const int block : {128, 256})
        {
            rig::TempFolder folder;
            ProgramDeviceManager manager;
            AudioDeviceSetup setup (manager, folder / "audio-device.xml");
            setup.openSaved();
            setup.applyOutputSetup (false, {}, false, 0.0, true, block);
            if (manager.getCurrentAudioDevice() == nullptr)
            {
                std::printf ("  no device\n");
                return 1;
            }
            Scene scene (Scene::hits);
            InputTap recorder;
            DeviceOutput output (scene.stage, recorder);
            output.askForRealtimeScheduling();
            attachOutput (manager, output);
            auto* device = manager.getOpenDevice();
            const auto rested = [device]
            {
                platform::SoundServerPlayback now;
                return platform::readSoundServerPlayback (device, now) && now.resting;
            };
            int missed = 0;
            const auto atRest = measureHits (daemon, scene.drums, hits, rested, &missed);
            auto quiet = std::make_shared<juce::AudioBuffer<float>> (noiseTone ((int)rate * 4, 330.0f, 0.003f, 0.0f));
            scene.stage.setPreviewSource (quiet, rate);
            scene.stage.setPreviewLooping (true);
            scene.stage.startPreview();
            pump (500);
            const auto streams = rig::ownPlaybackStreams (daemon);
            platform::SoundServerPlayback beforePlaying, own;
            platform::readSoundServerPlayback (device, beforePlaying);
            const auto playing = measureHits (daemon, scene.drums, hits);
            platform::readSoundServerPlayback (device, own);
            scene.stage.stopPreview();
            detachOutput (manager, output);
            const auto awake = " (" + juce::String (missed) + " found it awake)";
            std::printf ("  %d frames (pactl: %.1f ms held): at rest %s%s; while a clip plays %s; %d underruns in all, "
                         "%d of them while the clip played\n",
                         block, streams.empty() ? -1.0 : streams.front().bufferMs + streams.front().sinkMs,
                         describeDelays (atRest, hits).toRawUTF8(), missed > 0 ? awake.toRawUTF8() : "",
                         describeDelays (playing, hits).toRawUTF8(), own.underruns,
                         own.underruns - beforePlaying.underruns);
            std::fflush (stdout);
        }
        std::printf ("  the same burst through paplay --latency-msec=5: %s\n",
                     describeDelays (measurePaplay (daemon, hitBurst(), hits), hits).toRawUTF8());
        std::fflush (stdout);
        load.terminate (1000);
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    int hits = 20;
    bool plays = false, alsa = false, full = false, fifoServer = false, hitsTable = false;
    int buffer = 0;
    double deviceRate = 0.0;
    juce::String which = "both";
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::max (1.0, juce::String (argv[++i]).getDoubleValue());
        else if (arg == "--hits" && i + 1 < argc)
            hits = std::max (1, juce::String (argv[++i]).getIntValue());
        else if (arg == "--plays")
            plays = true;
        else if (arg == "--full")
            full = true;
        else if (arg == "--fifo-server")
            fifoServer = true;
        else if (arg == "--alsa")
            alsa = true;
        else if (arg == "--buffer" && i + 1 < argc)
            buffer = juce::String (argv[++i]).getIntValue();
        else if (arg == "--rate" && i + 1 < argc)
            deviceRate = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--hits-table")
            hitsTable = true;
        else
            which = arg;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    int failed = 0;
    if (hitsTable)
    {
        if (which != "stress")
            failed += runHitsTable (false, hits);
        if (which != "plain")
            failed += runHitsTable (true, hits);
        return failed == 0 ? 0 : 1;
    }
    if (which != "stress")
        failed += runOnce (false, seconds, hits, plays, full, buffer, deviceRate, alsa, fifoServer);
    if (which != "plain")
        failed += runOnce (true, seconds, hits, plays, full, buffer, deviceRate, alsa, fifoServer);
    return failed == 0 ? 0 : 1;
}
