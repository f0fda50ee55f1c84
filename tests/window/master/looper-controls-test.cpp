/*
 * Drives LooperControls against a real Engine without a window or audio device, and checks the
 * status texts, the stored settings and the sound that comes out. The fixture stands in for the
 * window: it supplies the Links callbacks, and the tests push audio through by hand, either
 * straight into the looper's player or by pulling blocks from the output stage. Work that finishes
 * on the message loop is waited for with runMessagesUntil. Each test is one running story, so a
 * step often relies on the layers, tempo or settings left by the steps before it. Some tests drop
 * the controls and call start() again, which leaves the engine and its clip list in place and so
 * acts as a restart.
 */
#include "window/master/looper-controls.h"

#include "analysis/sound-file-writers.h"
#include "app/folders.h"
#include "app/settings-store.h"
#include "app/test-folders.h"
#include "clips/clip-bounce.h"
#include "devices/mic-input.h"
#include "engine/engine.h"
#include "engine/preview-controls.h"
#include "platform/process-runner.h"
#include "rig/message-loop.h"
#include "rig/run-tool.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

using rig::runTool;

// The number after a label in sox's "stat" report, NaN when it is missing.
double soxStat (const juce::String& report, const juce::String& label)
{
    for (const auto& line : juce::StringArray::fromLines (report))
        if (line.startsWith (label))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
    // NaN fails any EXPECT_NEAR, so a report without the label cannot pass as a silent 0.0.
    return std::nan ("");
}

// The window's module places; the Looper place is not shown here.
struct PlainHost final : ModuleHost
{
    void installModulePanel (int, std::unique_ptr<juce::Component> panel) override
    {
        // The slot number is ignored. A panel handed over stays owned here until the host itself
        // goes, even after the controls are reset.
        places.push_back (std::move (panel));
    }
    void hintOnHover (juce::Component&, const juce::String&) override {}
    juce::Component& getWindowComponent() override { return window; }
    std::vector<std::unique_ptr<juce::Component>> places;
    juce::Component window;
};

ClipRecord toneClip (const juce::String& id, const juce::String& name, int frames, double clipRate)
{
    // The sine steps 0.05 radians per frame whatever the rate, so at 48000 it sounds at about 382
    // Hz. Its peak of 0.3 is well above the 0.05 that the beat test listens for.
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.audio = makeSharedBuffer (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (ch, i, 0.3f * (float)std::sin (i * 0.05));
    clip.sampleRate = clipRate;
    clip.channels = 2;
    clip.bitDepth = 24;
    clip.lengthSeconds = frames / clipRate;
    clip.cropEnd = -1;
    clip.kind = "short";
    clip.bpm = 96.0;
    clip.state = ClipState::ready;
    return clip;
}

// The looper's controls on an engine of their own, with no window and no device; the Looper
// area, the count-in and the microphone are the test's, and a loop's clip goes to the engine's
// clip list as the window puts it there.
class LooperControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders are redirected first, because both the library folder made next and the
        // controls built by start() look their paths up through them.
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
        start();
    }

    void TearDown() override
    {
        // The controls go while the test folders are still in force, so nothing they do on the way
        // out can reach the real ones.
        controls.reset();
        setFolderBases (platform::systemFolderBases());
    }

    // Also used for a restart in the middle of a test. The assignment below builds the new
    // controls before it drops old ones, so call controls.reset() first, or two sets would share
    // one engine for a moment.
    void start()
    {
        LooperControls::Links links;
        links.isAreaShown = [this] { return areaShown; };
        links.showArea = [this] (bool shown) { areaShown = shown; };
        links.isCountInOn = [this] { return countInOn; };
        // Only stores the callback. The test decides when the counted bar ends by calling
        // countInStart itself.
        links.countIn = [this] (std::function<void()> begin) { countInStart = std::move (begin); };
        links.bounce = [this] (const juce::String& name, juce::AudioBuffer<float>&& buffer, double bounceRate)
        {
            ClipRecord clip;
            // When makeBouncedClip returns false nothing is added, and lastClip() still gives the
            // earlier clip, or null.
            if (makeBouncedClip (clips().getRecords(), name, std::move (buffer), bounceRate, clip))
                clips().add (std::move (clip));
        };
        controls = std::make_unique<LooperControls> (
            engine.getOutputStage(), engine.getLooper(), clips(), preview, engine.getTempoModel(), statusRecord, host,
            seams, LooperControls::Hooks{&micListeners, &engine.getTransport()}, std::move (links));
    }

    ClipList& clips() { return engine.getClipList(); }
    // Dereferences controls, as looperEngine() does through it, so neither may be called between
    // controls.reset() and start().
    LooperControls& looper() { return *controls; }
    LooperEngine& looperEngine() { return looper().getEngine(); }
    void setTempo (double bpm) { engine.getTempoModel().setTempo (bpm, true); }

    // Feeds the looper blocks of a sine (what plays) until a layer is added; t counts samples.
    void recordSine (double frequency, float amplitude, long long& t)
    {
        // The cap of 3000 blocks is 1,536,000 samples, or 32 seconds at 48000. A longer loop would
        // run out of blocks and fail the assertion at the end. An 8 second loop needs 750 blocks.
        juce::AudioBuffer<float> played (2, 512), out (2, 512);
        const int before = looperEngine().getLayerCount();
        for (int b = 0; b < 3000 && looperEngine().getLayerCount() == before; ++b)
        {
            for (int i = 0; i < 512; ++i, ++t)
            {
                // The phase comes from the running count t, which the caller keeps, so it builds
                // up no rounding error and carries on smoothly into a later call with the same
                // frequency.
                const float v =
                    amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double)t / rate);
                played.setSample (0, i, v);
                played.setSample (1, i, v);
            }
            out.clear();
            looperEngine().getPlayer().process (played, nullptr, 0, out, 512);
        }
        // A failed ASSERT leaves only this helper; the calling test carries on after it.
        ASSERT_EQ (looperEngine().getLayerCount(), before + 1);
    }

    // Null while the list is empty, so the tests assert on it before reading the clip.
    const ClipRecord* lastClip() const
    {
        const auto& records = engine.getClipList().getRecords();
        return records.empty() ? nullptr : &records.back();
    }

    // The output stage's block; returns its peak.
    float render (int n = 512)
    {
        juce::AudioBuffer<float> block (2, n);
        block.clear();
        juce::AudioSourceChannelInfo info (&block, 0, n);
        engine.getOutputStage().getNextAudioBlock (info);
        // The magnitude is taken over both channels, so one sounding channel is enough to raise
        // the peak.
        return block.getMagnitude (0, n);
    }

    const juce::String& status() { return statusRecord.last; }

    // The order of these members matters. JUCE has to be up before the engine, and root has to
    // exist before tmpdir and the engine's settings path are made from it. Destruction runs
    // backwards, so controls, declared last, goes before all that it was given references to.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder root;
    rig::ScopedEnvironmentVariable tmpdir{"TMPDIR", root.get().getFullPathName()};
    Engine engine{root / "audio-device.xml"};
    StatusRecord statusRecord;
    LifeSteps steps;
    PreviewControls preview{engine.getClipList(), engine.getPreviewPlayer(), engine.getDeviceManager(), statusRecord,
                            steps};
    PlainHost host;
    StripInstrumentSeams seams;
    std::function<void (MicListeners&)> micListeners;
    bool areaShown = false, countInOn = false;
    std::function<void()> countInStart;
    std::unique_ptr<LooperControls> controls;
};
} // namespace

TEST_F (LooperControlsTest, ToClipAtFourBarsIsEightSecondsHoldingTheHeardLayers)
{
    if (!rig::hasProgram ("sox") || !rig::hasProgram ("soxi"))
        GTEST_SKIP() << "sox is not installed";
    // At 120 BPM a beat lasts 0.5 seconds, so 4 bars of 4 beats are 8 seconds, or 384,000 samples:
    // exactly 750 blocks of 512. Both sines fit whole cycles into that, 3520 and 5200, so their
    // powers simply add up in the RMS.
    setTempo (120.0);
    engine.getOutputStage().prepareToPlay (512, rate);
    // Without the wait the take needs no sound to begin.
    looper().chooseWait (false);

    looper().looperRecord();
    EXPECT_EQ (status(), "Looper: recording 4 bars.");
    EXPECT_TRUE (areaShown) << "Rec shows the Looper area";
    long long t = 0;
    recordSine (440.0, 0.3f, t);
    looper().looperRecord();
    EXPECT_EQ (status(), "Layer 2 starts at the top of the loop.");
    recordSine (650.0, 0.2f, t);

    // The order of the cases matters, since the mute stays on. Both layers give sqrt(0.065), about
    // 0.255; with layer 1 muted, sqrt(0.02), about 0.141, is left.
    struct Case
    {
        bool muteFirst;
        double rms; // of the sines themselves: sqrt of the sum of a^2 / 2
    } cases[] = {{false, std::sqrt ((0.09 + 0.04) / 2.0)}, {true, std::sqrt (0.04 / 2.0)}};
    for (const auto& c : cases)
    {
        if (c.muteFirst)
        {
            looper().clickLayer (0);
            EXPECT_EQ (status(), "Layer 1 muted.");
        }
        looper().looperToClip();
        ASSERT_NE (lastClip(), nullptr);
        // Whatever follows " bars" in the name is cut off before comparing, so a suffix on the
        // second clip does no harm.
        EXPECT_EQ (lastClip()->name.upToFirstOccurrenceOf (" bars", true, false), "Loop 4 bars");
        EXPECT_EQ (lastClip()->sampleRate, rate);

        const auto wav = root.get().getChildFile (c.muteFirst ? "muted.wav" : "loop.wav");
        juce::String error;
        ASSERT_TRUE (writeWavFile (wav, *lastClip()->audio, lastClip()->sampleRate, 32, {}, error)) << error;
        const auto seconds = runTool ({"soxi", "-D", wav.getFullPathName()});
        ASSERT_EQ (seconds.exitCode, 0) << seconds.errors;
        // The tolerance of 0.0005 seconds is 24 samples at 48000.
        EXPECT_NEAR (seconds.output.trim().getDoubleValue(), 8.0, 0.0005);
        const auto stat = runTool ({"sox", wav.getFullPathName(), "-n", "stat"});
        ASSERT_EQ (stat.exitCode, 0);
        // sox writes its stat report to the error stream, so both streams are searched. The label
        // is matched from the start of the line, and its run of spaces has to be exact.
        const double rms = soxStat (stat.errors + stat.output, "RMS     amplitude");
        EXPECT_NEAR (rms, c.rms, 0.002) << (stat.errors + stat.output);
    }
}

TEST_F (LooperControlsTest, CommandsReportAndGuardTheLoop)
{
    looper().looperPlayStop();
    EXPECT_EQ (status(), "Record a layer first.");
    looper().looperToClip();
    EXPECT_EQ (status(), "Record a layer first.");
    // A marker text, since a command that says nothing can be told only by the old status staying.
    statusRecord.setStatus ("before");
    looper().looperUndo();
    EXPECT_EQ (status(), "before") << "Undo without a layer says nothing";

    looper().chooseBars (8);
    EXPECT_EQ (status(), "Looper: 8 bars.");
    EXPECT_EQ (sessionGetIntInRange ("looperBars", 0, 0, 99), 8);
    // The bar buttons count from zero: 0 is 4 bars, 1 is 8.
    EXPECT_TRUE (looper().getStrip().getBarButton (1).getToggleState());

    // With the count-in on, Rec first counts a bar; its end starts the take, unless the looper went.
    countInOn = true;
    looper().looperRecord();
    EXPECT_EQ (looperEngine().getState(), (int)LooperEngine::empty);
    ASSERT_TRUE (countInStart != nullptr);
    countInOn = false;
    countInStart();
    EXPECT_NE (looperEngine().getState(), (int)LooperEngine::empty);
    looper().looperRecord();
    countInOn = true;
    looper().looperRecord();
    countInOn = false;
    // Taking the callback out lets it be called after the controls are destroyed. It therefore has
    // to find out whether they still exist before it touches them.
    const auto late = std::move (countInStart);
    controls.reset();
    late(); // the bar ends after the looper went: nothing runs
    // The fresh controls get their 8 bars from the stored looperBars setting; no bar count is
    // chosen again before the next take.
    start();

    setTempo (60.0);
    looper().chooseWait (true);
    looper().looperRecord();
    EXPECT_EQ (status(), "Looper: play, and recording starts on your first sound. 8 bars.");
    // 8 bars of 4 beats at one second each are 32 seconds, or 1,536,000 samples. This test never
    // calls prepareToPlay itself, so the looper must already be working at 48000.
    EXPECT_EQ (looperEngine().getLoopLength(), (int)(32 * rate)) << "8 bars of 4/4 at 60 BPM";
    looper().looperRecord();
    EXPECT_EQ (status(), "Looper is not waiting any more.");
    EXPECT_EQ (looperEngine().getState(), (int)LooperEngine::empty);
    // Giving up the wait for a first layer also drops the loop length, so the next take can set
    // another.
    EXPECT_EQ (looperEngine().getLoopLength(), 0);

    setTempo (20.0);
    // The choice itself is accepted and Rec refuses it: 32 bars of 4 beats at 3 seconds each come
    // to 384 seconds, over the 240 allowed.
    looper().chooseBars (32);
    looper().looperRecord();
    EXPECT_EQ (status(), "That loop would be over 4 minutes. Pick fewer bars or a faster tempo.");
    EXPECT_EQ (looperEngine().getState(), (int)LooperEngine::empty);

    // One short layer, then the bar count is fixed until Clear.
    setTempo (300.0);
    // 16 beats of 0.2 seconds make 3.2 seconds, which recordSine fills in 300 blocks.
    looper().chooseBars (4);
    looper().chooseWait (false);
    looper().looperRecord();
    long long t = 0;
    recordSine (200.0, 0.5f, t);
    looper().chooseBars (16);
    EXPECT_EQ (status(), "The loop length is set by the first layer. Clear the looper to pick another length.");
    EXPECT_EQ (looper().getBars(), 4);
    EXPECT_TRUE (looper().getStrip().getBarButton (0).getToggleState());

    looper().looperPlayStop();
    EXPECT_EQ (status(), "Looper stopped.");
    looper().looperPlayStop();
    EXPECT_EQ (status(), "Looper playing.");
    looper().looperRecord();
    // The second Rec takes back the waiting layer 2. Layer 1 remains, so the state returns to
    // playing and not to empty as it did above.
    looper().looperRecord();
    EXPECT_EQ (status(), "Looper is not waiting any more.");
    EXPECT_EQ (looperEngine().getState(), (int)LooperEngine::playingState);

    looper().looperUndo();
    EXPECT_EQ (status(), "Looper is empty.");
    looper().looperRecord();
    recordSine (200.0, 0.5f, t);
    looper().looperClear();
    EXPECT_EQ (status(), "Looper cleared.");
    EXPECT_EQ (looperEngine().getLayerCount(), 0);
}

TEST_F (LooperControlsTest, TheStageFeedsWhatPlaysButNeitherTheBeatNorTheLayers)
{
    auto& stage = engine.getOutputStage();
    stage.prepareToPlay (512, rate);
    clips().add (toneClip ("c1", "Kick", 48000, rate));
    clips().changed (false);
    looper().setBeatFromClip ("c1");
    looper().toggleBeatPlayback();
    EXPECT_EQ (status(), "Looper beat playing.");

    looper().chooseWait (true);
    looper().looperRecord();
    float heard = 0.0f;
    // 20 blocks are about 0.21 seconds, well inside the one second beat. If the beat reached the
    // looper's input, its sound would end the wait and the state check below would fail.
    for (int b = 0; b < 20; ++b)
        heard = std::max (heard, render());
    EXPECT_GT (heard, 0.05f) << "the beat plays through the Looper bus";
    EXPECT_EQ (looperEngine().getState(), (int)LooperEngine::waiting) << "the beat is never recorded";

    // The transport's Stop stops the beat, and the looper waiting for its layer as its own Stop would.
    const auto stopped = engine.getTransport().stop();
    EXPECT_TRUE (stopped.beat);
    EXPECT_TRUE (stopped.looper);
    EXPECT_FALSE (stage.getLooperBeat().isPlaying());
    EXPECT_EQ (looperEngine().getState(), (int)LooperEngine::empty);
    looper().toggleBeatPlayback();

    // Off silences the beat and keeps it; On brings back the stored level.
    looper().setLooperOn (false);
    EXPECT_EQ (status(), "Looper off. The beat and its layers stay.");
    EXPECT_TRUE (sessionGetBool ("looperOff"));
    // This block's peak is not checked, because the level is still gliding down in it; the next
    // one has to be silent.
    render();
    EXPECT_LT (render(), 0.0001f);
    looper().setLooperOn (true);
    render();
    EXPECT_GT (render(), 0.05f);

    looper().toggleBeatPlayback();
    EXPECT_EQ (status(), "Looper beat paused.");
    stage.releaseResources();
}

// The mixer's Looper level scales every recorded layer as it plays, as it scales the beat; To clip
// keeps the layers at their own level.
TEST_F (LooperControlsTest, TheLooperLevelScalesTheRecordedLayers)
{
    auto& stage = engine.getOutputStage();
    stage.prepareToPlay (512, rate);
    // 16 beats of 0.25 seconds make a 4 second loop holding 1760 whole cycles of 440 Hz, so the
    // seam adds no jump that would disturb the measured level.
    setTempo (240.0);
    looper().chooseWait (false);
    looper().looperRecord();
    long long t = 0;
    recordSine (440.0, 0.3f, t);
    const double layerDb = 20.0 * std::log10 (0.3 / std::sqrt (2.0));

    for (const double db : {0.0, 3.4, -27.9, -60.0})
    {
        looper().setLooperLevel ((float)std::pow (10.0, db / 20.0));
        render(); // the block that glides to the new level
        double sum = 0.0;
        int count = 0;
        // Blocks of 480 stay within the 512 prepared for, and a hundred of them make exactly
        // 48,000 samples.
        juce::AudioBuffer<float> block (2, 480);
        for (int b = 0; b < 100; ++b) // one second: 440 whole cycles
        {
            block.clear();
            juce::AudioSourceChannelInfo info (&block, 0, 480);
            stage.getNextAudioBlock (info);
            for (int i = 0; i < 480; ++i, ++count)
                sum += (double)block.getSample (0, i) * block.getSample (0, i);
        }
        // Ten times the log of the mean square equals twenty times the log of the RMS. The layer
        // alone is at about -13.47 dB, so with the level at 3.4 dB the result should be near
        // -10.07.
        EXPECT_NEAR (10.0 * std::log10 (sum / count), layerDb + db, 0.05) << db << " dB";
    }
    // The level is still at -60 dB from the last pass. A clip that followed it would peak near
    // 0.0003 instead of 0.3.
    looper().looperToClip();
    ASSERT_NE (lastClip(), nullptr);
    EXPECT_NEAR (lastClip()->audio->getMagnitude (0, 0, lastClip()->audio->getNumSamples()), 0.3f, 0.001f);
    stage.releaseResources();
}

// The beat panel polls only while the beat plays. With the panel hidden the controls follow a
// beat that plays to its end without Loop, and then nothing polls.
TEST_F (LooperControlsTest, TheBeatIsPolledOnlyWhileItPlays)
{
    auto& stage = engine.getOutputStage();
    stage.prepareToPlay (512, rate);
    clips().add (toneClip ("c1", "Kick", 4800, rate));
    clips().changed (false);
    looper().setBeatFromClip ("c1");
    auto& panel = looper().getBeatPanel();
    EXPECT_FALSE (panel.isPolling()) << "a beat at rest shows nothing new";
    EXPECT_FALSE (looper().isWatchingHiddenBeat());

    looper().getBeatSource().setLoop (false, true);
    looper().toggleBeatPlayback();
    EXPECT_EQ (status(), "Looper beat playing once. Loop repeats it.");
    EXPECT_TRUE (panel.isPolling());
    ASSERT_FALSE (panel.isShowing());
    EXPECT_TRUE (looper().isWatchingHiddenBeat());
    // 10,240 samples carry the 4800 sample beat past its end. The controls notice that only when
    // messages run, hence the wait that follows.
    for (int b = 0; b < 20; ++b)
        render();
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return !looper().isWatchingHiddenBeat(); }, 5000));
    EXPECT_FALSE (panel.isPolling());
    EXPECT_EQ (panel.getPlayButton().getButtonText(), "Play");
    stage.releaseResources();
}

TEST_F (LooperControlsTest, ADroppedClipBecomesBeatWavAndComesBackAtStart)
{
    auto kick = toneClip ("c1", "Kick", 48000, rate);
    // The crop keeps 36000 - 12000 = 24000 frames, the length expected of beat.wav and of the beat
    // after the restart.
    kick.cropStart = 12000;
    kick.cropEnd = 36000;
    clips().add (std::move (kick));
    // 960,001 frames at 1000 Hz last just over 16 minutes, past the limit of 15, while the buffer
    // stays small.
    clips().add (toneClip ("long", "Long", 16 * 60 * 1000 + 1, 1000.0));
    clips().changed (false);

    looper().setBeatFromClip ("missing");
    EXPECT_EQ (status(), "That clip has no audio for the beat.");
    looper().setBeatFromClip ("long");
    EXPECT_EQ (status(), "That beat is longer than 15 minutes.");
    EXPECT_FALSE (looper().isBeatLoaded());
    looper().toggleBeatPlayback();
    EXPECT_EQ (status(), "Drop a beat first.");

    // A beat.wav that cannot be written: the beat plays, the settings forget it, and it says so.
    const auto blocked = getLibraryFolder().getChildFile ("beat.wav");
    ASSERT_TRUE (blocked.createDirectory());
    looper().setBeatFromClip ("c1");
    EXPECT_TRUE (looper().isBeatLoaded());
    EXPECT_TRUE (rig::runMessagesUntil (
        [&] { return status().endsWith ("so the beat will not be there at the next start."); }, 5000))
        << status();
    // By now the warning has replaced "Beat: Kick." as the last status, so the earlier text is
    // looked up among all that was said.
    EXPECT_TRUE (statusRecord.said.contains ("Beat: Kick."));
    EXPECT_EQ (sessionGetString ("beatPath"), "");
    EXPECT_EQ (sessionGetString ("beatTitle"), "");
    ASSERT_TRUE (blocked.deleteRecursively());

    looper().setBeatFromClip ("c1");
    EXPECT_EQ (status(), "Beat: Kick.");
    EXPECT_EQ (looper().getBeatSourceBpm(), 96) << "the clip's own tempo";
    const auto beatFile = getLibraryFolder().getChildFile ("beat.wav");
    // No messages are run since the drop, so the file and its settings must be in place when
    // setBeatFromClip returns.
    ASSERT_TRUE (beatFile.existsAsFile());
    EXPECT_EQ (sessionGetString ("beatPath"), beatFile.getFullPathName());
    EXPECT_EQ (sessionGetString ("beatTitle"), "Kick");
    EXPECT_TRUE (looper().getBeatPanel().hasBeatLoaded());
    if (rig::hasProgram ("soxi"))
    {
        EXPECT_EQ (runTool ({"soxi", "-s", beatFile.getFullPathName()}).output.trim(), "24000") << "the crop only";
        EXPECT_EQ (runTool ({"soxi", "-b", beatFile.getFullPathName()}).output.trim(), "24");
        EXPECT_EQ (runTool ({"soxi", "-r", beatFile.getFullPathName()}).output.trim(), "48000");
    }

    // Failed loads keep the beat.
    looper().loadBeatFile ({}, true);
    EXPECT_EQ (status(), "Drop a sound file for the beat.");
    const auto fake = root.get().getChildFile ("fake.wav");
    fake.replaceWithText ("not a sound");
    looper().loadBeatFile (fake.getFullPathName(), true);
    EXPECT_EQ (status(), "Could not read that file. fake.wav: it holds no sound that can be read");
    EXPECT_EQ (looper().getBeatTitle(), "Kick");
    // Written straight to the settings, behind the back of the running controls. They still report
    // a looping beat; the controls built next read the value and play once.
    sessionSetBool ("beatLoop", false);
    looper().toggleBeatPlayback();
    EXPECT_EQ (status(), "Looper beat playing.");

    // New controls on the same engine find the beat again, silent until Play.
    controls.reset();
    start();
    ASSERT_TRUE (looper().isBeatLoaded());
    EXPECT_EQ (looper().getBeatTitle(), "Kick");
    EXPECT_EQ (looper().getBeat()->getNumSamples(), 24000);
    EXPECT_EQ (looper().getBeatSourceBpm(), 96);
    EXPECT_FALSE (looper().getBeatPanel().getLoopButton().getToggleState());
    // The beat was playing when the old controls went, and the output stage is the same one, so it
    // has to have been stopped.
    EXPECT_FALSE (engine.getOutputStage().getLooperBeat().isPlaying());
    looper().toggleBeatPlayback();
    EXPECT_EQ (status(), "Looper beat playing once. Loop repeats it.");
}
