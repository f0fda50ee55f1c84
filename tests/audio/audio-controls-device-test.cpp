// The metronome and the take as the program wires them: offline through the output stage,
// and through JUCE's ALSA "default" device into the private PulseAudio daemon's null sink,
// checked against aubio.
#include "audio/audio-device-setup.h"
#include "audio/device-callback-output-stage.h"
#include "audio/device-callback.h"
#include "audio/output-stage.h"
#include "audio/recording-takes.h"
#include "platform/process-runner.h"
#include "rig/click-timing.h"
#include "rig/live/live-output.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"
#include "rig/tone-breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace
{
// `command -v` is a shell builtin, so it has to go through sh; exit code 0 means the name was
// found. The name is joined to the command text as it is, so pass a plain program name.
bool hasProgram (const char* name)
{
    platform::ProcessRunner::Options options;
    options.arguments = {"sh", "-c", juce::String ("command -v ") + name};
    const auto done = platform::ProcessRunner::run (options, 5000);
    return done.started && done.exitCode == 0;
}

// Runs an aubio tool on a file and returns the first number of every output line.
std::vector<double> aubioColumn (const juce::StringArray& arguments, int column = 0)
{
    // The exit code is not looked at: a tool that fails shows up as too few values, which is why
    // callers check the count before they use the numbers.
    platform::ProcessRunner::Options options;
    options.arguments = arguments;
    const auto done = platform::ProcessRunner::run (options, 30000);
    std::vector<double> values;
    juce::StringArray lines;
    lines.addLines (done.output);
    for (auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line.trim(), " \t", "");
        fields.removeEmptyStrings();
        // Lines with too few fields are skipped, so the result can be shorter than the output and
        // an index is not a line number.
        if (fields.size() > column)
            values.push_back (fields[column].getDoubleValue());
    }
    return values;
}

// Renders the output stage offline in 512-frame blocks, as the device would pull it.
juce::AudioBuffer<float> renderStage (OutputStage& stage, int frames)
{
    juce::AudioBuffer<float> out (2, frames);
    juce::AudioBuffer<float> block (2, 512);
    for (int pos = 0; pos < frames; pos += 512)
    {
        // The last block may be short: 194000 frames are 378 full blocks and one of 464.
        const int n = std::min (512, frames - pos);
        block.clear();
        juce::AudioSourceChannelInfo info (&block, 0, n);
        stage.getNextAudioBlock (info);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, pos, block, ch, 0, n);
    }
    return out;
}

// Takes its own copy, as it sorts. An even count gives the upper of the two middle values, so {1,
// 2, 3, 4} gives 3; an empty list gives 0.
double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

TEST (AudioControlsMetronome, OfflineClicksStartOnTheBeatGridAndAubioAgrees)
{
    // The mask is reached through a static call, not through the stage, so it is reset here rather
    // than trusted to be 0 after earlier tests in the same process.
    BeatClock::runningMask().store (0);
    OutputStage stage;
    stage.prepareToPlay (512, 48000.0);
    stage.setMetronomeLevel (0.8f);
    stage.setMetronome (120.0, true);
    // At 120 BPM a beat is 24000 frames. Four seconds end exactly where the ninth click starts, at
    // frame 192000, and the 2000 extra frames let it be heard.
    const auto audio = renderStage (stage, 48000 * 4 + 2000);
    stage.setMetronome (120.0, false);
    // One more block is pulled with the metronome off before the resources are released; its audio
    // is dropped.
    renderStage (stage, 512);
    stage.releaseResources();

    const auto starts = rig::clickStarts (audio.getReadPointer (0), audio.getNumSamples(), 0.0f, 4000);
    ASSERT_EQ (starts.size(), 9u);
    // Click i belongs at frame i * 24000, so click 8 at 192000. Each is held to the grid itself,
    // not to the click before, so a slow drift would show.
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR (starts[i], (int)i * 24000, 1) << "click " << i;

    // Only the aubio half is skipped; the frame-exact checks above have run by now.
    if (!hasProgram ("aubioonset"))
        GTEST_SKIP() << "aubioonset is not installed";
    rig::TempFolder folder;
    const auto wav = folder / "metronome.wav";
    ASSERT_TRUE (rig::writeWavFile (wav, audio, 48000.0));
    // A hop of 64 frames is 1.33 ms at 48000 Hz, so the 4 ms allowed below is three hops.
    const auto onsets = aubioColumn ({"aubioonset", "-i", wav.getFullPathName(), "-B", "512", "-H", "64"});
    ASSERT_EQ (onsets.size(), 9u);
    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR (onsets[i], 0.5 * (double)i, 0.004) << "onset " << i;
}

namespace
{
// The shared rig of the device tests: a private sound server, a device manager playing into it,
// and the output stage with its recorder. A test opens the device through setup first and then
// calls wireOutputStage().
struct AudioControlsDevice : public ::testing::Test
{
    void SetUp() override
    {
        // A skip or a fatal failure here leaves out the test body, but gtest still runs
        // TearDown(), which therefore has to cope with a manager that was never made.
        if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
            GTEST_SKIP() << "missing " << missing;
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
        manager = std::make_unique<juce::AudioDeviceManager>();
        setup = std::make_unique<AudioDeviceSetup> (*manager, folder / "audio-device.xml");
    }

    void TearDown() override
    {
        // The callback goes first, so the device no longer calls into output while the rest is
        // taken down. setup was built on *manager and must go before it, and the manager closes
        // its device while the daemon still runs.
        if (manager != nullptr)
            manager->removeAudioCallback (&output);
        live.detach();
        EXPECT_TRUE (live.neverWaited());
        setup.reset();
        manager.reset();
        daemon.stop();
    }

    // The program's wiring: the one device callback, which renders the output stage.
    void wireOutputStage()
    {
        // The recorder feed, the hooks and the live tap are in place before addAudioCallback(),
        // because from that call on the device thread may render through output.
        stage.setOutputRecorder (&feed);
        output.setHooks (&hooks);
        live.attach (output);
        manager->addAudioCallback (&output);
    }

    // Members are built in this order and destroyed in reverse. JUCE's runtime has to outlive the
    // device manager, and stage, recorder and daemon come before the members that are built on
    // them.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::PulseDaemon daemon;
    rig::TempFolder folder;
    std::unique_ptr<juce::AudioDeviceManager> manager;
    std::unique_ptr<AudioDeviceSetup> setup;
    OutputStage stage;
    InputTap recorder;
    DeviceOutput output{stage, recorder};
    OutputStageInputHooks hooks{stage};
    RecorderOutputFeed feed{recorder};
    rig::LiveOutput live;
    rig::ServerWitness witness{daemon, 440.0};
};
} // namespace

TEST_F (AudioControlsDevice, MetronomeThroughTheDefaultDeviceClicksAtTheTempo)
{
    ASSERT_EQ (setup->openSaved(), "");
    auto* device = manager->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    wireOutputStage();

    rig::RenderedClicks rendered;
    BeatClock::runningMask().store (0);
    stage.setMetronomeLevel (0.8f);
    // Armed before the metronome is switched on, so that the first click falls inside what is
    // collected.
    rendered.arm();
    stage.setMetronome (100.0, true); // a beat every 0.6 s
    const double rate = device->getCurrentSampleRate();
    // waitForFrames() is given a total, so the frames already tapped are added. At 100 BPM, 3.6 s
    // is six beats, one more than the five clicks asked for below.
    const bool pulled = live.waitForFrames (live.tap().getFramesTapped() + (int)(rate * 3.6));
    stage.setMetronome (100.0, false);
    rendered.stop();
    // The device thread is taken off the output and the tap detached before the collected audio is
    // read.
    manager->removeAudioCallback (&output);
    live.detach();
    // Asserted ahead of the skip, so a late device cannot hide a tap that held up the audio
    // thread.
    ASSERT_TRUE (live.neverWaited());
    if (!pulled)
        GTEST_SKIP() << "the device was too late to judge: " << live.describe();

    // The metronome's clock: every gap between the clicks it rendered is the beat, to the frame.
    const auto programStarts = rendered.clickStarts (0.05f, (int)rate / 4);
    ASSERT_GE (programStarts.size(), 5u) << rendered.getFramesRendered() << " frames rendered";
    // 1.5 / rate lets a gap be one frame off but not two: at 48000 Hz a beat is 28800 frames, and
    // 28801 passes while 28802 fails.
    for (auto gap : rig::clickGaps (programStarts, rate))
        EXPECT_NEAR (gap, 0.6, 1.5 / rate);

    // What the device got: the same beat, and the clicks as the metronome rendered them.
    const auto& out = live.rendered();
    const auto starts = rig::clickStarts (out.getReadPointer (0), live.framesCollected(), 0.05f, (int)rate / 4);
    ASSERT_GE (starts.size(), 5u) << live.describe();
    for (auto gap : rig::clickGaps (starts, rate))
        EXPECT_NEAR (gap, 0.6, 1.5 / rate);
    const auto clicks = rendered.getRendered();
    // The last quarter second of the rendered clicks is left out of the comparison, 12000 frames
    // at 48000 Hz.
    const auto match =
        rig::matchRendered (clicks, 0, clicks.getNumSamples() - (int)rate / 4, out, live.framesCollected());
    EXPECT_GT (match.correlation, 0.999) << match.describe();
    // The worst window is held to the same limit as the whole, since a short damaged stretch could
    // vanish in one overall figure.
    EXPECT_GT (match.worstWindow, 0.999) << match.describe();

    // A plain return, not a skip: the test has already judged the beat and the clicks, so it
    // counts as passed without aubio.
    if (!hasProgram ("aubioonset"))
        return;
    // aubio finds the same beat in what the device got.
    juce::AudioBuffer<float> played (1, live.framesCollected());
    // Only the collected frames are copied; the tap's buffer is read no further than that.
    played.copyFrom (0, 0, out, 0, 0, live.framesCollected());
    const auto wav = folder / "played.wav";
    ASSERT_TRUE (rig::writeWavFile (wav, played, (int)rate));
    const auto onsets = aubioColumn ({"aubioonset", "-i", wav.getFullPathName(), "-B", "512", "-H", "64"});
    ASSERT_GE (onsets.size(), 4u);
    // Gaps are compared, not onset times, because it is unknown where in the recording the first
    // click falls. The median shrugs off a single bad onset: gaps of 0.6, 0.6 and 0.65 still give
    // 0.6.
    std::vector<double> onsetGaps;
    for (size_t i = 1; i < onsets.size(); ++i)
        onsetGaps.push_back (onsets[i] - onsets[i - 1]);
    EXPECT_NEAR (median (onsetGaps), 0.6, 0.006);
}

namespace
{
// A take of `seconds` from ALSA's "default" input (the daemon's default source, the null
// sink's monitor) while paplay plays a 440 Hz tone into the sink.
struct ToneTake
{
    // Only meaningful when error is empty. Callers still check finished.audio for null before they
    // read it.
    RecordingTakes::Finished finished;
    double rate = 0.0;
    juce::String error;
};

// Starts the tone, then the witness, then the take, and returns early with error set if one of
// them fails. The output must already be open and wired.
ToneTake recordToneTake (AudioControlsDevice& f, double seconds)
{
    ToneTake result;
    // The tone outlasts the take by four seconds, so it still sounds after the time spent starting
    // the witness and opening the input: a 2 s take gets a 6 s tone.
    const auto paplay = rig::playToneIntoSink (f.daemon, f.folder / "tone.wav", seconds + 4.0, result.error);
    if (paplay == nullptr)
        return result;
    if (!f.witness.start())
    {
        result.error = f.witness.getErrorText();
        return result;
    }

    const auto inputs = f.setup->getInputDeviceNames();
    // A negative default index becomes 0, the first name. With no inputs at all, juce::StringArray
    // gives an empty name for an index out of range.
    const auto defaultInput =
        inputs[juce::jmax (0, f.manager->getCurrentDeviceTypeObject()->getDefaultDeviceIndex (true))];
    RecordingTakes takes (f.recorder, *f.setup);
    const auto started = takes.startInputTake (defaultInput, false, seconds);
    if (!started.ok)
    {
        result.error = started.status;
        return result;
    }
    result.rate = takes.getBuilder().getSampleRate();
    // drain() is called about every 33 ms until the take is full, for at most 300 rounds or some
    // 10 s. A take that never fills is finished anyway, and the caller's length check then fails.
    for (int i = 0; i < 300 && !takes.drain().full; ++i)
        juce::Thread::sleep (33);
    // The take is finished before paplay is ended, so the tone lasts to the take's last frame.
    result.finished = takes.finish();
    paplay->terminate (500);
    return result;
}
} // namespace

TEST_F (AudioControlsDevice, TakeLimitedToTwoSecondsHoldsExactlyTwiceTheRateInFrames)
{
    if (!hasProgram ("paplay") || !hasProgram ("sox"))
        GTEST_SKIP() << "paplay or sox is not installed";
    ASSERT_EQ (setup->openSaved(), "");
    wireOutputStage();
    const auto take = recordToneTake (*this, 2.0);
    ASSERT_TRUE (take.error.isEmpty()) << take.error;
    ASSERT_NE (take.finished.audio, nullptr);
    // Exact, with no tolerance: 88200 frames at 44100 Hz. It stands before the level check so that
    // a skip there cannot hide a wrong length.
    EXPECT_EQ (take.finished.audio->getNumSamples(), (int)std::lround (2.0 * take.rate));
    const auto level = take.finished.audio->getRMSLevel (0, 0, take.finished.audio->getNumSamples());
    // A quiet take is skipped only if the witness names a trouble of its own; without one the
    // expectation below fails as it should.
    if (level <= 0.02f)
        if (const auto why = witness.troubles(); why.isNotEmpty())
            GTEST_SKIP() << "the take's level is " << level << ": " << why;
    EXPECT_GT (level, 0.02f);
}

TEST_F (AudioControlsDevice, TakeFromTheMonitorWhilePaplayPlays440IsA440Clip)
{
    if (!hasProgram ("paplay") || !hasProgram ("sox") || !hasProgram ("aubiopitch"))
        GTEST_SKIP() << "paplay, sox or aubiopitch is not installed";
    ASSERT_EQ (setup->openSaved(), "");
    wireOutputStage();
    // One second longer than the stretch that is judged, which leaves the first second for the
    // start-up.
    const auto take = recordToneTake (*this, 3.0);
    ASSERT_TRUE (take.error.isEmpty()) << take.error;
    ASSERT_NE (take.finished.audio, nullptr);
    const auto rate = take.rate;
    const auto& audio = *take.finished.audio;

    // The last 2 s are surely past the device's start-up.
    juce::AudioBuffer<float> tail (1, (int)(2 * rate));
    tail.copyFrom (0, 0, audio, 0, audio.getNumSamples() - tail.getNumSamples(), tail.getNumSamples());
    const auto level = tail.getRMSLevel (0, 0, tail.getNumSamples());
    const auto wav = folder / "take.wav";
    ASSERT_TRUE (rig::writeWavFile (wav, tail, rate));
    // When the variable is set, the whole take is written to that path, not only the tail, for
    // listening to a failed run.
    if (auto* dump = std::getenv ("TUNDREL_DUMP_TAKE"))
        rig::writeWavFile (juce::File (dump), audio, rate);
    // aubiopitch prints a time and then a pitch on each line, hence column 1.
    const auto pitches = aubioColumn ({"aubiopitch", "-i", wav.getFullPathName(), "-p", "yinfft"}, 1);
    std::vector<double> voiced;
    // Frames without a clear pitch read as 0 or very low, and would pull the median down if they
    // were kept.
    for (auto p : pitches)
        if (p > 100.0)
            voiced.push_back (p);
    // These are the three expectations below turned round, so a changed limit has to be changed in
    // both places. With no voiced frames the median is 0, which also lands here.
    if (level <= 0.05f || voiced.size() < 40 || std::abs (median (voiced) - 440.0) > 1.0)
        if (const auto why = witness.troubles(); why.isNotEmpty())
            GTEST_SKIP() << "level " << level << ", " << voiced.size() << " voiced frames at " << median (voiced)
                         << " Hz: " << why;
    EXPECT_GT (level, 0.05f);
    ASSERT_GE (voiced.size(), 40u);
    EXPECT_NEAR (median (voiced), 440.0, 1.0);
}

// Record with nothing listening to the input: the press returns at once while the device opens on
// its own thread, the message thread is never held, and the take holds what the input gave from
// its first block on: the tone that plays all along is there from the take's first frame.
TEST_F (AudioControlsDevice, RecordReturnsAtOnceAndTheTakeStartsWhenTheInputRuns)
{
    if (!hasProgram ("paplay") || !hasProgram ("sox"))
        GTEST_SKIP() << "paplay or sox is not installed";
    ASSERT_EQ (setup->openSaved(), "");
    // Each flag says whether the value after it applies: the output device stays as it is, while
    // the rate becomes 48000 Hz and the block 1024 frames, about 21 ms.
    ASSERT_TRUE (setup->applyOutputSetup (false, {}, true, 48000.0, true, 1024).succeeded());
    wireOutputStage();
    juce::String error;
    // The tone plays before the press and for 10 s, so a take that begins with silence has begun
    // before its input ran.
    const auto paplay = rig::playToneIntoSink (daemon, folder / "tone.wav", 10.0, error);
    ASSERT_NE (paplay, nullptr) << error;
    ASSERT_TRUE (witness.start()) << witness.getErrorText();
    recorder.inputGain.store (1.0f);

    const auto inputs = setup->getInputDeviceNames();
    const auto input = inputs[juce::jmax (0, manager->getCurrentDeviceTypeObject()->getDefaultDeviceIndex (true))];
    RecordingTakes takes (recorder, *setup);
    // A thread that only sleeps shows how late the machine itself is, so that lateness can be told
    // from a held message thread.
    rig::SleeperLateness sleeper;
    rig::LatenessProbe probe (5);
    rig::runMessagesUntil ({}, 200); // the probe's first ticks

    std::optional<RecordingTakes::Started> ran;
    const auto pressedAt = juce::Time::getMillisecondCounterHiRes();
    const auto pressed = takes.openInputTake (input, false, 2.0, [&] (const RecordingTakes::Started& s) { ran = s; });
    EXPECT_TRUE (pressed.ok);
    EXPECT_EQ (pressed.status, "Opening " + input + ". Recording starts as soon as it is open.");
    // No messages have been run since the press, so the opening is still pending here, and a
    // second press is refused just as during a take.
    EXPECT_TRUE (takes.isOpening());
    EXPECT_EQ (takes.startInputTake (input, false, 2.0).status, "Already recording. Press Stop to finish.");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return ran.has_value(); }, 15000)) << "the input never opened";
    const auto ranAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (ran->ok) << ran->status;
    EXPECT_EQ (ran->status, "Recording " + input + " up to 2 seconds.");
    EXPECT_TRUE (takes.isRunning());
    EXPECT_FALSE (takes.isOpening());
    // The start is before the take was handed back, by the frames that came in meanwhile.
    EXPECT_GE (ran->startDelaySeconds, 0.0);
    // The delay cannot exceed the time from the press to the hand-back: back after 400 ms, at most
    // 0.4 s.
    EXPECT_LE (ran->startDelaySeconds, (ranAt - pressedAt) / 1000.0);

    const auto rate = takes.getBuilder().getSampleRate();
    // Drains from within the message loop instead of sleeping, so the probe keeps ticking while
    // the take fills.
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return takes.drain().full; }, 10000));
    // Both measurements end before finish(), which keeps the closing of the input out of the
    // judged window.
    probe.stop();
    sleeper.measuring = false;
    const auto finished = takes.finish();
    paplay->terminate (500);
    EXPECT_EQ (finished.releaseError, "");

    const auto window = rig::judgeWindow (probe, sleeper, 50.0);

    ASSERT_NE (finished.audio, nullptr);
    ASSERT_EQ (finished.audio->getNumSamples(), (int)std::lround (2.0 * rate));
    const auto found =
        tonebreaks::find (finished.audio->getReadPointer (0), finished.audio->getNumSamples(), 440.0, rate);
    // A negative first means that no tone was found. The tone may start within the first 50 ms,
    // 2400 frames at 48000 Hz.
    if (found.first < 0 || found.first > rate * 0.05 || !found.breaks.empty())
        if (const auto why = witness.troubles(); why.isNotEmpty())
            GTEST_SKIP() << "the tone starts at frame " << found.first << " with " << found.breaks.size()
                         << " breaks: " << why;
    EXPECT_GE (found.first, 0) << "no tone in the take";
    EXPECT_LE (found.first, rate * 0.05) << "the take starts before the input ran";
    // breaks[0] is read only when the expectation fails, so only when there is a break: gtest
    // evaluates the streamed text in the failing case alone.
    EXPECT_TRUE (found.breaks.empty()) << found.breaks.size() << " breaks, the first at frame " << found.breaks[0];
    RIG_EXPECT_ON_TIME (window, "the message thread while the input opened");
}

// Stop while the input opens: nothing starts, the outcome never comes back as a take, and the
// input goes again once it has opened; a close meanwhile waits for the device and lets it go too.
TEST_F (AudioControlsDevice, AnInputStillOpeningIsLetGoOnStopAndOnClose)
{
    ASSERT_EQ (setup->openSaved(), "");
    wireOutputStage();
    const auto inputs = setup->getInputDeviceNames();
    const auto input = inputs[juce::jmax (0, manager->getCurrentDeviceTypeObject()->getDefaultDeviceIndex (true))];
    // Asks the manager for its device on every call, since opening or closing an input may replace
    // it. No device counts as no open input.
    const auto inputOpen = [&]
    {
        auto* device = manager->getCurrentAudioDevice();
        return device != nullptr && device->getActiveInputChannels().countNumberOfSetBits() > 0;
    };
    RecordingTakes takes (recorder, *setup);
    // One counter for all three openings: it must stay 0 through the stopped and the aborted one
    // and reach 1 with the last.
    int handedBack = 0;
    const auto count = [&] (const RecordingTakes::Started&) { ++handedBack; };

    ASSERT_TRUE (takes.openInputTake (input, false, 2.0, count).ok);
    // finish() returns at once with an empty take while the device is still opening, so the test
    // has to run messages until isOpening() turns false before it looks at the input.
    const auto stopped = takes.finish();
    EXPECT_TRUE (stopped.clipId.isEmpty());
    EXPECT_EQ (stopped.audio, nullptr);
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return !takes.isOpening(); }, 15000));
    EXPECT_EQ (handedBack, 0);
    EXPECT_FALSE (takes.isRunning());
    EXPECT_FALSE (recorder.recording.load());
    EXPECT_FALSE (inputOpen()) << "the input goes once it has opened";

    ASSERT_TRUE (takes.openInputTake (input, false, 2.0, count).ok);
    // Unlike finish(), abort() returns with the opening over, so the checks follow directly
    // without running messages.
    takes.abort(); // waits for the device
    EXPECT_FALSE (takes.isOpening());
    EXPECT_FALSE (recorder.recording.load());
    EXPECT_FALSE (inputOpen());
    // Gives a hand-back still queued from the aborted opening 300 ms to arrive, which the counter
    // would show.
    rig::runMessagesUntil ({}, 300);
    EXPECT_EQ (handedBack, 0) << "an aborted opening never becomes a take";

    // The next press after both runs as usual.
    ASSERT_TRUE (takes.openInputTake (input, false, 2.0, count).ok);
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return takes.isRunning(); }, 15000));
    EXPECT_EQ (handedBack, 1);
    EXPECT_TRUE (inputOpen());
    takes.abort();
    EXPECT_FALSE (inputOpen());
}
