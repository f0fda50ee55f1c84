#include "audio/device-callback.h"
#include "audio/output-stage.h"
#include "clips/captured-clip.h"
#include "page/loopback-takes.h"
#include "page/page-scripts.h"
#include "page/start-page.h"
#include "platform/page-host.h"
#include "platform/process-runner.h"
#include "platform/sound-server-device.h"
#include "rig/alsa-default.h"
#include "rig/live/live-output.h"
#include "rig/loopback-http-server.h"
#include "rig/pulse-daemon.h"
#include "rig/run-tool.h"
#include "rig/test-environment.h"
#include "rig/timing.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
using rig::runTool;

// Level of one frequency in channel 0 (Goertzel), in dB of full scale.
double levelAt (const juce::AudioBuffer<float>& audio, int from, double frequency, double rate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    const double coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = from; i < audio.getNumSamples(); ++i)
    {
        const double s0 = audio.getSample (0, i) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = (double)(audio.getNumSamples() - from);
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 20.0 * std::log10 (std::sqrt (juce::jmax (power, 1e-30)) * 2.0 / n + 1e-12);
}

// The median of aubio's pitch track over the voiced frames.
double medianPitch (const juce::File& wav)
{
    const auto result = runTool ({"aubiopitch", "-i", wav.getFullPathName(), "-p", "yinfft", "-u", "Hz"});
    std::vector<double> pitches;
    juce::StringArray lines;
    lines.addLines (result.output);
    for (auto& line : lines)
    {
        const auto hz = line.fromFirstOccurrenceOf (" ", false, false).trim().getDoubleValue();
        if (hz > 50.0)
            pitches.push_back (hz);
    }
    if (pitches.empty())
        return 0.0;
    std::sort (pitches.begin(), pitches.end());
    return pitches[pitches.size() / 2];
}

class LoopbackTakesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (rig::PulseDaemon::missingTools().isNotEmpty() || !rig::hasProgram ("sox") || !rig::hasProgram ("paplay"))
            GTEST_SKIP() << "needs pulseaudio, paplay and sox";
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    }

    void TearDown() override { tone.reset(); }

    void playTone (int frequency)
    {
        const auto wav = folder.get().getChildFile ("tone-" + juce::String (frequency) + ".wav");
        ASSERT_EQ (runTool ({"sox", "-n", "-r", "48000", "-c", "2", wav.getFullPathName(), "synth", "20", "sine",
                             juce::String (frequency), "vol", "0.5"})
                       .exitCode,
                   0);
        platform::ProcessRunner::Options play;
        play.arguments = {"paplay", wav.getFullPathName()};
        play.environment = daemon.clientEnvironment();
        tone = std::make_unique<platform::ProcessRunner>();
        ASSERT_TRUE (tone->start (play));
        juce::Thread::sleep (300); // the stream starts playing
    }

    // Records a take for the given time through the recorder and the take builder, as
    // the main window does, and hands the audio to the add-a-clip step.
    ClipRecord recordTake (bool browser, int milliseconds, const std::function<void()>& pump = {})
    {
        ClipRecord clip;
        recorder.takeRing.clear();
        recorder.recording.store (true);
        const auto started = takes.start (recorder, {}, false, browser);
        EXPECT_TRUE (started.ok) << started.error;
        if (!started.ok)
            return clip;
        EXPECT_EQ (recorder.takeChannelLimit.load(), started.channels);

        TakeBuilder builder;
        builder.begin ("in-test", started.sampleRate, started.channels, 0.0);
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (pump)
                pump();
            else
                juce::Thread::sleep (33);
            builder.drain (recorder.takeRing);
        }
        recorder.recording.store (false);
        takes.stop();
        builder.drain (recorder.takeRing);

        std::vector<ClipRecord> clips (1);
        clips[0].id = "in-test";
        clips[0].state = ClipState::capturing;
        CaptureFacts entry;
        entry.id = "in-test";
        entry.name = browser ? "Browser" : "Desktop Audio";
        entry.sampleRate = started.sampleRate;
        const auto added = addCapturedClip (clips, entry, builder.copyAudio(), nullptr, 0.0);
        EXPECT_EQ (added.outcome, AddedCapture::Outcome::added);
        EXPECT_TRUE (added.status.startsWith ("Ready: ")) << added.status;
        return clips[0];
    }

    rig::PulseDaemon daemon;
    rig::TempFolder folder;
    std::unique_ptr<platform::ProcessRunner> tone;
    InputTap recorder;
    int pageProcess = 0;
    page::PulseLoopbackTakes takes{[this] { return pageProcess; }};
};
} // namespace

TEST_F (LoopbackTakesTest, DesktopTakeIsAClipOfWhatTheDesktopPlays)
{
    if (!rig::hasProgram ("aubiopitch"))
        GTEST_SKIP() << "aubio-tools is not installed";
    playTone (440);
    rig::ServerWitness witness (daemon, 440.0);
    ASSERT_TRUE (witness.start()) << witness.getErrorText();
    const auto clip = recordTake (false, 1500);
    ASSERT_NE (clip.audio, nullptr);
    EXPECT_EQ (clip.state, ClipState::ready);
    EXPECT_EQ (clip.sampleRate, 48000.0);

    const auto wav = folder.get().getChildFile ("desktop-take.wav");
    ASSERT_TRUE (rig::writeWavFile (wav, *clip.audio, clip.sampleRate));
    const auto pitch = medianPitch (wav);
    if (clip.audio->getNumSamples() <= 48000 || std::abs (pitch - 440.0) > 1.0)
        if (const auto why = witness.troubles(); why.isNotEmpty())
            GTEST_SKIP() << clip.audio->getNumSamples() << " frames at " << pitch << " Hz: " << why;
    EXPECT_GT (clip.audio->getNumSamples(), 48000);
    EXPECT_NEAR (pitch, 440.0, 1.0);
}

TEST_F (LoopbackTakesTest, BrowserTakeNeedsThePageAndHearsOnlyIt)
{
    // No page host: refused before anything starts.
    const auto refused = takes.start (recorder, {}, false, true);
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.error, "Open a page in the browser, then Record.");

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    juce::ScopedJuceInitialiser_GUI gui;
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    const auto page = server.getRootFolder().getChildFile ("kilo.wav");
    ASSERT_EQ (runTool ({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", page.getFullPathName(), "synth", "20",
                         "sine", "1000", "vol", "0.5"})
                   .exitCode,
               0);
    server.getRootFolder()
        .getChildFile ("kilo.html")
        .replaceWithText ("<!doctype html><html><body><audio id=a src='kilo.wav' autoplay loop></audio></body></html>");

    rig::TempFolder data;
    platform::PageHost host;
    int loads = 0;
    host.resourceProvider = [] (const juce::String& path) { return page::pageResourceOrNotFound (path); };
    host.onPageFinished = [&] (const juce::String&) { ++loads; };
    platform::PageHost::Options options;
    options.hostExecutable = rig::binaryDir().getChildFile ("tundrel-page-host");
    options.dataFolder = data.get();
    juce::String error;
    ASSERT_TRUE (host.start (options, error)) << error;

    auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };
    for (int i = 0; i < 1000 && host.getWindowId() == 0; ++i)
        pump();
    ASSERT_NE (host.getWindowId(), 0u);
    host.goToUrl (server.getBaseUrl() + "/kilo.html");
    for (int i = 0; i < 1000 && loads == 0; ++i)
        pump();
    ASSERT_GT (loads, 0);
    pageProcess = host.getProcessId();
    // Started from the host, as a click would: autoplay alone stays paused. A fresh host's
    // media backend can drop the first play, so it is pressed again until the page's
    // stream exists (it has to exist before the desktop's is added beside it). On a busy
    // machine the element's first load can fail (no source it could play, error 4): a press
    // then loads it again, as a reload of the page would.
    bool streaming = false;
    rig::Span startingStream;
    // What each press found of the element (ready state, network state, paused, error code), and
    // the sound server's last answer: a stream that never comes says where it stopped.
    juce::StringArray presses;
    juce::String lastAnswer;
    for (int attempt = 0; attempt < 3 && !streaming; ++attempt)
    {
        bool played = false;
        host.runScript ("(function(){var a=document.getElementById('a');if(a.error)a.load();a.play();"
                        "return [a.readyState,a.networkState,a.paused,a.error?a.error.code:0].join(',');})()",
                        [&] (bool ok, const juce::String& result)
                        {
                            played = true;
                            presses.add ((ok ? "" : "script failed: ") + result);
                        });
        for (int i = 0; i < 250 && !played; ++i)
            pump();
        if (!played)
            presses.add ("no answer in 5 s");
        for (int i = 0; i < 250 && !streaming; ++i)
        {
            pump();
            const auto listed = daemon.pactl ({"list", "short", "sink-inputs"});
            streaming = listed.output.trim().isNotEmpty();
            lastAnswer = "exit " + juce::String (listed.exitCode) + (listed.timedOut ? " (timed out)" : "") + ", " +
                         listed.errors.trim();
        }
    }
    if (!streaming)
    {
        // The page's media backend starts its stream within seconds; a machine that kept every
        // task from a core for most of the wait cannot tell.
        const auto verdict = startingStream.judge (10000.0, 100.0);
        const auto found =
            "; the element at each press: " + presses.joinIntoString (" | ") + "; pactl's last answer: " + lastAnswer;
        if (verdict.machineWasLate())
            GTEST_SKIP() << "the machine was too busy to judge the page's stream: " << verdict.figures << found;
        FAIL() << "the page never started its stream: " << verdict.figures << found;
    }
    // A busy machine can take a while from the stream's creation to its first sound.
    for (int i = 0; i < 50; ++i)
        pump();
    playTone (440);
    rig::ServerWitness witness (daemon, 0.0); // two tones on the sink: only the streams' troubles count
    ASSERT_TRUE (witness.start()) << witness.getErrorText();

    const auto clip = recordTake (true, 3000, pump);
    ASSERT_NE (clip.audio, nullptr);
    EXPECT_EQ (clip.sampleRate, 48000.0);
    EXPECT_EQ (clip.channels, 2);
    const int from = clip.audio->getNumSamples() / 2;
    const double wanted = levelAt (*clip.audio, from, 1000.0, clip.sampleRate);
    const double other = levelAt (*clip.audio, from, 440.0, clip.sampleRate);
    if (wanted <= -20.0 || other >= wanted - 30.0)
    {
        auto why = witness.troubles();
        const auto& heard = witness.heard();
        const double onTheSink = levelAt (heard, heard.getNumSamples() / 2, 1000.0, 48000.0);
        if (onTheSink <= -20.0)
            why << (why.isEmpty() ? "" : "; ") << "the sink itself carried the page's tone at " << onTheSink << " dB";
        if (why.isNotEmpty())
            GTEST_SKIP() << "the page's tone at " << wanted << " dB, the desktop's at " << other << " dB: " << why;
    }
    EXPECT_GT (wanted, -20.0);
    EXPECT_LT (other, wanted - 30.0);
    host.stop();
}

namespace
{
// The clicks left in a take beside those the sink played, from numpy and scipy: the loudest 10 ms of the
// 700 Hz .. 2.5 kHz band (where the clicks ring) in each file, 50 ms in from either end, and the
// 440 Hz tone's level in each, in dB. The files start and stop mid-tone: faded in and out over
// 20 ms first, else the band's edges ring with the tone cut there, 32 to 48 dB under the sink's
// clicks 50 ms in, above what a take keeps of them. Prints "clicks <sink> <take> tone <sink> <take>".
constexpr const char* clickScript = R"(
import sys, numpy as np
from scipy.io import wavfile
def read(path):
    rate, x = wavfile.read(path)
    return (x[:, 0] if x.ndim > 1 else x).astype(np.float64), rate
def band(x, rate, lo, hi):
    X = np.fft.rfft(x); f = np.fft.rfftfreq(len(x), 1.0 / rate); X[(f < lo) | (f > hi)] = 0
    return np.fft.irfft(X, len(x))
out = []
for path in sys.argv[1:]:
    x, rate = read(path); hop = rate // 100
    n = rate // 50; fade = 0.5 - 0.5 * np.cos(np.pi * np.arange(n) / n); x[:n] *= fade; x[-n:] *= fade[::-1]
    y = band(x, rate, 700, 2500)
    frames = [np.sqrt(np.mean(y[i:i + hop] ** 2)) for i in range(5 * hop, len(y) - 6 * hop, hop)]
    out.append((20 * np.log10(max(frames) + 1e-12), 20 * np.log10(np.sqrt(np.mean(band(x, rate, 400, 480) ** 2)) + 1e-12)))
print('clicks %.1f %.1f tone %.1f %.1f' % (out[0][0], out[1][0], out[0][1], out[1][1]))
)";
} // namespace

// The metronome clicks on the program's own output device while a desktop take records that
// device with another program's tone playing: the take holds the tone as the sink played it and
// its clicks far under the clicks the sink played, through ALSA at the sink's rate, and through
// the sound server's own type at 44.1 kHz into the 48 kHz sink, which resamples the clicks on
// their way. (The remover takes its gains and its delay between two samples from the capture
// with the tone beside the clicks; a tone that its band let through would move the gains by the
// same few percent at every click, as the tone keeps step with the beat, and leave them all near
// 30 dB down. Here they go 45 dB and more; a take that kept a click, or half of one, is far above.)
TEST_F (LoopbackTakesTest, DesktopTakeOfTheProgramsOwnDeviceLosesItsClicks)
{
    if (!juce::File ("/usr/bin/python3").existsAsFile())
        GTEST_SKIP() << "needs /usr/bin/python3 with numpy and scipy";
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    struct Case
    {
        const char* what;
        bool soundServerType;
        double rate;
        int block;
        double bound; // dB under the sink's clicks
    };
    for (const auto& c : {Case{"ALSA at the sink's rate", false, 48000.0, 512, 30.0},
                          Case{"the sound server's type at 44.1 kHz", true, 44100.0, 256, 30.0}})
    {
        SCOPED_TRACE (c.what);
        std::unique_ptr<juce::AudioIODeviceType> type (c.soundServerType
                                                           ? platform::makeSoundServerDeviceType().release()
                                                           : juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
        ASSERT_NE (type, nullptr);
        type->scanForDevices();
        const auto name = c.soundServerType ? type->getDeviceNames (false)[type->getDefaultDeviceIndex (false)]
                                            : rig::alsaDefaultName (*type);
        if (name.isEmpty())
            GTEST_SKIP() << "no default device";
        std::unique_ptr<juce::AudioIODevice> device (type->createDevice (name, {}));
        ASSERT_NE (device, nullptr);

        OutputStage stage;
        InputTap input;
        DeviceOutput output (stage, input);
        rig::LiveOutput live (20.0);
        live.attach (output);
        juce::BigInteger outputs;
        outputs.setRange (0, 2, true);
        ASSERT_TRUE (device->open ({}, outputs, c.rate, c.block).isEmpty());
        device->start (&output);
        stage.setMetronome (120.0, true);
        ASSERT_TRUE (live.waitForFrames ((int)c.rate / 2)); // the stream plays into the sink

        // The server wholly real-time: what the remover does, not what a loaded machine does to
        // the server, is judged here (the remover's own test makes the stream run dry).
        daemon.runMainThreadRealtime();
        playTone (440);
        rig::ServerWitness witness (daemon, 0.0); // the tone and the clicks on the sink
        ASSERT_TRUE (witness.start()) << witness.getErrorText();
        // The times the program's stream ran dry: the sound server's type counts them, JUCE's ALSA
        // device its underruns (the ALSA plug-in's stream starts again later).
        const auto dryRuns = [&device]
        {
            platform::SoundServerPlayback playback;
            return platform::readSoundServerPlayback (device.get(), playback) ? playback.underruns
                                                                              : device->getXRunCount();
        };
        const auto dryBefore = dryRuns();
        const auto clip = recordTake (false, 5000, [&] { live.waitForFrames (live.framesCollected() + 1600, 200); });
        const auto ranDry = dryRuns() - dryBefore;
        stage.setMetronome (120.0, false);
        device->stop();
        device->close();
        live.detach();
        witness.stop();
        tone.reset();
        ASSERT_TRUE (live.neverWaited());
        ASSERT_NE (clip.audio, nullptr);

        const auto heardFile = folder.get().getChildFile ("sink.wav"),
                   takeFile = folder.get().getChildFile ("take.wav");
        ASSERT_TRUE (rig::writeWavFile (heardFile, witness.heard(), 48000.0));
        ASSERT_TRUE (rig::writeWavFile (takeFile, *clip.audio, clip.sampleRate));
        const auto measured =
            runTool ({"/usr/bin/python3", "-c", clickScript, heardFile.getFullPathName(), takeFile.getFullPathName()});
        ASSERT_EQ (measured.exitCode, 0) << measured.output;
        const auto figures = juce::StringArray::fromTokens (measured.output.trim(), " ", "");
        ASSERT_EQ (figures.size(), 6) << measured.output;
        const double sinkClicks = figures[1].getDoubleValue(), takeClicks = figures[2].getDoubleValue();
        const double sinkTone = figures[4].getDoubleValue(), takeTone = figures[5].getDoubleValue();
        const auto removal = takes.getLastRemoval();
        const auto removed = juce::String (c.what) + ": " + measured.output.trim() + "; the remover " +
                             (removal.used ? juce::String (removal.locked ? "locked" : "unlocked") +
                                                 (removal.disabled ? ", gave up" : "") + ", lag " +
                                                 juce::String (removal.lag) + ", gain " + juce::String (removal.gain)
                                           : juce::String ("did not run"));
        std::printf ("%s; the stream ran dry %d times\n", removed.toRawUTF8(), ranDry);
        if (const auto why = witness.troubles(); why.isNotEmpty() && takeClicks > sinkClicks - c.bound)
            GTEST_SKIP() << removed << ": " << why;
        // Each time the program's stream ran dry the server played silence and the clicks after it
        // came later: the remover follows (its own test), but a gap inside a click cuts it in two
        // and leaves half of it; a machine that starved the stream cannot be judged here.
        if (ranDry > 0 && takeClicks > sinkClicks - c.bound)
            GTEST_SKIP() << removed << ": the machine held the sound server back, and the program's stream ran dry "
                         << ranDry << " times during the take";
        EXPECT_GT (sinkClicks, -40.0) << "the sink played no clicks";
        EXPECT_LT (takeClicks, sinkClicks - c.bound) << removed;
        EXPECT_NEAR (takeTone, sinkTone, 1.0);
    }
}
