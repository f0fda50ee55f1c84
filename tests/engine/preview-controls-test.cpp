#include "app/folders.h"
#include "app/test-folders.h"
#include "clips/clip-render.h"
#include "engine/engine.h"
#include "engine/preview-controls.h"
#include "rig/alsa-default.h"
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

// The lag of `rec` where `ref`'s samples [from, to) fit best (coarse cross-correlation).
int bestLag (const float* ref, int from, int to, const float* rec, int maxLag)
{
    int best = 0;
    double bestValue = -1.0e30;
    for (int lag = 0; lag < maxLag; ++lag)
    {
        double s = 0.0;
        for (int i = from; i < to; i += 16)
            s += (double)ref[i] * rec[lag + i];
        if (s > bestValue)
        {
            bestValue = s;
            best = lag;
        }
    }
    return best;
}

double correlation (const float* ref, const float* rec, int n, double* gain = nullptr)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        xy += (double)ref[i] * rec[i];
        xx += (double)ref[i] * ref[i];
        yy += (double)rec[i] * rec[i];
    }
    if (gain != nullptr)
        *gain = std::sqrt (yy / (xx + 1e-20));
    return xy / std::sqrt (xx * yy + 1e-20);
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
        player = std::make_unique<ClipPreviewPlayer> (stage, renderPool);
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

    // Plays the clip for the given time and returns the monitor's recording.
    juce::AudioBuffer<float> playAndRecord (const ClipRecord& clip, int milliseconds)
    {
        rig::MonitorRecorder recorder (daemon);
        EXPECT_TRUE (recorder.start()) << recorder.getErrorText();
        juce::BigInteger outputs;
        outputs.setRange (0, 2, true);
        const auto error = device->open ({}, outputs, rig::PulseDaemon::sampleRate, 1024);
        EXPECT_TRUE (error.isEmpty()) << error;
        device->start (&sourcePlayer);
        const auto loadError = player->load (clip, 0.0, true, device->getCurrentSampleRate());
        EXPECT_TRUE (loadError.isEmpty()) << loadError;
        EXPECT_TRUE (rig::runMessagesUntil ([this] { return !player->isRendering(); }));
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
        device->stop();
        device->close();
        return recorder.stop();
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    rig::ScopedEnvironmentVariable tmpdir{"TMPDIR", temp.get().getFullPathName()};
    rig::PulseDaemon daemon;
    std::unique_ptr<juce::AudioIODeviceType> alsa;
    std::unique_ptr<juce::AudioIODevice> device;
    OutputStage stage;
    juce::AudioSourcePlayer sourcePlayer;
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

    const auto recorded = playAndRecord (clip, 2000);
    const auto reference = renderClipEditsAudio (clip);
    ASSERT_NE (reference, nullptr);
    const int n = reference->getNumSamples();
    ASSERT_GT (recorded.getNumSamples(), n + rate / 10);

    const float* ref = reference->getReadPointer (0);
    const float* rec = recorded.getReadPointer (0);
    const int lag = bestLag (ref, rate / 8, rate * 9 / 8, rec, recorded.getNumSamples() - n);
    double gain = 0.0;
    EXPECT_GE (correlation (ref, rec + lag, n, &gain), 0.99) << "lag " << lag;
    // The edit volume and fades are heard: the level matches the offline render.
    EXPECT_NEAR (gain, 1.0, 0.1);
}

namespace
{
// The output as the stage rendered it (its output tap, before the clicks), frame by frame on the
// program's own clock: what a loaded machine's sound server does to it afterwards is not in here.
struct RenderedOutput : OutputStage::AnalyzerHook
{
    explicit RenderedOutput (int capacity) : samples ((size_t)capacity) {}

    void write (int source, const juce::AudioBuffer<float>& buffer, int start, int n) noexcept override
    {
        if (source != OutputStage::outputSource || buffer.getNumChannels() < 1)
            return;
        const int have = count.load();
        const int take = std::min (n, (int)samples.size() - have);
        if (take > 0)
            std::copy_n (buffer.getReadPointer (0, start), take, samples.data() + have);
        count.store (have + std::max (take, 0));
    }

    std::vector<float> samples;
    std::atomic<int> count{0};
};
} // namespace

TEST_F (PreviewDeviceTest, LoopRepeatsTheClip)
{
    const int rate = rig::PulseDaemon::sampleRate;
    const int length = rate * 2 / 5; // 400 ms of noise, looping without ramps
    auto clip = noiseClip ("n2", length, 0, length, 33);
    clip.loop = true;

    RenderedOutput rendered (rate * 4);
    stage.setAnalyzerTaps (&rendered);
    const auto recorded = playAndRecord (clip, 2200);
    stage.setAnalyzerTaps (nullptr);
    const float* ref = clip.audio->getReadPointer (0);

    // The program's clock: the rendered output repeats the clip seamlessly, pass after pass.
    const int made = rendered.count.load();
    ASSERT_GT (made, length * 4);
    const int start = bestLag (ref, 0, length, rendered.samples.data(), made - length * 3);
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_GE (correlation (ref, rendered.samples.data() + start + pass * length, length), 0.99)
            << "rendered pass " << pass << " from " << start;

    // The sink: the loop was heard. Each pass is found on its own, since an underrun of a loaded
    // machine may put a gap between two of them on the way through the server.
    ASSERT_GT (recorded.getNumSamples(), length * 4);
    const float* rec = recorded.getReadPointer (0);
    const int lag = bestLag (ref, 0, length, rec, recorded.getNumSamples() - length * 3);
    for (int pass = 1; pass < 3; ++pass)
    {
        const int from = std::max (0, lag + pass * length - rate / 10);
        const int span = std::min (rate / 5, recorded.getNumSamples() - length - from);
        ASSERT_GT (span, 0);
        const int found = from + bestLag (ref, 0, length, rec + from, span);
        EXPECT_GE (correlation (ref, rec + found, length), 0.99) << "recorded pass " << pass << " at " << found;
    }
}

namespace
{
// The status line as a test reads it.
struct StatusRecord final : StatusSink
{
    void setStatus (const juce::String& text) override { last = text; }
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

    preview.setPreviewLoop (true);
    EXPECT_TRUE (clips().find ("k")->loop);
    EXPECT_TRUE (preview.getPlayer().isLooping());
    ASSERT_TRUE (preview.startPreview ("k", 0.0));
    EXPECT_EQ (status(), "Playing: Kick (loop)");

    preview.stopPreview();
    EXPECT_FALSE (preview.isPreviewPlaying());
    EXPECT_EQ (preview.getPreviewPosition(), 0.0);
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
    rig::MonitorRecorder recorder (daemon);
    ASSERT_TRUE (recorder.start()) << recorder.getErrorText();
    const auto error = devices.setAudioDeviceSetup (setup, true);
    ASSERT_TRUE (error.isEmpty()) << error;
    devices.addAudioCallback (&engine.connectOutput());

    const int rate = rig::PulseDaemon::sampleRate;
    auto clip = noiseClip ("w1", rate, rate / 5, rate * 4 / 5, 77);
    clip.editVolume = 0.7f;
    clip.fadeOut = rate / 5;
    clips().editRecords().push_back (clip);
    ASSERT_TRUE (preview().startPreview ("w1", 0.0)) << status();
    EXPECT_EQ (status(), "Playing: Noise w1");
    // The sound is rendered on the pool and handed over through the message loop.
    rig::runMessagesUntil ({}, 1600);
    engine.removeAudioOutput();
    devices.closeAudioDevice();
    const auto recorded = recorder.stop();

    const auto reference = renderClipEditsAudio (clip);
    const int n = reference->getNumSamples();
    ASSERT_GT (recorded.getNumSamples(), n + rate / 10);
    const float* ref = reference->getReadPointer (0);
    const float* rec = recorded.getReadPointer (0);
    const int lag = bestLag (ref, rate / 5, rate * 4 / 5, rec, recorded.getNumSamples() - n);
    double gain = 0.0;
    EXPECT_GE (correlation (ref, rec + lag, n, &gain), 0.99) << "lag " << lag;
    EXPECT_NEAR (gain, 1.0, 0.1);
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
