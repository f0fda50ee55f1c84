// Takes from a microphone as a musician makes them, in the program's own window on a private
// sound server: a tone with noise under it plays into the input, and each take is placed on the
// wall clock by correlation, either against a witness that records the same input beside the
// program, or, on a virtual microphone that nothing else records, against the sound fed in at
// the times its playback stream gives.
#include "main/main-component-controls.h"
#include "main/main-window-test.h"

#include "arrange/looper-engine.h"
#include "audio/output-tap.h"
#include "engine/engine.h"
#include "fx/auto-tune-scale.h"
#include "fx/auto-tune-settings.h"
#include "platform/x11-atoms.h"
#include "rig/live/fed-input.h"
#include "rig/live/timed-feed.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"
#include "rig/timing.h"
#include "ui/module-table.h"
#include "window/master/tuner-panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr double toneHz = 445.0; // A4 +20 ct

// Where a take sits on the wall clock against the presses that made it.
struct TakeTiming
{
    double lengthMs = 0.0, pressToStopMs = 0.0;
    double startAfterPressMs = 0.0, endAfterStopMs = 0.0; // placed by the witness
    double startCorrelation = 0.0, endCorrelation = 0.0;
    double machinePressureMs = 0.0; // while the take ran, how long some task of the machine waited for a core

    // The sound server is a process of its own: a machine that keeps tasks from a core for longer
    // than a take's start may allow holds it back too, and what the take got cannot be judged.
    bool machineTooBusy (const rig::SleeperLateness& sleeper) const
    {
        return sleeper.worstMs() > 40.0 || machinePressureMs > 50.0;
    }

    // What expectPressToStop asks of the take: a busy machine excuses only a take that misses it.
    bool holdsPressToStop (double edgeMs) const
    {
        return std::abs (lengthMs - pressToStopMs) <= 20.0 && startCorrelation > 0.5 && endCorrelation > 0.5 &&
               std::abs (startAfterPressMs) <= edgeMs && std::abs (endAfterStopMs) <= edgeMs;
    }

    juce::String describe() const
    {
        juce::String text;
        text << juce::String (lengthMs, 1) << " ms of " << juce::String (pressToStopMs, 1) << " ms press to Stop; "
             << "first frame " << juce::String (startAfterPressMs, 1) << " ms after the press (correlation "
             << juce::String (startCorrelation, 3) << "), last frame " << juce::String (endAfterStopMs, 1)
             << " ms after Stop (correlation " << juce::String (endCorrelation, 3) << ")";
        return text;
    }
};

class LiveTakes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
            GTEST_SKIP() << "missing " << missing;
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        platform::internWindowManagerAtoms();
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
        const auto wav = root / "feed.wav";
        ASSERT_TRUE (rig::makeToneWithNoise (wav, toneHz, 0.3, 0.1, 120.0));
        startFeed (wav);
        if (HasFatalFailure())
            return;

        // The program's own device path, as a first start opens it: the sound server's own type.
        engine = std::make_unique<Engine>();
        ASSERT_EQ (engine->openAudioOutput(), "");
        main = std::make_unique<MainComponent> (*engine);
        ASSERT_TRUE (waitForClipList (*main));
        window = std::make_unique<juce::DocumentWindow> ("Tundrel", juce::Colours::black, 0);
        window->setContentNonOwned (main.get(), false);
        window->centreWithSize (1600, 1000);
        window->setVisible (true);
        if (!main->isModuleOpen (Module::tuner))
            main->setDeviceShown (Module::tuner, true);
        rig::runMessagesUntil ({}, 300);

        input = defaultInput();
        audio().selectInput (input);
        audio().getInDial().setValue (1.0, true); // In at 0 dB
    }

    void TearDown() override
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        main.reset();
        engine.reset();
        fed.stop();
        daemon.stop();
        setFolderBases (platform::systemFolderBases());
    }

    // The witness's feed: a second null sink whose monitor is the default source, recorded beside
    // the program.
    virtual void startFeed (const juce::File& wav)
    {
        ASSERT_TRUE (fed.start (wav)) << fed.getErrorText();
        heardFeed = [this] (double) { return fed.recording(); };
        msOfFeedFrame = [this] (double frame) { return fed.msOfFrame (frame); };
    }

    MainComponent::AudioControls& audio() { return main->getAudioControls(); }
    TunerPanel& tuner() { return main->getMasterControls().getTunerPanel(); }

    juce::String defaultInput()
    {
        const auto inputs = engine->getDeviceSetup().getInputDeviceNames();
        const auto* type = engine->getDeviceManager().getCurrentDeviceTypeObject();
        return inputs[juce::jmax (0, type->getDefaultDeviceIndex (true))];
    }

    // True once the tuner shows the tone from a fresh reading (its display cleared first).
    bool tunerHearsTheTone (int timeoutMs)
    {
        tuner().resetReading();
        return rig::runMessagesUntil ([&] { return tuner().getNoteName() == "A4" && tuner().getCents() > 10.0; },
                                      timeoutMs);
    }

    // Record, `seconds` later Stop, and the take once it is in; its timing against the witness.
    TakeTiming take (double seconds, juce::String& failure)
    {
        const auto rowsBefore = main->getClipList().size();
        const auto pressureBefore = rig::cpuPressureMs();
        const auto pressed = juce::Time::getMillisecondCounterHiRes();
        audio().recordCommand();
        rig::runMessagesUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - pressed >= seconds * 1000.0; },
                               (int)(seconds * 1000.0) + 1000);
        const auto stopped = juce::Time::getMillisecondCounterHiRes();
        audio().stopTransport();
        if (!rig::runMessagesUntil ([&] { return !audio().isRecording(); }, 5000))
        {
            failure = "the take did not end: " + main->getStatusText();
            return {};
        }
        const auto pressure = rig::cpuPressureMs() - pressureBefore;
        const auto& clips = main->getClipList().getRecords();
        if ((int)clips.size() != rowsBefore + 1 || clips.front().audio == nullptr)
        {
            failure = "no take: " + main->getStatusText();
            return {};
        }
        const auto& clip = clips.front();
        const auto rate = clip.sampleRate;
        const auto frames = clip.audio->getNumSamples();
        const double w = rig::PulseDaemon::sampleRate;
        const auto recording = heardFeed (juce::Time::getMillisecondCounterHiRes() - msOfFeedFrame (0.0) + 5000.0);
        const auto near = (int64_t)((pressed - msOfFeedFrame (0.0)) * w / 1000.0);
        const auto n = juce::jmin (frames, (int)(rate * 0.5));
        const auto first =
            rig::placeInRecording (*clip.audio, rate, 0, n, recording, near - (int64_t)w, near + (int64_t)(w * 2));
        const auto last = rig::placeInRecording (*clip.audio, rate, frames - n, n, recording, near - (int64_t)w,
                                                 near + (int64_t)(w * (seconds + 3.0)));
        TakeTiming timing;
        timing.lengthMs = frames * 1000.0 / rate;
        timing.pressToStopMs = stopped - pressed;
        timing.startAfterPressMs = msOfFeedFrame ((double)first.frame) - pressed;
        timing.endAfterStopMs = msOfFeedFrame ((double)last.frame + n * w / rate) - stopped;
        timing.startCorrelation = first.correlation;
        timing.endCorrelation = last.correlation;
        timing.machinePressureMs = pressure;
        return timing;
    }

    // edgeMs: how far from the press and from Stop the take's first and last frames may be.
    void expectPressToStop (const TakeTiming& t, const char* which, double edgeMs = 50.0)
    {
        EXPECT_NEAR (t.lengthMs, t.pressToStopMs, 20.0) << which << ": " << t.describe();
        EXPECT_GT (t.startCorrelation, 0.5) << which << ": " << t.describe();
        EXPECT_GT (t.endCorrelation, 0.5) << which << ": " << t.describe();
        EXPECT_NEAR (t.startAfterPressMs, 0.0, edgeMs) << which << ": " << t.describe();
        EXPECT_NEAR (t.endAfterStopMs, 0.0, edgeMs) << which << ": " << t.describe();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    rig::PulseDaemon daemon;
    rig::FedInput fed{daemon};
    // The sound fed into the input as far as it came (the seconds asked for), and the wall time at
    // which a frame of it entered the input.
    std::function<juce::AudioBuffer<float> (double ms)> heardFeed;
    std::function<double (double frame)> msOfFeedFrame;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::String input;
};
} // namespace

// The tuner opens the input, then five takes of different lengths: each holds what came in from
// the press to Stop, and after each the tuner hears the tone at once.
TEST_F (LiveTakes, EachTakeIsPressToStopAndTheTunerHearsTheInputAfterIt)
{
    tuner().getSourceBox().setSelectedId (10, juce::sendNotificationSync); // Mic
    ASSERT_TRUE (tunerHearsTheTone (5000)) << "the tuner never heard the tone: " << main->getStatusText();

    rig::SleeperLateness sleeper;
    for (const double seconds : {2.0, 3.0, 1.2, 2.5, 1.6})
    {
        juce::String failure;
        const auto timing = take (seconds, failure);
        ASSERT_TRUE (failure.isEmpty()) << failure;
        if (!timing.holdsPressToStop (50.0) && timing.machineTooBusy (sleeper))
            GTEST_SKIP() << "the machine was too busy to judge: a plain thread was " << sleeper.worstMs()
                         << " ms late; " << timing.describe();
        std::printf ("a take with the tuner listening: %s\n", timing.describe().toRawUTF8());
        expectPressToStop (timing, seconds == 2.0 ? "the first take after the tuner opened the input" : "a take");
        EXPECT_TRUE (tunerHearsTheTone (1000)) << "the tuner no longer hears the input after a take";
    }

    // A picture of the window after the takes, to look at: the takes in the list, the tuner on the tone.
    if (const auto shots = juce::SystemStats::getEnvironmentVariable ("TUNDREL_SHOT_DIR", {}); shots.isNotEmpty())
    {
        rig::runMessagesUntil ({}, 500);
        const auto image = main->createComponentSnapshot (main->getLocalBounds());
        juce::FileOutputStream out (juce::File (shots).getChildFile ("tuner-after-takes.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

// Nothing but the takes listens: the chosen input's stream, opened when it was chosen, runs
// all the same, and each take starts within 50 ms of the press; the stream stays while the input
// stays chosen, and the output device never had an input opened for it.
TEST_F (LiveTakes, ATakeFromTheChosenInputStartsAtThePress)
{
    rig::SleeperLateness sleeper;
    for (int round = 0; round < 2; ++round)
    {
        juce::String failure;
        const auto timing = take (1.5, failure);
        ASSERT_TRUE (failure.isEmpty()) << failure;
        if (!timing.holdsPressToStop (50.0) && timing.machineTooBusy (sleeper))
            GTEST_SKIP() << "the machine was too busy to judge: a plain thread was " << sleeper.worstMs()
                         << " ms late; " << timing.describe();
        std::printf ("a take from the chosen input: %s\n", timing.describe().toRawUTF8());
        expectPressToStop (timing, "a take from the chosen input");
        EXPECT_TRUE (engine->getInputStream().isOpen());
    }
    auto* device = engine->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);
}

namespace
{
// The input is a virtual microphone that nothing but the program records; the sound fed into it
// is placed on the wall clock by its own playback stream's timing.
class VirtualMicrophone : public LiveTakes
{
protected:
    // A source that nobody read may hand over nothing for a second or more after the first stream
    // connects (PulseAudio's remap of an idle monitor does): the input was chosen in SetUp, and a
    // musician presses Record once it runs, as the tuner shows.
    void SetUp() override
    {
        LiveTakes::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        auto& stream = engine->getInputStream();
        const double w = rig::PulseDaemon::sampleRate;
        ASSERT_TRUE (rig::runMessagesUntil (
            [&]
            {
                const auto before = stream.getFramesDelivered();
                rig::runMessagesUntil ({}, 500);
                return stream.getFramesDelivered() - before > (int64_t)(0.45 * w);
            },
            10000))
            << "the virtual microphone never ran steadily";
    }

    void startFeed (const juce::File& wav) override
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> sound (1, (int)reader->lengthInSamples);
        reader->read (&sound, 0, sound.getNumSamples(), 0, true, false);
        ASSERT_TRUE (feed.start (sound)) << feed.getErrorText();
        heardFeed = [this] (double ms) { return feed.looped (ms / 1000.0); };
        msOfFeedFrame = [this] (double frame) { return feed.msOfFrame (frame); };
    }

    // The output the device callback handed the device, for `seconds`, from a tap.
    juce::AudioBuffer<float> tapOutput (double seconds)
    {
        OutputTap tap ((int)(rig::PulseDaemon::sampleRate * (seconds + 2.0)), 8192);
        engine->getDeviceOutput().setTap (&tap);
        const auto frames = (int)(seconds * rig::PulseDaemon::sampleRate);
        rig::runMessagesUntil ([&] { return tap.getFramesTapped() >= frames; }, (int)(seconds * 1000.0) + 5000);
        engine->getDeviceOutput().setTap (nullptr);
        juce::AudioBuffer<float> out (2, frames);
        out.clear();
        const int n = tap.readFrames (out, frames);
        out.setSize (2, n, true);
        return out;
    }

    rig::TimedFeed feed{daemon};
};

// Runs of exact zeros longer than 8 frames in the first channel, from the first sound on.
int zeroRuns (const juce::AudioBuffer<float>& audio, int from, int to, juce::String& where)
{
    int runs = 0, first = from;
    while (first < to && audio.getSample (0, first) == 0.0f)
        ++first;
    for (int i = first, run = 0; i < to; ++i)
    {
        run = audio.getSample (0, i) == 0.0f ? run + 1 : 0;
        if (run == 9)
        {
            ++runs;
            where << (i - first) * 1000 / rig::PulseDaemon::sampleRate << " ms; ";
        }
    }
    return runs;
}
} // namespace

// Three takes on the virtual microphone: each starts within 20 ms of the press and holds press to
// Stop, placed in the feed by the feed's own timing.
TEST_F (VirtualMicrophone, EachTakeStartsWithin20msOfThePress)
{
    rig::SleeperLateness sleeper;
    for (const double seconds : {1.5, 2.0, 1.2})
    {
        juce::String failure;
        const auto timing = take (seconds, failure);
        ASSERT_TRUE (failure.isEmpty()) << failure;
        if (!timing.holdsPressToStop (20.0) && timing.machineTooBusy (sleeper))
            GTEST_SKIP() << "the machine was too busy to judge: a plain thread was " << sleeper.worstMs()
                         << " ms late; " << timing.describe();
        std::printf ("a take on the virtual microphone: %s\n", timing.describe().toRawUTF8());
        expectPressToStop (timing, "a take on the virtual microphone", 20.0);
    }
}

// A freshly chosen input: a looper layer from it holds the input whole, frame after frame as the
// feed has them; Auto-Tune on it gives the device a tuned voice with no hole in its first 8 s.
TEST_F (VirtualMicrophone, ALooperLayerAndAutoTuneFromAFreshlyChosenInputHaveNoHoles)
{
    const double w = rig::PulseDaemon::sampleRate;
    rig::SleeperLateness sleeper;
    auto& looper = engine->getLooper();
    looper.setSource (1); // the microphone alone, as the looper's source box sets it
    engine->getOutputStage().setLooperListensToInput (true);
    looper.setWaitForSound (true);
    const int layerFrames = (int)(1.5 * w);
    audio().selectInput ({});
    ASSERT_FALSE (engine->getInputStream().isOpen());
    ASSERT_TRUE (looper.armLayer (layerFrames));
    const auto chosen = juce::Time::getMillisecondCounterHiRes();
    audio().selectInput (input);
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return looper.getLayersAdded() >= 1; }, 6000))
        << "the layer was not recorded";
    // What the server did while the layer recorded: the stream's figures start over when the
    // input is chosen again below.
    const auto& stream = engine->getInputStream();
    const auto stalled = [&]
    {
        // A server that handed over nothing for longer than the ring holds beyond a block runs it dry.
        return stream.getLongestDeliveryGapMs() > stream.getLiveMarginFrames() * 1000.0 / w;
    };
    const bool layerStalled = stalled();
    const auto layerGapMs = stream.getLongestDeliveryGapMs();
    juce::AudioBuffer<float> layer;
    ASSERT_TRUE (looper.mixLayers (layer));
    juce::String where;
    const int layerHoles = zeroRuns (layer, 0, layer.getNumSamples(), where);
    // The layer's first and last quarter second in the feed: as far apart as in the layer.
    const auto recording = heardFeed (juce::Time::getMillisecondCounterHiRes() - msOfFeedFrame (0.0) + 5000.0);
    const int n = (int)(0.25 * w);
    const auto near = (int64_t)((chosen - msOfFeedFrame (0.0)) * w / 1000.0);
    const auto begin =
        rig::placeInRecording (layer, w, 0, n, recording, near - (int64_t)(w * 0.5), near + (int64_t)(w * 2.0));
    const auto apart = (int64_t)(layer.getNumSamples() - n);
    const auto end = rig::placeInRecording (layer, w, layer.getNumSamples() - n, n, recording,
                                            begin.frame + apart - 2000, begin.frame + apart + n + 2000);
    looper.playOrStop();

    audio().selectInput ({});
    AutoTuneSettings tuning;
    tuning.on = true;
    engine->getOutputStage().setAutoTune (tuning, ScaleRule{}, true);
    audio().selectInput (input);
    const auto lateBefore = engine->getDeviceOutput().getClock().getLateCallbacks();
    const auto heard = tapOutput (8.5);
    // Callbacks that came late: the machine held the device's own thread past a block.
    const auto lateCallbacks = engine->getDeviceOutput().getClock().getLateCallbacks() - lateBefore;
    engine->getOutputStage().setAutoTune (tuning, ScaleRule{}, false);
    sleeper.measuring = false;
    juce::String tunedWhere;
    const int tunedHoles = zeroRuns (heard, 0, heard.getNumSamples(), tunedWhere);
    const bool late = sleeper.worstMs() > 40.0;
    if ((layerHoles > 0 && (late || layerStalled)) || (tunedHoles > 0 && (late || stalled() || lateCallbacks > 0)))
        GTEST_SKIP() << "the machine or the server was too slow to judge: a plain thread was " << sleeper.worstMs()
                     << " ms late, " << lateCallbacks << " device callbacks came late while the tuned voice played, "
                     << "the server handed nothing over for " << layerGapMs << " ms (layer) and "
                     << stream.getLongestDeliveryGapMs() << " ms (tuned voice); holes in the layer at " << where
                     << "in the tuned voice at " << tunedWhere;
    std::printf ("a looper layer from a freshly chosen input: %d zero runs over 8 frames, %.0f frames apart in the "
                 "feed for %.0f in the layer; Auto-Tune's first 8.5 s: %d zero runs over 8 frames; the server handed "
                 "nothing over for at most %.1f ms (layer) and %.1f ms (tuned voice)\n",
                 layerHoles, (double)(end.frame - begin.frame), (double)apart, tunedHoles, layerGapMs,
                 stream.getLongestDeliveryGapMs());
    EXPECT_EQ (layerHoles, 0) << "holes in the layer at " << where << "; the server handed nothing over for "
                              << layerGapMs << " ms at the most";
    ASSERT_GT (begin.correlation, 0.5);
    ASSERT_GT (end.correlation, 0.5);
    EXPECT_NEAR ((double)(end.frame - begin.frame), (double)apart, 1.0) << "the layer slipped against the feed";
    EXPECT_EQ (tunedHoles, 0) << "holes in the tuned voice at " << tunedWhere << stream.getLiveUnderflows()
                              << " underflows, " << stream.getLiveDrops() << " drops";
}
