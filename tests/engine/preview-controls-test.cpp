#include "app/folders.h"
#include "app/test-folders.h"
#include "clips/clip-render.h"
#include "engine/engine.h"
#include "engine/preview-controls.h"
#include "rig/alsa-default.h"
#include "rig/live/live-output.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
ClipRecord noiseClip (const juce::String& id, int frames, int from, int to, unsigned seed)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Noise " + id;
    clip.state = ClipState::ready;
    clip.sampleRate = rig::PulseDaemon::sampleRate;
    clip.channels = 2;
    clip.audio = makeSharedBuffer (2, frames);
    clip.audio->clear();
    juce::Random random ((juce::int64)seed);
    for (int i = from; i < to; ++i)
    {
        const float v = (random.nextFloat() * 2.0f - 1.0f) * 0.4f;
        clip.audio->setSample (0, i, v);
        clip.audio->setSample (1, i, v);
    }
    return clip;
}

// A preview player on the output stage, played through the program's device callback on ALSA's
// "default" device into the test daemon's null sink.
class PreviewDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
            GTEST_SKIP() << "missing " << missing;
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
        alsa.reset (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
        ASSERT_NE (alsa, nullptr);
        const juce::String name = rig::alsaDefaultName (*alsa);
        if (name.isEmpty())
            GTEST_SKIP() << "no ALSA default device";
        device.reset (alsa->createDevice (name, {}));
        ASSERT_NE (device, nullptr);
        // The player hands its sound to the stage, which the device callback renders.
        player = std::make_unique<ClipPreviewPlayer> (stage, renderPool);
    }

    void TearDown() override
    {
        if (device != nullptr)
        {
            device->stop();
            device->close();
        }
        player.reset();
    }

    // Plays the clip through the program's device callback until the device has pulled the
    // given number of frames after the preview's sound reached the stage, the tap on the
    // callback keeping what it handed the device.
    void play (const ClipRecord& clip, int frames)
    {
        juce::BigInteger outputs;
        outputs.setRange (0, 2, true);
        const auto error = device->open ({}, outputs, rig::PulseDaemon::sampleRate, 1024);
        ASSERT_TRUE (error.isEmpty()) << error;
        live.attach (output);
        device->start (&output);
        const auto loadError = player->load (clip, 0.0, true, device->getCurrentSampleRate());
        EXPECT_TRUE (loadError.isEmpty()) << loadError;
        // However long a loaded machine takes to render it, the sound plays from its start.
        rendered = rig::runMessagesUntil ([this] { return !player->isRendering(); }, 60000);
        if (rendered)
            pulled = live.waitForFrames (live.tap().getFramesTapped() + frames);
        device->stop();
        device->close();
        live.detach();
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    rig::ScopedEnvironmentVariable tmpdir{"TMPDIR", temp.get().getFullPathName()};
    rig::PulseDaemon daemon;
    std::unique_ptr<juce::AudioIODeviceType> alsa;
    std::unique_ptr<juce::AudioIODevice> device;
    OutputStage stage;
    InputTap input;
    DeviceOutput output{stage, input};
    rig::LiveOutput live;
    bool rendered = false, pulled = false;
    juce::ThreadPool renderPool{1};
    std::unique_ptr<ClipPreviewPlayer> player;
};
} // namespace

TEST_F (PreviewDeviceTest, PlaysTheClipAsRenderedThroughItsEdits)
{
    const int rate = rig::PulseDaemon::sampleRate;
    auto clip = noiseClip ("n1", rate * 2, rate / 4, rate * 5 / 4, 21);
    clip.cropStart = rate / 8; // the crop starts in the silence before the noise
    clip.cropEnd = rate * 11 / 8;
    clip.editVolume = 0.5f;
    clip.fadeIn = rate / 4;  // ramps up over the first 125 ms of noise
    clip.fadeOut = rate / 2; // and down over the last 375 ms

    const auto reference = renderClipEditsAudio (clip);
    ASSERT_NE (reference, nullptr);
    const int n = reference->getNumSamples();
    play (clip, n + rate / 2);
    ASSERT_TRUE (rendered) << "the preview's render never finished";
    ASSERT_TRUE (live.neverWaited());
    if (!pulled)
        GTEST_SKIP() << "the device was too late to judge: " << live.describe();

    // The edit volume and fades are heard: the output is the offline render, level and all.
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto match = rig::matchRendered (*reference, 0, n, live.rendered(), live.framesCollected(), ch);
        EXPECT_GT (match.correlation, 0.999) << match.describe();
        EXPECT_GT (match.worstWindow, 0.999) << match.describe();
        EXPECT_NEAR (match.gain, 1.0, 0.01) << match.describe();
    }
}

TEST_F (PreviewDeviceTest, LoopRepeatsTheClip)
{
    const int rate = rig::PulseDaemon::sampleRate;
    const int length = rate * 2 / 5; // 400 ms of noise, looping without ramps
    auto clip = noiseClip ("n2", length, 0, length, 33);
    clip.loop = true;

    play (clip, length * 5);
    ASSERT_TRUE (rendered) << "the preview's render never finished";
    ASSERT_TRUE (live.neverWaited());
    if (!pulled)
        GTEST_SKIP() << "the device was too late to judge: " << live.describe();

    // The output repeats the clip seamlessly, pass after pass.
    const auto first =
        rig::matchRendered (*clip.audio, 0, length, live.rendered(), live.framesCollected() - length * 3);
    ASSERT_GE (first.lag, 0) << first.describe();
    for (int pass = 0; pass < 3; ++pass)
    {
        const auto match = rig::compareAt (*clip.audio, 0, length, live.rendered(), live.framesCollected(),
                                           first.lag + pass * length, 0);
        EXPECT_GT (match.correlation, 0.999) << "pass " << pass << ": " << match.describe();
        EXPECT_GT (match.worstWindow, 0.999) << "pass " << pass << ": " << match.describe();
    }
}

namespace
{
// The status line as a test reads it.
struct StatusRecord final : StatusSink
{
    void setStatus (const juce::String& text, StatusKind kind = StatusKind::news) override { last = text; }
    void withdrawStatus (const juce::String& text) override
    {
        if (text.isNotEmpty() && last == text)
            last = {};
    }
    juce::String last;
};

// The preview controls on an engine of their own, with no window and no device; the folders in
// a fresh temporary folder.
class PreviewControlsTest : public ::testing::Test
{
protected:
    void SetUp() override { useTestFolders (root.get()); }
    void TearDown() override
    {
        controls.reset();
        setFolderBases (platform::systemFolderBases());
    }

    ClipList& clips() { return engine.getClipList(); }
    PreviewControls& preview() { return *controls; }
    const juce::String& status() const { return statusRecord.last; }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder root;
    rig::ScopedEnvironmentVariable tmpdir{"TMPDIR", root.get().getFullPathName()};
    Engine engine{root / "audio-device.xml"};
    StatusRecord statusRecord;
    LifeSteps steps;
    std::unique_ptr<PreviewControls> controls = std::make_unique<PreviewControls> (
        engine.getClipList(), engine.getPreviewPlayer(), engine.getDeviceManager(), statusRecord, steps);
};
} // namespace

TEST_F (PreviewControlsTest, StatusSentencesAndLoop)
{
    auto& preview = this->preview();
    EXPECT_FALSE (preview.startPreview ("nothing", 0.0));
    EXPECT_EQ (status(), "No clips to preview");

    ClipRecord waiting;
    waiting.id = "w";
    waiting.name = "Waiting";
    waiting.state = ClipState::capturing;
    clips().editRecords().push_back (waiting);
    clips().editRecords().push_back (noiseClip ("k", 4800, 0, 4800, 5));
    clips().editRecords().back().name = "Kick";

    EXPECT_FALSE (preview.startPreview ("gone", 0.0));
    EXPECT_EQ (status(), "Select a clip to preview");
    EXPECT_FALSE (preview.startPreview ("w", 0.0));
    EXPECT_EQ (status(), "That clip is not ready to preview yet");

    ASSERT_TRUE (preview.startPreview ("k", 0.0));
    EXPECT_EQ (status(), "Playing: Kick");
    EXPECT_TRUE (preview.isPreviewPlaying());
    EXPECT_EQ (clips().getCurrentRow(), 1);
    EXPECT_EQ (preview.getPreviewClipId(), "k");

    // Looping the running sound leaves the clip's own loop switch to the clip: the next start
    // plays once, and a clip that loops says so.
    preview.setPreviewLoop (true);
    EXPECT_TRUE (preview.getPlayer().isLooping());
    EXPECT_FALSE (clips().find ("k")->loop);
    ASSERT_TRUE (preview.startPreview ("k", 0.0));
    EXPECT_EQ (status(), "Playing: Kick");
    EXPECT_FALSE (preview.getPlayer().isLooping());
    clips().editRecords().back().loop = true;
    ASSERT_TRUE (preview.startPreview ("k", 0.0));
    EXPECT_EQ (status(), "Playing: Kick (loop)");
    EXPECT_TRUE (preview.getPlayer().isLooping());

    preview.stopPreview();
    EXPECT_FALSE (preview.isPreviewPlaying());
    EXPECT_EQ (preview.getPreviewPosition(), 0.0);
}

// "Playing: " goes from the line when the clip has played to its end and when it is stopped; a
// sentence said since then stays.
TEST_F (PreviewControlsTest, ThePlayingSentenceGoesWhenThePreviewEndsOrStops)
{
    auto& preview = this->preview();
    auto& stage = engine.getOutputStage();
    stage.prepareToPlay (480, 48000.0);
    clips().editRecords().push_back (noiseClip ("k", 4800, 0, 4800, 5));
    clips().editRecords().back().name = "Kick";
    const auto playToTheEnd = [&]
    {
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return !preview.getPlayer().isRendering(); }, 20000));
        juce::AudioBuffer<float> block (2, 480);
        for (int b = 0; b < 20; ++b) // 200 ms: past the clip's 100
        {
            juce::AudioSourceChannelInfo info (&block, 0, 480);
            stage.getNextAudioBlock (info);
        }
        rig::runMessagesUntil ([&] { return !preview.isPreviewPlaying() && status().isEmpty(); }, 2000);
    };

    ASSERT_TRUE (preview.startPreview ("k", 0.0));
    EXPECT_EQ (status(), "Playing: Kick");
    playToTheEnd();
    EXPECT_FALSE (preview.isPreviewPlaying());
    EXPECT_EQ (status(), "");

    ASSERT_TRUE (preview.startPreview ("k", 0.0));
    preview.stopPreview();
    EXPECT_EQ (status(), "");

    ASSERT_TRUE (preview.startPreview ("k", 0.0));
    statusRecord.setStatus ("Exported Kick.");
    playToTheEnd();
    EXPECT_EQ (status(), "Exported Kick.");
    stage.releaseResources();
}

TEST_F (PreviewControlsTest, CueJumpAndPitchKeepThePosition)
{
    auto& preview = this->preview();
    clips().editRecords().push_back (noiseClip ("a", 48000 * 4, 0, 48000 * 4, 9));
    ASSERT_TRUE (preview.cuePreview ("a", 2.5));
    EXPECT_FALSE (preview.isPreviewPlaying());
    auto& player = preview.getPlayer();
    EXPECT_NEAR (player.getSoundPosition(), 2.5, 0.01);

    clips().setCurrentRow (0);
    preview.jumpInCurrentClip (48000);
    EXPECT_NEAR (player.getSoundPosition(), 1.0, 0.01);

    // Pitch up an octave: one second of clip time is half a second of sound time.
    clips().find ("a")->pitch = 12;
    preview.applyPreviewPitch();
    EXPECT_NEAR (preview.getPlayer().getRatio(), 2.0, 1e-9);
    EXPECT_NEAR (player.getSoundPosition(), 0.5, 0.01);
    EXPECT_NEAR (preview.getPlayer().getPosition(), 1.0, 0.02);
}

TEST_F (PreviewControlsTest, EditValuesReachTheLoadedPreview)
{
    auto& preview = this->preview();
    clips().editRecords().push_back (noiseClip ("e", 48000, 0, 48000, 3));
    ASSERT_TRUE (preview.startPreview ("e", 0.0));

    ClipSampleEdit edit;
    edit.length = 0.5f;
    edit.volume = 0.25f;
    preview.beginSelectedClipEdit();
    preview.setClipEdit (edit);
    preview.commitSelectedClipEdit();
    EXPECT_EQ (preview.getPlayer().getPlayedLength(), 24000);
    EXPECT_EQ (clips().getHistory().undoCount(), 1u);

    preview.beginSelectedClipEdit();
    preview.setSelectedClipPitch (-12);
    preview.commitPitchEdit();
    EXPECT_EQ (status(), "Pitch -12 st.");
    EXPECT_NEAR (preview.getPlayer().getRatio(), 0.5, 1e-9);

    preview.setClipEditOn (false);
    EXPECT_EQ (status(), "Edit off: the clip plays as it was. On brings the edits back.");
    EXPECT_NEAR (preview.getPlayer().getRatio(), 1.0, 1e-9);
    EXPECT_EQ (clips().find ("e")->editVolume, 1.0f);
    preview.setClipEditOn (true);
    EXPECT_EQ (status(), "Edit on.");
    EXPECT_EQ (clips().find ("e")->pitch, -12);
    EXPECT_EQ (clips().find ("e")->editVolume, 0.25f);
    preview.stopPreview();
}

TEST_F (PreviewControlsTest, StartPreviewPlaysThroughTheEnginesDevice)
{
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
        GTEST_SKIP() << "missing " << missing;
    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();

    // The engine's device manager opens ALSA's "default" (the daemon); the engine's one callback
    // renders its output stage.
    auto& devices = engine.getDeviceManager();
    // Only ALSA: the device manager then creates no other type (no JACK client is tried).
    devices.addAudioDeviceType (
        std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()));
    devices.setCurrentAudioDeviceType ("ALSA", true);
    auto* alsa = devices.getCurrentDeviceTypeObject();
    if (alsa == nullptr)
        GTEST_SKIP() << "no ALSA device type";
    const juce::String name = rig::alsaDefaultName (*alsa);
    if (name.isEmpty())
        GTEST_SKIP() << "no ALSA default device";
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = name;
    setup.sampleRate = rig::PulseDaemon::sampleRate;
    setup.bufferSize = 1024;
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.setRange (0, 2, true);
    const auto error = devices.setAudioDeviceSetup (setup, true);
    ASSERT_TRUE (error.isEmpty()) << error;
    rig::LiveOutput live;
    live.attach (engine.getDeviceOutput());
    devices.addAudioCallback (&engine.connectOutput());

    const int rate = rig::PulseDaemon::sampleRate;
    auto clip = noiseClip ("w1", rate, rate / 5, rate * 4 / 5, 77);
    clip.editVolume = 0.7f;
    clip.fadeOut = rate / 5;
    clips().editRecords().push_back (clip);
    const auto reference = renderClipEditsAudio (clip);
    const int n = reference->getNumSamples();
    ASSERT_TRUE (preview().startPreview ("w1", 0.0)) << status();
    EXPECT_EQ (status(), "Playing: Noise w1");
    // The sound is rendered on the pool and handed over through the message loop; from then on
    // the device plays it on its own clock.
    const bool rendered = rig::runMessagesUntil ([&] { return !engine.getPreviewPlayer().isRendering(); }, 60000);
    const bool pulled =
        rendered && live.waitForFrames (live.tap().getFramesTapped() + n + rate / 2, 60000,
                                        [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
    engine.removeAudioOutput();
    devices.closeAudioDevice();
    live.detach();
    ASSERT_TRUE (rendered) << "the preview's render never finished";
    ASSERT_TRUE (live.neverWaited());
    if (!pulled)
        GTEST_SKIP() << "the device was too late to judge: " << live.describe();

    const auto match = rig::matchRendered (*reference, 0, n, live.rendered(), live.framesCollected());
    EXPECT_GT (match.correlation, 0.999) << match.describe();
    EXPECT_GT (match.worstWindow, 0.999) << match.describe();
    EXPECT_NEAR (match.gain, 1.0, 0.01) << match.describe();
}

// The player's swaps, cues and retunes while the audio thread renders the stage and seeks in
// every block: nothing may land on a source being replaced (run under ThreadSanitizer too).
TEST (PreviewPlayerStress, SwapsAndCuesRaceNoAudioThreadSeek)
{
    juce::ScopedJuceInitialiser_GUI gui;
    OutputStage stage;
    juce::ThreadPool renderPool (1);
    ClipPreviewPlayer player (stage, renderPool);
    stage.prepareToPlay (256, 48000.0);
    auto a = noiseClip ("a", 4800, 0, 4800, 1);
    auto b = noiseClip ("b", 9600, 0, 9600, 2);
    a.loop = b.loop = true;

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 256);
            int k = 0;
            while (running.load())
            {
                stage.setPendingSeek ((double)(k++ % 7) * 0.01);
                juce::AudioSourceChannelInfo info (&block, 0, 256);
                stage.getNextAudioBlock (info);
                blocks.fetch_add (1);
            }
        });

    for (int i = 0; i < 60; ++i)
    {
        auto& clip = i % 2 == 0 ? a : b;
        ASSERT_TRUE (player.load (clip, 0.01 * (i % 5), true, 48000.0).isEmpty());
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return !player.isRendering(); }));
        player.jumpTo (0.02);
        clip.pitch = (float)(i % 3) - 1.0f;
        player.applyPitch (clip);
        player.pause();
        player.jumpTo (0.03); // a cue while paused
        player.resume();
        for (const int seen = blocks.load(); blocks.load() < seen + 2;)
            std::this_thread::yield();
    }
    running = false;
    audio.join();
    EXPECT_TRUE (player.isLoaded());
    player.stop();
    EXPECT_FALSE (player.isLoaded());
}
