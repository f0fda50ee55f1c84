// The engine's one transport with no window: a single stop ends the drum sequence, the piano roll,
// the looper's layers, its beat and the arrangement, and what the device plays falls silent.
#include "app/test-folders.h"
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
    }
    void TearDown() override
    {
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

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    Engine engine{temp / "audio-device.xml"};
    rig::OfflineDevice device{rate, blockSize};
    std::map<juce::String, ClipRecord> clips;
};
} // namespace

TEST_F (TransportStop, OneStopEndsTheRackRollLooperBeatAndArrangement)
{
    playEverything();
    auto& rack = engine.getDrumRack();
    auto& synth = engine.getKeyboardSynth();
    auto& looper = engine.getLooper();
    auto& arrangement = engine.getArrangement();
    auto& beat = engine.getOutputStage().getLooperBeat();

    // Each of them sounds on its own bus before the stop.
    float drums = 0.0f, roll = 0.0f, layers = 0.0f, track = 0.0f, beaten = 0.0f;
    for (int b = 0; b < 100; ++b)
    {
        pull (1);
        drums = std::max (drums, rack.getSequencePeak());
        roll = std::max (roll, synth.getRollPeak());
        layers = std::max (layers, looper.getPeak());
        track = std::max (track, arrangement.getTrackPeak (0));
        beaten = std::max (beaten, beat.getPeak());
    }
    EXPECT_GT (drums, 0.05f);
    EXPECT_GT (roll, 0.05f);
    EXPECT_GT (layers, 0.05f);
    EXPECT_GT (track, 0.05f);
    EXPECT_GT (beaten, 0.05f);

    const auto stopped = engine.getTransport().stop();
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

    // Tails and fades end within a few blocks; then the device plays silence.
    pull (20);
    EXPECT_LT (pull (40), 1.0e-6f);

    // Nothing is left to stop.
    const auto again = engine.getTransport().stop();
    EXPECT_FALSE (again.rack || again.roll || again.looper || again.arrangement || again.beat || again.preview);
}

TEST_F (TransportStop, ALayerBeingRecordedIsKept)
{
    playEverything();
    auto& looper = engine.getLooper();
    ASSERT_TRUE (looper.armLayer (9600));
    pull (2);
    const int recording = looper.getState();
    ASSERT_TRUE (recording == LooperEngine::waiting || recording == LooperEngine::recordingState);

    const auto stopped = engine.getTransport().stop();
    EXPECT_FALSE (stopped.looper);
    EXPECT_EQ (looper.getState(), recording);
    for (int i = 0; i < 200 && looper.getLayerCount() < 2; ++i)
        pull (1);
    EXPECT_EQ (looper.getLayerCount(), 2) << "the take goes on into its layer";
}
