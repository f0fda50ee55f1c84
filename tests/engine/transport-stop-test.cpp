// The engine's one transport with no window: a single stop ends the clip preview, a looped pad,
// the drum sequence, the piano roll, the looper's layers and its take, its beat and the
// arrangement; what the device plays falls silent, and the transport row says so.
#include "app/test-folders.h"
#include "audio/transport-commands.h"
#include "engine/clip-preview-player.h"
#include "engine/engine.h"
#include "rig/message-loop.h"
#include "rig/offline-device.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> tone (double hz, int frames, int channels)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, (float)(0.4 * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate)));
    return b;
}

struct TransportStop : ::testing::Test
{
    void SetUp() override
    {
        useTestFolders (temp.get());
        getLibraryFolder().createDirectory();
        engine.getDrumRack().setDataFolder (temp / "drum-rack");
        engine.getSamplePiano().setDataFolder (temp / "sampler");
        engine.getKeyboardSynth().setDataFolder (temp / "keys");
        device.start (&engine.connectOutput());
        engine.getTransport().addListener (&row);
    }
    void TearDown() override
    {
        engine.getTransport().removeListener (&row);
        device.stop();
        engine.removeAudioOutput();
    }

    // The loudest sample of the next blocks.
    float pull (int blocks)
    {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            device.pull (blockSize);
            peak = std::max (peak, device.getOutput().getMagnitude (0, blockSize));
        }
        return peak;
    }

    // A pad on every beat, a roll note through a looped Sampler sample, a tone clip on track 1
    // and a looped beat, all playing; then the looper's first layer of what plays.
    void playEverything()
    {
        auto& rack = engine.getDrumRack();
        rack.setHear (false);
        rack.setPadSample (0, tone (110.0, 24000, 1), rate, "Kick", {});
        for (int step = 0; step < 16; step += 4)
            rack.setStep (0, 0, step, true, 0, 110);

        auto& piano = engine.getSamplePiano();
        piano.setSample (tone (440.0, 96000, 1), rate, "Tone");
        ASSERT_TRUE (rig::runMessagesUntil ([&piano] { return piano.isIdle(); }, 60000));
        piano.setLoop (true);
        piano.setControlValue (SamplePiano::kRelease, 0.01);
        auto& synth = engine.getKeyboardSynth();
        synth.setRollLength (1);
        synth.addNote (0, 16, 60);
        synth.setLoop (true);

        auto& clip = clips["tone"];
        clip.id = "tone";
        clip.sampleRate = rate;
        clip.audio = makeSharedBuffer (2, 96000);
        for (int c = 0; c < 2; ++c)
            clip.audio->copyFrom (c, 0, tone (330.0, 96000, 1), 0, 0, 96000);
        auto& arrangement = engine.getArrangement();
        arrangement.setClipLookup (
            [this] (const juce::String& id) -> const ClipRecord*
            {
                auto it = clips.find (id);
                return it == clips.end() ? nullptr : &it->second;
            });
        ASSERT_TRUE (arrangement.addRegion ({"arr-0", "tone", "tone", 0, 0.0}));
        arrangement.setLoopRange (0.0, 4.0, true);

        auto beatSound = makeSharedBuffer (2, 24000);
        for (int c = 0; c < 2; ++c)
            beatSound->copyFrom (c, 0, tone (220.0, 24000, 1), 0, 0, 24000);
        engine.getOutputStage().getLooperBeat().setBeat (beatSound, false, true, 0.8f, true);

        auto& transport = engine.getTransport();
        transport.setRackPlaying (true);
        transport.setRollPlaying (true);
        transport.setArrangementPlaying (true);
        transport.setBeatPlaying (true);

        auto& looper = engine.getLooper();
        looper.setWaitForSound (false);
        ASSERT_TRUE (looper.armLayer (9600));
        for (int i = 0; i < 200 && looper.getLayerCount() < 1; ++i)
            pull (1);
        ASSERT_EQ (looper.getLayerCount(), 1);
        ASSERT_EQ (looper.getState(), (int)LooperEngine::playingState);
    }

    // A looping tone clip previewed from its start, playing once its sound is rendered.
    void previewClip()
    {
        auto& clip = clips["preview"];
        clip.id = "preview";
        clip.name = "Preview";
        clip.sampleRate = rate;
        clip.audio = makeSharedBuffer (2, 24000);
        for (int c = 0; c < 2; ++c)
            clip.audio->copyFrom (c, 0, tone (550.0, 24000, 1), 0, 0, 24000);
        clip.loop = true;
        auto& preview = engine.getPreviewPlayer();
        ASSERT_TRUE (preview.load (clip, 0.0, true, rate).isEmpty());
        ASSERT_TRUE (rig::runMessagesUntil ([&preview] { return !preview.isRendering(); }, 60000));
    }

    // A pad hit with Loop lit in the waveform strip: its 50 ms repeat on the audio clock.
    void loopPad()
    {
        auto& rack = engine.getDrumRack();
        rack.setPadSample (1, tone (220.0, 2400, 1), rate, "Loop", {});
        rack.triggerPad (1, 1.0f, true);
    }

    // The transport row's part in a stop as the window has it: the preview's own stop, then the
    // one sentence.
    struct PreviewOfEngine final : PreviewPort
    {
        explicit PreviewOfEngine (ClipPreviewPlayer& p) : player (p) {}
        bool startPreview (const juce::String&, double) override { return false; }
        void stopPreview() override { player.stop(); }
        bool isPreviewPlaying() const override { return player.isPlaying(); }
        double getPreviewPosition() const override { return 0.0; }
        ClipPreviewPlayer& player;
    };
    struct Row final : Transport::Listener
    {
        explicit Row (ClipPreviewPlayer& p) : port (p) {}
        void transportStopped (const Transport::Stopped& stopped) override
        {
            said = commands.stop (false, stopped.anyPlayer());
        }
        PreviewOfEngine port;
        TransportCommands commands{port};
        juce::String said;
    };

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    Engine engine{temp / "audio-device.xml"};
    rig::OfflineDevice device{rate, blockSize};
    std::map<juce::String, ClipRecord> clips;
    Row row{engine.getPreviewPlayer()};
};
} // namespace

TEST_F (TransportStop, OneStopEndsEverythingThatPlays)
{
    playEverything();
    previewClip();
    loopPad();
    auto& rack = engine.getDrumRack();
    auto& synth = engine.getKeyboardSynth();
    auto& looper = engine.getLooper();
    auto& arrangement = engine.getArrangement();
    auto& beat = engine.getOutputStage().getLooperBeat();
    auto& preview = engine.getPreviewPlayer();

    // Each of them sounds on its own bus before the stop; the 50 ms pad still repeats after a second.
    float drums = 0.0f, pad = 0.0f, roll = 0.0f, layers = 0.0f, track = 0.0f, beaten = 0.0f;
    for (int b = 0; b < 100; ++b)
    {
        pull (1);
        drums = std::max (drums, rack.getSequencePeak());
        if (b > 90)
            pad = std::max (pad, rack.getDrumPeak());
        roll = std::max (roll, synth.getRollPeak());
        layers = std::max (layers, looper.getPeak());
        track = std::max (track, arrangement.getTrackPeak (0));
        beaten = std::max (beaten, beat.getPeak());
    }
    EXPECT_GT (drums, 0.05f);
    EXPECT_GT (pad, 0.05f);
    EXPECT_GT (roll, 0.05f);
    EXPECT_GT (layers, 0.05f);
    EXPECT_GT (track, 0.05f);
    EXPECT_GT (beaten, 0.05f);
    EXPECT_TRUE (preview.isPlaying());

    const auto stopped = engine.getTransport().stop();
    EXPECT_EQ (row.said, "Stopped");
    EXPECT_TRUE (stopped.rack);
    EXPECT_TRUE (stopped.roll);
    EXPECT_TRUE (stopped.looper);
    EXPECT_TRUE (stopped.arrangement);
    EXPECT_TRUE (stopped.beat);
    EXPECT_FALSE (stopped.armedTracks);
    EXPECT_FALSE (rack.isPlaying());
    EXPECT_FALSE (synth.isRollPlaying());
    EXPECT_EQ (looper.getState(), (int)LooperEngine::stopped);
    EXPECT_FALSE (arrangement.isPlaying());
    EXPECT_FALSE (beat.isPlaying());
    EXPECT_FALSE (preview.isPlaying());

    // Tails and fades end within a few blocks; then the device plays silence.
    pull (20);
    EXPECT_LT (pull (40), 1.0e-6f);

    // Nothing is left to stop.
    const auto again = engine.getTransport().stop();
    EXPECT_FALSE (again.anyPlayer() || again.preview);
    EXPECT_EQ (row.said, "Nothing to stop");
}

// Each source alone: one stop ends it, what comes after is silence, and the row says "Stopped".
TEST_F (TransportStop, EachSourceAloneEndsWithOneStop)
{
    struct Case
    {
        const char* what;
        std::function<void (TransportStop&)> start;
        bool heard; // it sounds before the stop (a first layer being recorded plays nothing)
    };
    const auto sequence = [] (TransportStop& t)
    {
        auto& rack = t.engine.getDrumRack();
        rack.setHear (false);
        rack.setPadSample (0, tone (110.0, 24000, 1), rate, "Kick", {});
        rack.setStep (0, 0, 0, true, 0, 110);
        t.engine.getTransport().setRackPlaying (true);
    };
    const auto roll = [] (TransportStop& t)
    {
        auto& synth = t.engine.getKeyboardSynth();
        synth.setRollLength (1);
        synth.addNote (0, 16, 60);
        synth.setLoop (true);
        t.engine.getTransport().setRollPlaying (true);
    };
    const auto recordLayer = [] (TransportStop& t, bool second)
    {
        auto& looper = t.engine.getLooper();
        looper.setWaitForSound (false);
        if (second)
        {
            // The first layer is what a looped pad plays meanwhile.
            t.loopPad();
            t.pull (20);
            ASSERT_TRUE (looper.armLayer (9600));
            for (int i = 0; i < 200 && looper.getLayerCount() < 1; ++i)
                t.pull (1);
            ASSERT_EQ (looper.getLayerCount(), 1);
            t.engine.getDrumRack().stopPad (1);
            t.pull (20);
        }
        ASSERT_TRUE (looper.armLayer (9600));
        t.pull (2);
        const int state = looper.getState();
        ASSERT_TRUE (state == LooperEngine::waiting || state == LooperEngine::recordingState) << state;
    };
    const Case cases[] = {
        {"the clip preview", [] (TransportStop& t) { t.previewClip(); }, true},
        {"a looped pad", [] (TransportStop& t) { t.loopPad(); }, true},
        {"the drum sequence", sequence, true},
        {"the piano roll's notes through the Sampler",
         [roll] (TransportStop& t)
         {
             auto& piano = t.engine.getSamplePiano();
             piano.setSample (tone (440.0, 96000, 1), rate, "Tone");
             ASSERT_TRUE (rig::runMessagesUntil ([&piano] { return piano.isIdle(); }, 60000));
             piano.setLoop (true);
             piano.setControlValue (SamplePiano::kRelease, 0.01); // a note ends with its own release
             roll (t);
         },
         true},
        {"the looper's first layer being recorded", [recordLayer] (TransportStop& t) { recordLayer (t, false); },
         false},
        {"the looper playing while its second layer records",
         [recordLayer] (TransportStop& t) { recordLayer (t, true); }, true},
        {"the arrangement",
         [] (TransportStop& t)
         {
             auto& clip = t.clips["tone"];
             clip.id = "tone";
             clip.sampleRate = rate;
             clip.audio = makeSharedBuffer (2, 96000);
             for (int c = 0; c < 2; ++c)
                 clip.audio->copyFrom (c, 0, tone (330.0, 96000, 1), 0, 0, 96000);
             auto& arrangement = t.engine.getArrangement();
             arrangement.setClipLookup (
                 [&t] (const juce::String& id) -> const ClipRecord*
                 {
                     auto it = t.clips.find (id);
                     return it == t.clips.end() ? nullptr : &it->second;
                 });
             ASSERT_TRUE (arrangement.addRegion ({"arr-0", "tone", "tone", 0, 0.0}));
             t.engine.getTransport().setArrangementPlaying (true);
         },
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        struct Fresh final : TransportStop
        {
            void TestBody() override {}
        } t;
        t.SetUp();
        c.start (t);
        const float before = t.pull (40);
        if (c.heard)
        {
            EXPECT_GT (before, 0.05f);
        }
        const auto layers = t.engine.getLooper().getLayerCount();
        t.engine.getTransport().stop();
        EXPECT_EQ (t.row.said, "Stopped");
        t.pull (20);
        EXPECT_LT (t.pull (40), 1.0e-6f);
        // A take under way is dropped as the looper's own Stop drops it: no layer comes of it.
        EXPECT_EQ (t.engine.getLooper().getLayerCount(), layers);
        const int looperState = t.engine.getLooper().getState();
        EXPECT_TRUE (looperState == LooperEngine::empty || looperState == LooperEngine::stopped) << looperState;
        t.engine.getTransport().stop();
        EXPECT_EQ (t.row.said, "Nothing to stop");
        t.TearDown();
    }
}
