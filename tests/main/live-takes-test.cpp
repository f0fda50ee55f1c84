// Takes from a microphone as a musician makes them, in the program's own window on a private
// sound server: a tone with noise under it plays into the input, a witness records the same input
// beside the program on the wall clock, and each take is placed on that clock by correlation.
#include "main/main-component-controls.h"
#include "main/main-window-test.h"

#include "engine/engine.h"
#include "master/panels/tuner-panel.h"
#include "platform/x11-atoms.h"
#include "rig/live/fed-input.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"
#include "rig/timing.h"
#include "ui/module-table.h"

#include <gtest/gtest.h>

#include <cmath>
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

    // The sound server is a process of its own at normal priority: a machine that keeps tasks from
    // a core for longer than a take's start may allow holds it back too, and what the take got
    // cannot be judged.
    bool machineTooBusy (const rig::SleeperLateness& sleeper) const
    {
        return sleeper.worstMs() > 40.0 || machinePressureMs > 50.0;
    }

    // What expectPressToStop asks of the take: a busy machine excuses only a take that misses it.
    bool holdsPressToStop() const
    {
        return std::abs (lengthMs - pressToStopMs) <= 20.0 && startCorrelation > 0.5 && endCorrelation > 0.5 &&
               std::abs (startAfterPressMs) <= 50.0 && std::abs (endAfterStopMs) <= 50.0;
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
        ASSERT_TRUE (fed.start (wav)) << fed.getErrorText();

        // The program's own device path: ALSA's default device, which the daemon serves.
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
        const auto recording = fed.recording();
        const auto near = (int64_t)((pressed - fed.frameZeroMs()) * w / 1000.0);
        const auto n = juce::jmin (frames, (int)(rate * 0.5));
        const auto first =
            rig::placeInRecording (*clip.audio, rate, 0, n, recording, near - (int64_t)w, near + (int64_t)(w * 2));
        const auto last = rig::placeInRecording (*clip.audio, rate, frames - n, n, recording, near - (int64_t)w,
                                                 near + (int64_t)(w * (seconds + 3.0)));
        TakeTiming timing;
        timing.lengthMs = frames * 1000.0 / rate;
        timing.pressToStopMs = stopped - pressed;
        timing.startAfterPressMs = fed.msOfFrame ((double)first.frame) - pressed;
        timing.endAfterStopMs = fed.msOfFrame ((double)last.frame + n * w / rate) - stopped;
        timing.startCorrelation = first.correlation;
        timing.endCorrelation = last.correlation;
        timing.machinePressureMs = pressure;
        return timing;
    }

    void expectPressToStop (const TakeTiming& t, const char* which)
    {
        EXPECT_NEAR (t.lengthMs, t.pressToStopMs, 20.0) << which << ": " << t.describe();
        EXPECT_GT (t.startCorrelation, 0.5) << which << ": " << t.describe();
        EXPECT_GT (t.endCorrelation, 0.5) << which << ": " << t.describe();
        EXPECT_NEAR (t.startAfterPressMs, 0.0, 50.0) << which << ": " << t.describe();
        EXPECT_NEAR (t.endAfterStopMs, 0.0, 50.0) << which << ": " << t.describe();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    rig::PulseDaemon daemon;
    rig::FedInput fed{daemon};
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
        if (!timing.holdsPressToStop() && timing.machineTooBusy (sleeper))
            GTEST_SKIP() << "the machine was too busy to judge: a plain thread was " << sleeper.worstMs()
                         << " ms late; " << timing.describe();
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

// Nothing listens, so the take opens the input itself; it starts within 50 ms of the press all
// the same, and the input goes with the take.
TEST_F (LiveTakes, ATakeThatOpensTheInputStartsAtThePress)
{
    rig::SleeperLateness sleeper;
    for (int round = 0; round < 2; ++round)
    {
        juce::String failure;
        const auto timing = take (1.5, failure);
        ASSERT_TRUE (failure.isEmpty()) << failure;
        if (!timing.holdsPressToStop() && timing.machineTooBusy (sleeper))
            GTEST_SKIP() << "the machine was too busy to judge: a plain thread was " << sleeper.worstMs()
                         << " ms late; " << timing.describe();
        expectPressToStop (timing, "a take that opened the input");
        EXPECT_FALSE (engine->getInputStream().isOpen());
    }
    // The output device never had an input opened for it.
    auto* device = engine->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);
}
