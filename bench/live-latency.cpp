// The program's output on a private PulseAudio null sink (its threads at real-time priority, as a
// desktop's server runs), through the device a first start opens: the sound server's own type at
// the server's rate, 256-frame blocks. Prints
//   - the latency the server reports for the program's stream (`pactl list sink-inputs`: buffer
//     and sink) beside the program's own reading of it;
//   - the time from a pad hit given to the engine to its first sample at the sink, as a record
//     stream of the sink's monitor dates it by the server's timing (the monitor's own latency
//     taken out);
//   - with a clip, the drums and the synth playing, the late callbacks and the underruns the
//     program counted on its own clock, and the gaps longer than 5 ms in a recording of the
//     sink's monitor (digital silence: nothing reached the sink); beside it, the gaps of
//     `paplay --latency-msec=20` of pink noise into a sink of its own on the same daemon: the
//     sound server's own with a 20 ms client;
// once on a quiet machine and once with stress-ng loading every core.
//
//   bench-live-latency [--seconds <s> (60)] [--hits <n> (20)] [--plays] [--buffer <frames>]
//                      [--rate <Hz>] [--alsa] [plain|stress|both (both)]
//
// --plays plays the clip alone ten times for a tenth of the seconds each, started and stopped as a
// preview is, over a quiet held note so that only a gap is silent. --buffer and --rate ask the
// device for another block size or rate than the ones the program chooses. --alsa plays through
// ALSA's default device (the server's ALSA plug-in) instead, as the program did before it had a
// device type of its own.
#include "audio/audio-device-setup.h"
#include "audio/device-callback-output-stage.h"
#include "audio/device-callback.h"
#include "audio/output-stage.h"
#include "drum-pattern.h"
#include "drums/drum-rack.h"
#include "keys/keyboard-synth.h"
#include "platform/process-runner.h"
#include "platform/pulse-input.h"
#include "platform/sound-server-device.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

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

struct Scene
{
    OutputStage stage;
    DrumRack drums;
    KeyboardSynth synth;

    enum Kind
    {
        hits,     // nothing plays but the hit pad: a 30 ms burst of noise
        full,     // the clip, a drum pattern and a chord
        clipAlone // the clip over a quiet note
    };

    explicit Scene (Kind kind)
    {
        stage.setDrumRack (&drums.getPlayer());
        stage.setKeyboardSynth (&synth);
        stage.setTempo (120.0);
        drums.setHear (false);
        if (kind == hits)
        {
            drums.setPadSample (0, noiseTone ((int)(rate * 0.03), 1000.0f, 0.4f, 0.2f), rate, "hit", {});
            return;
        }
        const bool clipOnly = kind == clipAlone;
        if (!clipOnly)
        {
            for (int p = 0; p < 4; ++p)
                drums.setPadSample (p, noiseTone (12000, 80.0f + 60.0f * (float)p, 0.3f, 0.05f), rate, "pad", {});
            loopDrumPattern (drums, 4, 4);
        }
        auto keys = synth.getSettings();
        keys.model = 1;
        synth.setSettings (keys);
        for (int note : clipOnly ? std::vector<int>{57} : std::vector<int>{48, 55, 60, 64})
            synth.noteOn (note, clipOnly ? 0.1f : 0.6f);
        clip = std::make_shared<juce::AudioBuffer<float>> (noiseTone ((int)rate * 4, 330.0f, 0.1f, 0.2f));
        stage.setPreviewSource (clip, rate);
        stage.setPreviewLooping (true);
    }

    ~Scene()
    {
        stage.setDrumRack (nullptr);
        stage.setKeyboardSynth (nullptr);
    }

    SharedAudioBuffer clip;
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

// paplay of pink noise asking for 20 ms into a null sink of its own on the same daemon, and its
// monitor recorded: the gaps the sound server itself makes for a client of that latency.
struct Reference
{
    explicit Reference (rig::PulseDaemon& d) : daemon (d) {}

    bool start (const juce::File& folder, double seconds)
    {
        const auto wav = folder.getChildFile ("reference.wav");
        platform::ProcessRunner::Options sox;
        sox.arguments = {"sox",
                         "-n",
                         "-r",
                         "48000",
                         "-c",
                         "2",
                         "-b",
                         "16",
                         wav.getFullPathName(),
                         "synth",
                         juce::String (seconds + 5.0),
                         "pinknoise",
                         "vol",
                         "0.3"};
        if (platform::ProcessRunner::run (sox, 60000).exitCode != 0 ||
            daemon.pactl ({"load-module", "module-null-sink", "sink_name=tundrel_ref", "rate=48000", "channels=2"})
                    .exitCode != 0)
            return false;
        platform::ProcessRunner::Options rec;
        rec.arguments = {"parec",
                         "--raw",
                         "-d",
                         "tundrel_ref.monitor",
                         "--format=float32le",
                         "--rate=48000",
                         "--channels=2",
                         "--latency-msec=10"};
        rec.environment = daemon.clientEnvironment();
        rec.stderrMode = platform::ProcessRunner::Output::discard;
        if (!recorder.start (rec))
            return false;
        // A new null sink renders in long blocks until it starts over with its reader's short one.
        juce::Thread::sleep (300);
        daemon.pactl ({"suspend-sink", "tundrel_ref", "1"});
        daemon.pactl ({"suspend-sink", "tundrel_ref", "0"});
        platform::ProcessRunner::Options play;
        play.arguments = {"paplay", "--device=tundrel_ref", "--latency-msec=20", wav.getFullPathName()};
        play.environment = daemon.clientEnvironment();
        play.stdoutMode = play.stderrMode = platform::ProcessRunner::Output::discard;
        return player.start (play);
    }

    juce::AudioBuffer<float> stop()
    {
        player.terminate (500);
        recorder.terminate (500);
        const auto raw = recorder.readAll (2000);
        const int frames = (int)(raw.getSize() / (2 * sizeof (float)));
        juce::AudioBuffer<float> heard (2, frames);
        const auto* samples = static_cast<const float*> (raw.getData());
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                heard.setSample (c, i, samples[i * 2 + c]);
        return heard;
    }

    rig::PulseDaemon& daemon;
    platform::ProcessRunner player, recorder;
};

void pump (double ms)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// Hits pad 0 every 300 ms and dates its first sample at the sink by a record stream of the monitor;
// returns the delays in ms (empty when the monitor could not be recorded).
std::vector<double> measureHits (rig::PulseDaemon& daemon, DrumRack& drums, int hits)
{
    std::atomic<double> hitAt{-1.0};
    std::vector<double> delays;
    std::mutex delaysLock;
    platform::PulseInput monitor;
    juce::String error;
    const bool started = monitor.start (
        daemon.getMonitorSourceName(), rate,
        [&] (const float* const* channels, int, int frames, double firstFrameMs)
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
        },
        error);
    if (!started)
    {
        std::printf ("the monitor did not open: %s\n", error.toRawUTF8());
        return {};
    }
    pump (1000);
    for (int hit = 0; hit < hits; ++hit)
    {
        hitAt.store (juce::Time::getMillisecondCounterHiRes());
        drums.triggerPad (0, 1.0f);
        pump (300);
        hitAt.store (-1.0);
    }
    monitor.stop();
    const std::lock_guard<std::mutex> held (delaysLock);
    return delays;
}

int runOnce (bool stress, double seconds, int hits, bool plays, int buffer, double deviceRate, bool alsa)
{
    rig::PulseDaemon daemon;
    if (!daemon.start())
    {
        std::printf ("the daemon did not start: %s\n", daemon.getErrorText().toRawUTF8());
        return 1;
    }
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
    auto* device = manager->getCurrentAudioDevice();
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
                             juce::String ((int)seconds + 60) + "s"};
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
        manager->addAudioCallback (&output);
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
        manager->removeAudioCallback (&output);
        std::sort (delays.begin(), delays.end());
        if (delays.empty())
            std::printf ("  pad hits: none heard\n");
        else
            std::printf ("  pad hit to the sink: median %.1f ms, fastest %.1f ms, slowest %.1f ms (%d of %d heard)\n",
                         delays[delays.size() / 2], delays.front(), delays.back(), (int)delays.size(), hits);
    }

    // The clip, the drums and the synth, recorded from the monitor.
    Scene scene (plays ? Scene::clipAlone : Scene::full);
    InputTap recorder;
    DeviceOutput output (scene.stage, recorder);
    OutputStageInputHooks hooks (scene.stage);
    output.setHooks (&hooks);
    output.askForRealtimeScheduling();
    rig::MonitorRecorder monitor (daemon);
    if (!monitor.start())
    {
        std::printf ("parec did not start: %s\n", monitor.getErrorText().toRawUTF8());
        return 1;
    }
    Reference reference (daemon);
    const bool referenced = reference.start (folder.get(), seconds);

    manager->addAudioCallback (&output);
    if (plays)
        for (int play = 0; play < 10; ++play)
        {
            scene.stage.startPreview();
            pump (seconds * 100.0);
            scene.stage.stopPreview();
        }
    else
    {
        scene.stage.startPreview();
        pump (seconds * 1000.0);
    }
    manager->removeAudioCallback (&output);
    output.setHooks (nullptr);
    load.terminate (1000);
    const auto heard = monitor.stop();
    const auto gaps = findGaps (heard);
    const auto referenceGaps = referenced ? findGaps (reference.stop()) : Gaps{};
    const auto& clock = output.getClock();
    platform::SoundServerPlayback own;
    const int serverUnderruns = platform::readSoundServerPlayback (device, own) ? own.underruns : -1;
    std::printf ("  %s %.0f s: %d late callbacks, %d underruns on the program's clock (longest wait %.0f ms, lacked "
                 "up to %.0f ms), %d the server reported; monitor: %d gaps over 5 ms (longest %.1f ms, %.1f ms in "
                 "all) in %.1f s; paplay --latency-msec=20 beside it: %s%d gaps over 5 ms (longest %.1f ms)\n",
                 plays ? "ten plays of the clip in" : "clip, drums and synth for", seconds, clock.getLateCallbacks(),
                 clock.getUnderruns(), (double)clock.getLongestGapNs() / 1.0e6, (double)clock.getLongestDryNs() / 1.0e6,
                 serverUnderruns, gaps.count, gaps.longestMs, gaps.totalMs, heard.getNumSamples() / rate,
                 referenced ? "" : "(did not run) ", referenceGaps.count, referenceGaps.longestMs);
    std::fflush (stdout);
    manager->closeAudioDevice();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    int hits = 20;
    bool plays = false, alsa = false;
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
        else if (arg == "--alsa")
            alsa = true;
        else if (arg == "--buffer" && i + 1 < argc)
            buffer = juce::String (argv[++i]).getIntValue();
        else if (arg == "--rate" && i + 1 < argc)
            deviceRate = juce::String (argv[++i]).getDoubleValue();
        else
            which = arg;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    int failed = 0;
    if (which != "stress")
        failed += runOnce (false, seconds, hits, plays, buffer, deviceRate, alsa);
    if (which != "plain")
        failed += runOnce (true, seconds, hits, plays, buffer, deviceRate, alsa);
    return failed == 0 ? 0 : 1;
}
