#include "app/test-folders.h"
#include "main/main-component-clips.h"
#include "main/main-component-preview.h"

#include "app/folders.h"
#include "clips/clip-render.h"
#include "daemon-output.h"
#include "rig/alsa-default.h"
#include "rig/live/live-output.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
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

mode_t folderMode (const juce::File& f)
{
    struct stat st
    {
    };
    ::stat (f.getFullPathName().toRawUTF8(), &st);
    return st.st_mode & 07777;
}

// A preview player on the output stage, played on ALSA's "default" device into the test
// daemon's null sink.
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
        // The player hands its sound to the stage, which the device pulls.
        player = std::make_unique<ClipPreviewPlayer> (stage);
        sourcePlayer.setSource (&stage);
    }

    void TearDown() override
    {
        if (device != nullptr)
        {
            device->stop();
            device->close();
        }
        player.reset();
        sourcePlayer.setSource (nullptr);
    }

    // Plays the clip through the program's device callback until the device has pulled the
    // given number of frames, the tap on the callback keeping what it handed the device.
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
        pulled = live.waitForFrames (frames);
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
    juce::AudioSourcePlayer sourcePlayer;
    InputTap input;
    DeviceOutput output{sourcePlayer, input};
    rig::LiveOutput live;
    bool pulled = false;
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

    // The preview file lived in this process's private folder.
    const auto folder = player->getFolder().getFolder();
    EXPECT_TRUE (folder.isAChildOf (temp.get()));
    EXPECT_EQ (folderMode (folder), 0700u);
    EXPECT_TRUE (player->getFolder().getPreviewFile().existsAsFile());
    player.reset();
    EXPECT_FALSE (folder.exists());
}

TEST_F (PreviewDeviceTest, LoopRepeatsTheClip)
{
    const int rate = rig::PulseDaemon::sampleRate;
    const int length = rate * 2 / 5; // 400 ms of noise, looping without ramps
    auto clip = noiseClip ("n2", length, 0, length, 33);
    clip.loop = true;

    play (clip, length * 5);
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
// A main component without devices, its library and temporary folders in a fresh folder.
class PreviewControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        useTestFolders (root.get());
        main = std::make_unique<MainComponent>();
    }

    void TearDown() override
    {
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    rig::ScopedEnvironmentVariable tmpdir{"TMPDIR", root.get().getFullPathName()};
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (PreviewControlsTest, StatusSentencesAndLoop)
{
    auto& preview = main->getPreviewControls();
    EXPECT_FALSE (preview.startPreview ("nothing", 0.0));
    EXPECT_EQ (main->getStatusText(), "No clips to preview");

    ClipRecord waiting;
    waiting.id = "w";
    waiting.name = "Waiting";
    waiting.state = ClipState::capturing;
    main->getClipList().editRecords().push_back (waiting);
    main->getClipList().editRecords().push_back (noiseClip ("k", 4800, 0, 4800, 5));
    main->getClipList().editRecords().back().name = "Kick";

    EXPECT_FALSE (preview.startPreview ("gone", 0.0));
    EXPECT_EQ (main->getStatusText(), "Select a clip to preview");
    EXPECT_FALSE (preview.startPreview ("w", 0.0));
    EXPECT_EQ (main->getStatusText(), "That clip is not ready to preview yet");

    ASSERT_TRUE (preview.startPreview ("k", 0.0));
    EXPECT_EQ (main->getStatusText(), "Playing: Kick");
    EXPECT_TRUE (preview.isPreviewPlaying());
    EXPECT_EQ (main->getClipList().getCurrentRow(), 1);
    EXPECT_EQ (preview.getPreviewClipId(), "k");

    preview.setPreviewLoop (true);
    EXPECT_TRUE (main->getClipList().find ("k")->loop);
    EXPECT_TRUE (preview.getPlayer().isLooping());
    ASSERT_TRUE (preview.startPreview ("k", 0.0));
    EXPECT_EQ (main->getStatusText(), "Playing: Kick (loop)");

    const auto folder = preview.getPlayer().getFolder().getFolder();
    EXPECT_TRUE (folder.isAChildOf (root.get()));
    EXPECT_EQ (folderMode (folder), 0700u);

    preview.stopPreview();
    EXPECT_FALSE (preview.isPreviewPlaying());
    EXPECT_EQ (preview.getPreviewPosition(), 0.0);
    main.reset();
    EXPECT_FALSE (folder.exists());
}

TEST_F (PreviewControlsTest, CueJumpAndPitchKeepThePosition)
{
    auto& preview = main->getPreviewControls();
    main->getClipList().editRecords().push_back (noiseClip ("a", 48000 * 4, 0, 48000 * 4, 9));
    ASSERT_TRUE (preview.cuePreview ("a", 2.5));
    EXPECT_FALSE (preview.isPreviewPlaying());
    auto& player = preview.getPlayer();
    EXPECT_NEAR (player.getSoundPosition(), 2.5, 0.01);

    main->getClipList().setCurrentRow (0);
    preview.jumpInCurrentClip (48000);
    EXPECT_NEAR (player.getSoundPosition(), 1.0, 0.01);

    // Pitch up an octave: one second of clip time is half a second of sound time.
    main->getClipList().find ("a")->pitch = 12;
    preview.applyPreviewPitch();
    EXPECT_NEAR (preview.getPlayer().getRatio(), 2.0, 1e-9);
    EXPECT_NEAR (player.getSoundPosition(), 0.5, 0.01);
    EXPECT_NEAR (preview.getPlayer().getPosition(), 1.0, 0.02);
}

TEST_F (PreviewControlsTest, EditValuesReachTheLoadedPreview)
{
    auto& preview = main->getPreviewControls();
    main->getClipList().editRecords().push_back (noiseClip ("e", 48000, 0, 48000, 3));
    ASSERT_TRUE (preview.startPreview ("e", 0.0));

    ClipSampleEdit edit;
    edit.length = 0.5f;
    edit.volume = 0.25f;
    preview.beginSelectedClipEdit();
    preview.setClipEdit (edit);
    preview.commitSelectedClipEdit();
    EXPECT_EQ (preview.getPlayer().getPlayedLength(), 24000);
    EXPECT_EQ (main->getClipList().getHistory().undoCount(), 1u);

    preview.beginSelectedClipEdit();
    preview.setSelectedClipPitch (-12);
    preview.commitPitchEdit();
    EXPECT_EQ (main->getStatusText(), "Pitch -12 st.");
    EXPECT_NEAR (preview.getPlayer().getRatio(), 0.5, 1e-9);

    preview.setClipEditOn (false);
    EXPECT_EQ (main->getStatusText(), "Edit off: the clip plays as it was. On brings the edits back.");
    EXPECT_NEAR (preview.getPlayer().getRatio(), 1.0, 1e-9);
    EXPECT_EQ (main->getClipList().find ("e")->editVolume, 1.0f);
    preview.setClipEditOn (true);
    EXPECT_EQ (main->getStatusText(), "Edit on.");
    EXPECT_EQ (main->getClipList().find ("e")->pitch, -12);
    EXPECT_EQ (main->getClipList().find ("e")->editVolume, 0.25f);
    preview.stopPreview();
}

TEST_F (PreviewControlsTest, StartPreviewPlaysThroughTheWindowsOutputStage)
{
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
        GTEST_SKIP() << "missing " << missing;
    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();

    // The window's own device manager opens ALSA's "default" (the daemon) and plays the
    // window's output stage through the engine's callback. Only ALSA: the device manager then
    // creates no other type (no JACK client is tried).
    const auto name = daemon_output::useAlsaDefault (main->getDeviceManager());
    if (name.isEmpty())
        GTEST_SKIP() << "no ALSA default device";

    const int rate = rig::PulseDaemon::sampleRate;
    auto clip = noiseClip ("w1", rate, rate / 5, rate * 4 / 5, 77);
    clip.editVolume = 0.7f;
    clip.fadeOut = rate / 5;
    main->getClipList().editRecords().push_back (clip);
    const auto reference = renderClipEditsAudio (clip);
    const int n = reference->getNumSamples();
    // The message loop does not run here; the audio thread plays on its own.
    rig::LiveOutput live;
    const auto played = daemon_output::play (main->getEngine(), name, live, n + rate / 2,
                                             [&]
                                             {
                                                 ASSERT_TRUE (main->getPreviewControls().startPreview ("w1", 0.0))
                                                     << main->getStatusText();
                                                 EXPECT_EQ (main->getStatusText(), "Playing: Noise w1");
                                             });
    ASSERT_TRUE (played.error.isEmpty()) << played.error;
    ASSERT_TRUE (live.neverWaited());
    if (!played.pulled)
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
    ClipPreviewPlayer player (stage);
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

namespace
{
// Keeps the lines written to the log while it lives.
struct CapturedLog : juce::Logger
{
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};
} // namespace

TEST_F (PreviewControlsTest, APreviewFromTheTableLogsWhatItPlaysThrough)
{
    auto clip = noiseClip ("k", 4800, 0, 4800, 5);
    clip.name = "Kick";
    clip.bitDepth = 24;
    clip.devices.eq.bands[1].on = true;
    clip.pitch = 5;
    clip.editVolume = 0.5f;
    main->getClipList().editRecords().push_back (clip);
    main->getClipList().changed (false);

    CapturedLog log;
    auto& panel = main->getClipControls().getTablePanel();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent event (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel,
                                  juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false);
    panel.cellDoubleClicked (0, 1, event);
    EXPECT_EQ (main->getStatusText(), "Playing: Kick");

    juce::String line;
    for (const auto& l : log.lines)
        if (l.contains ("  INFO   Play \""))
            line = l;
    ASSERT_TRUE (line.isNotEmpty()) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (line.contains ("INFO   Play \"Kick\": file 48000 Hz 24-bit 2 ch, played at ")) << line;
    EXPECT_TRUE (line.contains (". Output none. Match off, browser ")) << line;
    EXPECT_TRUE (line.endsWith (". Clip effects: EQ, Pitch 5, Volume -6.0 dB.")) << line;
}
