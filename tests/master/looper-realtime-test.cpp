#include "arrange/looper-engine.h"
#include "fx/master-chain.h"
#include "master/analyzer-taps.h"
#include "master/chain-presets.h"
#include "rig/alloc/counting-allocator.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct Looper : ::testing::Test
{
    LooperEngine looper;
    juce::AudioBuffer<float> source{2, 64}, mix{2, 64};

    // One block of a constant record source; returns the mix's first sample.
    float block (float sourceValue, int n = 64)
    {
        for (int c = 0; c < 2; ++c)
        {
            juce::FloatVectorOperations::fill (source.getWritePointer (c), sourceValue, n);
            mix.clear (c, 0, n);
        }
        looper.getPlayer().process (source, nullptr, 0, mix, n);
        return mix.getSample (0, 0);
    }
};
} // namespace

TEST_F (Looper, RecordsOneLoopThenPlaysItsLayers)
{
    ASSERT_TRUE (looper.armLayer (256));
    EXPECT_EQ (looper.getLoopLength(), 256);
    looper.setWaitForSound (true);
    block (0.01f); // not above 0.01: nothing starts
    EXPECT_EQ (looper.getState(), (int)LooperEngine::waiting);
    EXPECT_EQ (looper.getPosition(), 0);
    for (int b = 0; b < 4; ++b)
        block (0.5f);
    EXPECT_EQ (looper.getLayerCount(), 1);
    EXPECT_EQ (looper.getState(), (int)LooperEngine::playingState);
    EXPECT_FLOAT_EQ (looper.getPositionFraction(), 0.0f) << "a block ending on the loop end is back at the start";

    EXPECT_FLOAT_EQ (block (0.0f), 0.5f) << "the layer plays into the mix";
    EXPECT_FLOAT_EQ (looper.getPeak(), 0.5f);

    // A second layer armed mid-loop waits for the loop start and is kept one loop later.
    ASSERT_TRUE (looper.armLayer (256));
    block (0.25f);
    EXPECT_EQ (looper.getState(), (int)LooperEngine::waiting);
    block (0.25f);
    block (0.25f); // reaches the loop start
    for (int b = 0; b < 3; ++b)
        block (0.25f);
    EXPECT_EQ (looper.getLayerCount(), 1);
    block (0.25f);
    EXPECT_EQ (looper.getLayerCount(), 2);
    EXPECT_FLOAT_EQ (block (0.0f), 0.75f);
    looper.setLayerMuted (0, true);
    EXPECT_FLOAT_EQ (block (0.0f), 0.25f) << "a muted layer neither sounds nor counts";
    EXPECT_FLOAT_EQ (looper.getPeak(), 0.25f);

    // Source 1 (the input) without an input records silence.
    looper.setLayerMuted (0, false);
    looper.setSource (1);
    ASSERT_TRUE (looper.armLayer (256));
    for (int b = 0; b < 8; ++b)
        block (0.3f);
    EXPECT_EQ (looper.getLayerCount(), 3);
    EXPECT_FLOAT_EQ (block (0.0f), 0.75f);

    LooperEngine::LayerArray removed;
    looper.clear (removed);
    EXPECT_EQ (looper.getLayerCount(), 0);
    EXPECT_FLOAT_EQ (block (0.2f), 0.0f);
}

// A take the audio thread finishes plays at once as the next layer, before the model has heard of
// it; the model then keeps it in place, and a command given meanwhile holds.
TEST_F (Looper, ATakeFinishedBeforeTheModelHearsOfItPlaysOn)
{
    ASSERT_TRUE (looper.armLayer (256));
    looper.setWaitForSound (false);
    for (int b = 0; b < 4; ++b)
        block (0.5f);
    ASSERT_EQ (looper.getLayerCount(), 1);
    ASSERT_TRUE (looper.armLayer (256));
    auto& player = looper.getPlayer();
    EXPECT_FLOAT_EQ (block (0.25f), 0.5f); // at the loop's top: the second take starts
    for (int b = 0; b < 3; ++b)
        EXPECT_FLOAT_EQ (block (0.25f), 0.5f) << "the first layer sounds while the second records";
    EXPECT_EQ (player.getLayersFinished(), 2) << "the take ended at the loop's end";
    EXPECT_FLOAT_EQ (block (0.0f), 0.75f) << "the finished take plays before the model took it";
    EXPECT_EQ (player.getPosition(), 64);

    // A mute published before the model heard of the take keeps the take playing.
    looper.setLayerMuted (0, true);
    EXPECT_FLOAT_EQ (block (0.0f), 0.25f);
    looper.setLayerMuted (0, false);
    EXPECT_EQ (looper.getLayerCount(), 2);
    EXPECT_EQ (looper.getState(), (int)LooperEngine::playingState);
    EXPECT_FLOAT_EQ (block (0.0f), 0.75f) << "kept in place: nothing skips";
    EXPECT_EQ (looper.getPosition(), 192);

    // A stop sends the loop to its top at once, not where the audio thread got to.
    EXPECT_FALSE (looper.playOrStop());
    EXPECT_EQ (looper.getPosition(), 0);
    EXPECT_FLOAT_EQ (block (0.0f), 0.0f);
    EXPECT_EQ (looper.getPosition(), 0);
}

TEST_F (Looper, NothingIsAllocatedOrFreedOnTheAudioThread)
{
    ASSERT_TRUE (looper.armLayer (256));
    for (int b = 0; b < 5; ++b)
        block (0.5f);
    ASSERT_EQ (looper.getLayerCount(), 1);
    ASSERT_TRUE (looper.armLayer (256));

    auto chain = std::make_unique<MasterChain>();
    chain->prepare (48000.0);
    chain->allocateScratch (512);
    MasterSettings s;
    s.on = true;
    s.imager.on = true;
    s.imager.stereoize = true;
    for (int k : {0, 1, 2, 3, 4, 5})
        s.slots[s.slotCount++] = makeChainSlot (k);
    chain->setSettings (s);
    auto taps = std::make_unique<AnalyzerTaps>();
    juce::AudioBuffer<float> big (2, 512);
    big.clear();

    long before = 0, after = 0;
    std::thread audio (
        [&]
        {
            rig::alloc::CountingScope scope;
            before = rig::alloc::thisThreadAllocations() + rig::alloc::thisThreadFrees();
            for (int b = 0; b < 40; ++b)
            {
                block (0.1f); // records and commits a layer, retiring nothing it frees
                for (int i = 0; i < 512; ++i)
                    big.setSample (0, i, 0.3f * std::sin ((float)i * 0.05f));
                chain->process (big, 0, 512, 120.0);
                taps->write (9, big, 0, 512);
            }
            after = rig::alloc::thisThreadAllocations() + rig::alloc::thisThreadFrees();
        });
    audio.join();
    EXPECT_EQ (after - before, 0);
    EXPECT_EQ (looper.getLayerCount(), 2);
}

namespace
{
// The engine with a 256-sample loop driven sample-exactly: played and mic blocks of constants.
struct LooperStates : ::testing::Test
{
    LooperEngine looper;
    juce::AudioBuffer<float> played{2, 64}, mic{2, 64}, out{2, 64};

    float run (float playedValue, float micValue = 0.0f, bool withMic = false)
    {
        for (int c = 0; c < 2; ++c)
        {
            juce::FloatVectorOperations::fill (played.getWritePointer (c), playedValue, 64);
            juce::FloatVectorOperations::fill (mic.getWritePointer (c), c == 0 ? micValue : micValue * 2.0f, 64);
        }
        out.clear();
        const float* channels[2] = {mic.getReadPointer (0), mic.getReadPointer (1)};
        looper.getPlayer().process (played, withMic ? channels : nullptr, withMic ? 64 : 0, out, 64);
        return out.getSample (0, 0);
    }
    void loops (int count, float playedValue, float micValue = 0.0f, bool withMic = false)
    {
        for (int b = 0; b < count * 4; ++b)
            run (playedValue, micValue, withMic);
    }
    // One layer recorded at once from a constant.
    void recordLayer (float value)
    {
        ASSERT_TRUE (looper.armLayer (256));
        const int before = looper.getLayerCount();
        for (int b = 0; b < 12 && looper.getLayerCount() == before; ++b)
            run (value);
        ASSERT_EQ (looper.getLayerCount(), before + 1);
    }
};
} // namespace

TEST_F (LooperStates, CancellingAndStoppingFollowTheStateTable)
{
    looper.setWaitForSound (true);
    EXPECT_FALSE (looper.mixLayers (out)) << "nothing to mix yet";
    ASSERT_TRUE (looper.armLayer (100));
    EXPECT_EQ (looper.getLoopLength(), 256) << "the first loop is at least 256 samples";
    EXPECT_FALSE (looper.armLayer (256)) << "one layer at a time";
    EXPECT_EQ (looper.stopRecording(), (int)LooperEngine::waiting);
    EXPECT_EQ (looper.getState(), (int)LooperEngine::empty);
    EXPECT_EQ (looper.getLoopLength(), 0);

    // Cancelled half way: nothing is kept and the empty looper forgets the length.
    ASSERT_TRUE (looper.armLayer (256));
    run (0.5f);
    EXPECT_EQ (looper.getState(), (int)LooperEngine::recordingState);
    EXPECT_EQ (looper.stopRecording(), (int)LooperEngine::recordingState);
    EXPECT_EQ (looper.getState(), (int)LooperEngine::empty);
    loops (2, 0.5f);
    EXPECT_EQ (looper.getLayerCount(), 0);

    looper.setWaitForSound (false);
    recordLayer (0.25f);
    EXPECT_EQ (looper.getState(), (int)LooperEngine::playingState);

    // Play/Stop while a second layer waits: the loop stops at the top and the armed layer goes.
    run (0.0f);
    ASSERT_TRUE (looper.armLayer (999));
    run (0.0f);
    ASSERT_EQ (looper.getState(), (int)LooperEngine::waiting) << "it waits for the top of the loop";
    EXPECT_FALSE (looper.playOrStop());
    EXPECT_EQ (looper.getState(), (int)LooperEngine::stopped);
    EXPECT_EQ (looper.getPosition(), 0);
    EXPECT_FLOAT_EQ (run (0.7f), 0.0f) << "stopped layers are silent";
    loops (3, 0.7f);
    EXPECT_EQ (looper.getLayerCount(), 1) << "the dropped layer never records";
    EXPECT_TRUE (looper.playOrStop());
    EXPECT_FLOAT_EQ (run (0.0f), 0.25f);

    // Rec again while an extra layer records: back to playing the kept layers.
    ASSERT_TRUE (looper.armLayer (256));
    loops (1, 0.1f);
    ASSERT_EQ (looper.getState(), (int)LooperEngine::recordingState);
    EXPECT_EQ (looper.stopRecording(), (int)LooperEngine::recordingState);
    EXPECT_EQ (looper.getState(), (int)LooperEngine::playingState);
    EXPECT_EQ (looper.getLoopLength(), 256) << "the first layer fixed the length";

    // Undo of the last layer empties the looper.
    auto removed = looper.removeNewestLayer();
    ASSERT_NE (removed, nullptr);
    EXPECT_EQ (removed->getNumSamples(), 256);
    EXPECT_EQ (looper.getState(), (int)LooperEngine::empty);
    EXPECT_EQ (looper.getLoopLength(), 0);
    EXPECT_EQ (looper.removeNewestLayer(), nullptr);
}

TEST_F (LooperStates, LayersRecordTheChosenSourceAndMixOnlyWhatIsHeard)
{
    looper.setWaitForSound (false);
    recordLayer (0.25f); // what plays
    looper.setSource (1);
    ASSERT_TRUE (looper.armLayer (256));
    for (int b = 0; b < 12 && looper.getLayerCount() < 2; ++b)
        run (0.5f, 0.125f, true); // the mic only: 0.125 left, 0.25 right
    looper.setSource (2);
    ASSERT_TRUE (looper.armLayer (256));
    for (int b = 0; b < 12 && looper.getLayerCount() < 3; ++b)
        run (0.0625f, 0.03125f, true); // both
    ASSERT_EQ (looper.getLayerCount(), 3);

    juce::AudioBuffer<float> mix;
    ASSERT_TRUE (looper.mixLayers (mix));
    ASSERT_EQ (mix.getNumSamples(), 256);
    EXPECT_FLOAT_EQ (mix.getSample (0, 10), 0.25f + 0.125f + 0.0625f + 0.03125f);
    EXPECT_FLOAT_EQ (mix.getSample (1, 200), 0.25f + 0.25f + 0.0625f + 0.0625f);

    EXPECT_TRUE (looper.toggleLayerMuted (0));
    EXPECT_TRUE (looper.isLayerMuted (0));
    ASSERT_TRUE (looper.mixLayers (mix));
    EXPECT_FLOAT_EQ (mix.getSample (0, 10), 0.125f + 0.0625f + 0.03125f) << "a muted layer is not in the clip";
    EXPECT_FALSE (looper.toggleLayerMuted (0));

    LooperEngine::LayerArray removed;
    looper.clear (removed);
    EXPECT_EQ (std::count_if (removed.begin(), removed.end(), [] (const auto& b) { return b != nullptr; }), 3);
    EXPECT_EQ (looper.getState(), (int)LooperEngine::empty);
    EXPECT_FALSE (looper.mixLayers (mix));
}

TEST_F (LooperStates, WaitingStartsOnTheFirstSoundOfTheListenedSource)
{
    looper.setWaitForSound (true);
    looper.setSource (1);
    ASSERT_TRUE (looper.armLayer (256));
    run (0.9f); // loud playback is not listened to
    EXPECT_EQ (looper.getState(), (int)LooperEngine::waiting);
    run (0.0f, 0.02f, true);
    EXPECT_EQ (looper.getState(), (int)LooperEngine::recordingState);
    EXPECT_EQ (looper.stopRecording(), (int)LooperEngine::recordingState);

    // Eight layers fill the looper; a ninth is refused.
    looper.setWaitForSound (false);
    looper.setSource (0);
    for (int i = 0; i < LooperEngine::maxLayers; ++i)
        recordLayer (0.01f);
    EXPECT_FALSE (looper.armLayer (256));
    EXPECT_EQ (looper.getLayersAdded(), 8);
}
