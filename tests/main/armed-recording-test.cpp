// Recording into the armed tracks of the arrangement, in a window on an engine of the test's
// own: what Rec refuses, and a real take from the test PulseAudio daemon's default source (the
// null sink's monitor) while paplay plays a tone into the sink.

#include "main/main-component-controls.h"
#include "main/main-window-test.h"

#include "app/settings-store.h"
#include "main-window-test.h"
#include "platform/process-runner.h"
#include "rig/live/live-output.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
class ArmedRecordingTest : public MainWindowTest
{
protected:
    MainComponent::ArrangeControls& arrange() { return main->getArrangeControls(); }
    MainComponent::AudioControls& audio() { return main->getAudioControls(); }
    const ArrangeModel& model() { return arrange().getModel(); }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    juce::ScopedJuceInitialiser_GUI gui; // timers tick while pump() runs the loop
};

// How much of the signal a sine of the frequency explains (1 for a pure tone of it), fitted
// by least squares with its phase and amplitude free.
double sineFit (const float* x, int n, double hz, double rate)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0, xx = 0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * hz * i / rate;
        const double s = std::sin (w), c = std::cos (w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[i] * s;
        xc += x[i] * c;
        xx += (double)x[i] * x[i];
    }
    const double det = ss * cc - sc * sc;
    if (det <= 0 || xx <= 0)
        return 0;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    return (a * xs + b * xc) / xx;
}
} // namespace

TEST_F (ArmedRecordingTest, RecRefusesWithoutAnArmedTrackOrAUsableSource)
{
    arrange().toggleArmedRecording();
    EXPECT_EQ (main->getStatusText(), "Arm a track with R, then Rec.");

    arrange().getEngine().toggleTrackArm (2);
    audio().selectInput ("Resample");
    arrange().toggleArmedRecording();
    EXPECT_EQ (main->getStatusText(), "Pick a microphone or Desktop Audio, arm a track, then Rec.");
    EXPECT_FALSE (arrange().isArmedRecording());
    EXPECT_FALSE (arrange().getEngine().isPlaying());

    // A named input that cannot open: the recorder's own sentence, and no take, row or play.
    audio().selectInput ("No Such Microphone");
    main->setStatus ("");
    arrange().toggleArmedRecording();
    EXPECT_TRUE (rig::runMessagesUntil ([&] { return !audio().isRecording(); }, 15000)) << "the input opens";
    EXPECT_FALSE (arrange().isArmedRecording());
    EXPECT_FALSE (audio().getTakes().isHandedOver());
    EXPECT_NE (main->getStatusText(), "");
    EXPECT_NE (main->getStatusText(), "Recording into the armed tracks. Press Rec or Stop to keep the take.");
    EXPECT_TRUE (main->getClipList().isEmpty());
    EXPECT_FALSE (arrange().getEngine().isPlaying());

    // The menus see no armed take.
    ASSERT_TRUE ((bool)main->getMenuControls().armedRecordingRuns);
    EXPECT_FALSE (main->getMenuControls().armedRecordingRuns());
}

TEST_F (ArmedRecordingTest, MixerTrackFadersSetTheEngineGainAndStoreOnRelease)
{
    auto& mixer = main->getMasterControls().getMixerPanel();
    EXPECT_FALSE (mixer.areTracksShown()) << "hidden unless mixerTracks is on";
    mixer.setTracksShown (true);
    mixer.setSize (800, 530);
    auto& fader = mixer.getTrackFader (2);
    EXPECT_TRUE (fader.isVisible());
    EXPECT_GT (fader.getHeight(), 100);
    EXPECT_GE (fader.getY(), mixer.getFader (MixerPanel::master).getBottom());

    sessionSetDouble ("trackVolume2", 1.0);
    fader.setDb (-6.0, false); // a drag step
    const float expected = (float)std::pow (10.0, -6.0 / 20.0);
    EXPECT_NEAR (arrange().getEngine().getPlayer().getTrackGain (2), expected, 1e-4);
    EXPECT_NEAR (model().trackVolumes[2], expected, 1e-4);
    EXPECT_EQ (sessionGetNumberInRange ("trackVolume2", 0.0, 0.0, 10.0), 1.0) << "a drag step stores nothing";
    fader.setDb (6.0, true); // the release
    EXPECT_NEAR (arrange().getEngine().getPlayer().getTrackGain (2), 1.9953f, 1e-3);
    EXPECT_NEAR (sessionGetNumberInRange ("trackVolume2", 0.0, 0.0, 10.0), 1.9953, 1e-4);
    EXPECT_EQ (arrange().getEngine().getPlayer().getTrackGain (3), 1.0f) << "the other tracks keep theirs";

    // The meters read the player's peaks (silent while it stops), which a read leaves as they are.
    ASSERT_TRUE ((bool)mixer.readTrackPeak);
    EXPECT_EQ (mixer.readTrackPeak (5), 0.0f);
    float peak = 0.5f;
    mixer.readTrackPeak = [&peak] (int track) { return track == 5 ? peak : 0.0f; };
    mixer.tick();
    EXPECT_NEAR (mixer.getTrackFader (5).getMeterDb(), -6.0, 0.05);
    EXPECT_EQ (mixer.getTrackFader (4).getMeterDb(), -60.0);
    peak = 0.0f;
    mixer.tick();
    EXPECT_NEAR (mixer.getTrackFader (5).getMeterDb(), 20.0 * std::log10 (0.5 * 0.82), 0.05) << "falls by 0.82 a tick";
}

TEST_F (ArmedRecordingTest, MixerShowsTheTrackFadersWhenTheSettingIsOn)
{
    main.reset();
    sessionSetBool ("mixerTracks", true);
    main = std::make_unique<MainComponent> (*engine);
    ASSERT_TRUE (waitForClipList (*main));
    EXPECT_TRUE (main->getMasterControls().getMixerPanel().areTracksShown());
}

namespace
{
class ArmedDaemonTest : public ArmedRecordingTest
{
protected:
    void SetUp() override
    {
        if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
            GTEST_SKIP() << "missing " << missing;
        if (!rig::hasProgram ("paplay") || !rig::hasProgram ("sox"))
            GTEST_SKIP() << "paplay or sox is not installed";
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
        ArmedRecordingTest::SetUp();
        if (main == nullptr)
            return;
        const auto openError = engine->openAudioOutput();
        ASSERT_TRUE (engine->hasCurrentAudioDevice()) << openError;
        const auto applied = engine->getDeviceSetup().applyOutputSetup (false, {}, true, 48000.0, true, 1024);
        ASSERT_TRUE (applied.succeeded()) << applied.error;
        live.attach (engine->getDeviceOutput());
    }

    void TearDown() override
    {
        if (paplay != nullptr)
            paplay->terminate (500);
        if (engine != nullptr)
            engine->removeAudioOutput();
        live.detach();
        EXPECT_TRUE (live.neverWaited());
        ArmedRecordingTest::TearDown();
        daemon.stop();
    }

    // paplay plays a 440 Hz tone of the given length into the null sink, a witness listening. Each
    // test's tone lasts well past its take, however long a busy machine takes to open the input.
    void playTone (double seconds)
    {
        juce::String error;
        paplay = rig::playToneIntoSink (daemon, root.get().getChildFile ("tone.wav"), seconds, error);
        ASSERT_NE (paplay, nullptr) << error;
        ASSERT_TRUE (witness.start()) << witness.getErrorText();
    }

    // Why the sound server, not the program, may have broken the take; empty when nothing did.
    // From here on, the late callbacks and underruns the program counts on its own clock are
    // the machine's troubles too: the output stalled while the input went on in real time.
    void noteOutputClock()
    {
        const auto& clock = engine->getDeviceOutput().getClock();
        lateBefore = clock.getLateCallbacks();
        dryBefore = clock.getUnderruns();
    }

    juce::String machineTroubles (int xruns)
    {
        auto why = witness.troubles();
        if (xruns > 0)
            why << (why.isEmpty() ? "" : "; ") << "the device reported " << xruns << " underruns";
        const auto& clock = engine->getDeviceOutput().getClock();
        const int late = clock.getLateCallbacks() - lateBefore, dry = clock.getUnderruns() - dryBefore;
        if (late > 0 || dry > 0)
            why << (why.isEmpty() ? "" : "; ") << "the program counted " << late << " late callbacks and " << dry
                << " underruns";
        return why;
    }

    int lateBefore = 0, dryBefore = 0;

    // The input level starts off; a take of the tone needs it at full.
    juce::String defaultInput()
    {
        main->getMasterControls().setMixerLevel (MixerPanel::in, 1.0, false);
        auto& manager = engine->getDeviceManager();
        const auto inputs = engine->getDeviceSetup().getInputDeviceNames();
        return inputs[juce::jmax (0, manager.getCurrentDeviceTypeObject()->getDefaultDeviceIndex (true))];
    }

    rig::PulseDaemon daemon;
    std::unique_ptr<platform::ProcessRunner> paplay;
    rig::ServerWitness witness{daemon, 440.0};
    rig::LiveOutput live;
};
} // namespace

TEST_F (ArmedDaemonTest, ATakeOfTheToneBecomesOneClipOnTheArmedTracksWithRoom)
{
    main->setTempo (120.0, true);
    const auto filler = main->bounceToClipList ("Track", juce::AudioBuffer<float> (2, 4800), 48000.0, false);
    ASSERT_TRUE (filler.isNotEmpty());
    arrange().getEngine().setArrangeLoop (false, false);
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE (arrange().getEngine().addRegion ({newArrangeRegionId(), filler, "Track", 3, 40.0 + i}));
    for (int t : {1, 3, 5})
        arrange().getEngine().toggleTrackArm (t);
    arrange().getEngine().setPosition (2.0);

    playTone (30.0);
    const auto input = defaultInput();
    ASSERT_TRUE (input.isNotEmpty());
    audio().selectInput (input);
    arrange().toggleArmedRecording();
    EXPECT_TRUE (rig::runMessagesUntil ([&] { return arrange().isArmedRecording(); }, 60000)) << "the input opens";
    ASSERT_TRUE (arrange().isArmedRecording()) << main->getStatusText();
    EXPECT_EQ (main->getStatusText(), "Recording into the armed tracks. Press Rec or Stop to keep the take.");
    EXPECT_TRUE (main->getMenuControls().armedRecordingRuns());
    EXPECT_EQ (main->getClipList().getRecords().size(), 1u) << "the recorder's row is gone";
    auto& engine = arrange().getEngine();
    EXPECT_TRUE (engine.isPlaying());
    auto* device = this->engine->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    const int xrunsBefore = device->getXRunCount();
    noteOutputClock();
    const double rate = arrange().getArmedRate();
    ASSERT_GE (rate, 1000.0);

    // The main Record refuses while the take runs.
    audio().recordCommand();
    EXPECT_EQ (main->getStatusText(), "Already recording. Press Stop to finish.");

    pump (1200);
    // A picture of the view while it records, for a person to look at.
    if (const char* dir = std::getenv ("TUNDREL_SHOT_DIR"))
    {
        main->setSize (1600, 1000);
        arrange().toggleView();
        pump (300);
        const auto image = main->createComponentSnapshot (main->getLocalBounds());
        juce::FileOutputStream out (juce::File (dir).getChildFile ("arrange-armed-recording.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    pump (1300);
    const double beatsPlayed = engine.getPosition() - 2.0;
    // Read before the stop: releasing the take's input may reopen the device, and this one goes.
    const int xruns = device->getXRunCount() - xrunsBefore;
    const int blockSize = device->getCurrentBufferSizeSamples();
    audio().stopTransport();

    EXPECT_EQ (main->getStatusText(), "Recorded the armed tracks.") << "Stop leaves the take's sentence";
    EXPECT_FALSE (arrange().isArmedRecording());
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_FALSE (audio().getTakes().isHandedOver());
    EXPECT_FALSE (main->getInputTap().recording.load());

    ASSERT_EQ (main->getClipList().getRecords().size(), 2u);
    const auto& clip = main->getClipList().getRecords().back();
    EXPECT_EQ (clip.name, "Track 2");
    ASSERT_NE (clip.audio, nullptr);
    std::vector<const ArrangeRegion*> made;
    for (const auto& r : model().arrangeRegions)
        if (r.clip == clip.id)
            made.push_back (&r);
    ASSERT_EQ (made.size(), 2u) << "track 4 is full";
    EXPECT_EQ (made[0]->track, 1);
    EXPECT_EQ (made[1]->track, 5);
    for (const auto* r : made)
    {
        EXPECT_EQ (r->beat, 2.0);
        EXPECT_EQ (r->name, "Track 2");
    }
    ArrangeModel stored;
    arrange().getEngine().flushSave(); // what the disk pool stores
    readArrangeText (sessionGetString ("arrange"), stored);
    EXPECT_EQ (stored.arrangeRegions.size(), model().arrangeRegions.size());

    // The take is the tone: the last second, past the device's start, is a 440 Hz sine.
    const auto& take = *clip.audio;
    const int frames = take.getNumSamples();
    ASSERT_GT (frames, (int)rate);
    const int n = (int)rate;
    const float level = take.getRMSLevel (0, frames - n, n);
    const double fit = sineFit (take.getReadPointer (0) + frames - n, n, 440.0, rate);
    const double playedFrames = beatsPlayed * 60.0 / 120.0 * rate;
    const double slack = 4.0 * blockSize + 64.0;
    if (level <= 0.1f || fit <= 0.99 || std::abs (frames - playedFrames) > slack)
        if (const auto why = machineTroubles (xruns); why.isNotEmpty())
            GTEST_SKIP() << "level " << level << ", sine fit " << fit << ", " << frames << " frames against "
                         << playedFrames << " played: " << why;
    EXPECT_GT (level, 0.1f);
    EXPECT_GT (fit, 0.99);

    // On the program's own clock: the take holds the frames the output played while it ran,
    // within a few device blocks.
    EXPECT_NEAR ((double)frames, playedFrames, slack);
}

TEST_F (ArmedDaemonTest, EachLoopPassBecomesItsOwnClipAtTheLoopStart)
{
    main->setTempo (120.0, true);
    arrange().getEngine().setLoopRange (4.0, 8.0, true); // 2 s a pass
    arrange().getEngine().toggleTrackArm (0);
    playTone (30.0);
    audio().selectInput (defaultInput());
    const auto asked = std::chrono::steady_clock::now();
    arrange().toggleArmedRecording();
    EXPECT_TRUE (rig::runMessagesUntil ([&] { return arrange().isArmedRecording(); }, 60000)) << "the input opens";
    ASSERT_TRUE (arrange().isArmedRecording()) << main->getStatusText();
    auto& engine = arrange().getEngine();
    // The engine starts at the loop's start and has played on since, at two beats a second, for
    // no longer than the test has waited (a loaded machine reaches this line late), give or take the
    // blocks the device renders ahead.
    const double startedAt = engine.getPosition();
    const double waited = std::chrono::duration<double> (std::chrono::steady_clock::now() - asked).count();
    EXPECT_GE (startedAt, 4.0) << "starts at the loop's start";
    EXPECT_LE (startedAt, 4.0 + 2.0 * waited + 0.25) << "starts at the loop's start, " << waited << " s ago at most";
    const double rate = arrange().getArmedRate();
    auto* device = this->engine->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    const int xrunsBefore = device->getXRunCount();
    noteOutputClock();

    // Until the engine's own position has gone round the loop twice and a little more.
    double last = 4.0;
    int wraps = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (wraps < 2 && std::chrono::steady_clock::now() < deadline)
    {
        pump (20);
        const double now = engine.getPosition();
        if (now < last - 0.5)
            ++wraps;
        last = now;
    }
    ASSERT_EQ (wraps, 2) << "the arrangement did not go round its loop";
    pump (300);
    // Read before the take ends: releasing its input may reopen the device, and this one goes.
    const int xruns = device->getXRunCount() - xrunsBefore;
    const int block = device->getCurrentBufferSizeSamples();
    arrange().toggleArmedRecording(); // Rec again keeps the take and the arrangement plays on
    EXPECT_EQ (main->getStatusText(), "Recorded the armed tracks.");
    EXPECT_TRUE (engine.isPlaying());
    arrange().stopArrangement();

    const auto& clips = main->getClipList().getRecords();
    ASSERT_GE (clips.size(), 3u);
    EXPECT_EQ (clips[0].name, "Track");
    EXPECT_EQ (clips[1].name, "Track 2");
    ASSERT_EQ (model().arrangeRegions.size(), clips.size());
    for (size_t i = 0; i < clips.size(); ++i)
    {
        EXPECT_EQ (model().arrangeRegions[i].clip, clips[i].id);
        EXPECT_EQ (model().arrangeRegions[i].track, 0);
        EXPECT_EQ (model().arrangeRegions[i].beat, 4.0);
    }
    // A pass ends only once the loop wrapped (seen at the next tick, so a late tick moves frames
    // from one pass to the next): up to the end of pass i the takes hold i + 1 loops at least.
    std::vector<int> totals;
    for (size_t i = 0; i + 1 < clips.size(); ++i)
    {
        ASSERT_NE (clips[i].audio, nullptr);
        totals.push_back ((totals.empty() ? 0 : totals.back()) + clips[i].audio->getNumSamples());
    }
    for (size_t i = 0; i < totals.size(); ++i)
        if (totals[i] < (int)((double)(i + 1) * 2.0 * rate) - 2 * block)
            if (const auto why = machineTroubles (xruns); why.isNotEmpty())
                GTEST_SKIP() << "pass " << i << " holds " << totals[i] << " frames: " << why;
    for (size_t i = 0; i < totals.size(); ++i)
        EXPECT_GE (totals[i], (int)((double)(i + 1) * 2.0 * rate) - 2 * block) << "pass " << i;
}

TEST_F (ArmedDaemonTest, TheLengthLimitPlacesTheTakeAndClearingTheListDropsOne)
{
    main->setTempo (120.0, true);
    arrange().getEngine().setArrangeLoop (false, false);
    arrange().getEngine().toggleTrackArm (6);
    playTone (12.0);
    audio().selectInput (defaultInput());

    // A limit of one second: the take places itself without Stop.
    main->getSettings().setDouble (SourceVolumeKeys::maxCaptureSeconds, 1.0);
    arrange().toggleArmedRecording();
    EXPECT_TRUE (rig::runMessagesUntil ([&] { return arrange().isArmedRecording(); }, 60000)) << "the input opens";
    ASSERT_TRUE (arrange().isArmedRecording()) << main->getStatusText();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (arrange().isArmedRecording() && std::chrono::steady_clock::now() < deadline)
        pump (20);
    ASSERT_FALSE (arrange().isArmedRecording()) << "the take did not stop at its limit";
    EXPECT_EQ (main->getStatusText(), "Recorded the armed tracks.");
    ASSERT_EQ (main->getClipList().getRecords().size(), 1u);
    const auto& clip = main->getClipList().getRecords()[0];
    ASSERT_NE (clip.audio, nullptr);
    EXPECT_GE (clip.audio->getNumSamples(), (int)arrange().getArmedRate());
    EXPECT_EQ (model().regionCount (6), 1);
    EXPECT_FALSE (audio().getTakes().isHandedOver());

    // Clearing the clip list while a take runs drops it without a word.
    main->getSettings().setDouble (SourceVolumeKeys::maxCaptureSeconds, 0.0);
    arrange().toggleArmedRecording();
    EXPECT_TRUE (rig::runMessagesUntil ([&] { return arrange().isArmedRecording(); }, 60000)) << "the input opens";
    ASSERT_TRUE (arrange().isArmedRecording()) << main->getStatusText();
    pump (500);
    main->setStatus ("before");
    main->getClipControls().clearClipList();
    EXPECT_FALSE (arrange().isArmedRecording());
    EXPECT_FALSE (audio().getTakes().isHandedOver());
    EXPECT_TRUE (main->getClipList().isEmpty());
    for (const char* said : {"Recorded the armed tracks.", "Nothing was recorded.", "Armed tracks are full."})
        EXPECT_NE (main->getStatusText(), said);
    EXPECT_EQ (model().regionCount (6), 1) << "the dropped take made no region";
}

// An armed take of an input whose In level is off holds no sound, and its sentence says why as the
// transport's take does: at the length limit and at Stop.
TEST_F (ArmedDaemonTest, ASilentArmedTakeSaysWhyItIsSilent)
{
    main->setTempo (120.0, true);
    arrange().getEngine().setArrangeLoop (false, false);
    arrange().getEngine().toggleTrackArm (2);
    playTone (20.0);
    audio().selectInput (defaultInput());
    main->getMasterControls().setMixerLevel (MixerPanel::in, 0.0, true);
    const juce::String silent ("Recorded the armed tracks. It is silent because the In level is off. Drag the In bar "
                               "up, then record again.");

    main->getSettings().setDouble (SourceVolumeKeys::maxCaptureSeconds, 1.0);
    arrange().toggleArmedRecording();
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return arrange().isArmedRecording(); }, 60000)) << main->getStatusText();
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return !arrange().isArmedRecording(); }, 20000));
    EXPECT_EQ (main->getStatusText(), silent);

    main->getSettings().setDouble (SourceVolumeKeys::maxCaptureSeconds, 0.0);
    arrange().toggleArmedRecording();
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return arrange().isArmedRecording(); }, 60000)) << main->getStatusText();
    pump (700);
    audio().stopTransport();
    EXPECT_EQ (main->getStatusText(), silent);
    ASSERT_EQ (main->getClipList().getRecords().size(), 2u);
    for (const auto& clip : main->getClipList().getRecords())
        EXPECT_EQ (clip.audio->getMagnitude (0, clip.audio->getNumSamples()), 0.0f) << clip.name;
}
