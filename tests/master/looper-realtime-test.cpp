#include "fx/master-chain.h"
#include "master/analyzer-taps.h"
#include "master/chain-presets.h"
#include "master/looper-engine.h"
#include "rig/alloc/counting-allocator.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct Looper : ::testing::Test
{
    BufferRetireQueue retire;
    LooperEngine looper{retire};
    juce::AudioBuffer<float> source{2, 64}, mix{2, 64};

    // One block of a constant record source; returns the mix's first sample.
    float block (float sourceValue, int n = 64)
    {
        for (int c = 0; c < 2; ++c)
        {
            juce::FloatVectorOperations::fill (source.getWritePointer (c), sourceValue, n);
            mix.clear (c, 0, n);
        }
        looper.process (source, nullptr, 0, mix, n);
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
    EXPECT_EQ (looper.state.load(), (int)LooperEngine::waiting);
    EXPECT_EQ (looper.getPosition(), 0);
    for (int b = 0; b < 4; ++b)
        block (0.5f);
    EXPECT_EQ (looper.publishedLayers.load(), 1);
    EXPECT_EQ (looper.state.load(), (int)LooperEngine::playingState);
    EXPECT_FLOAT_EQ (looper.progress.load(), 0.0f) << "a block ending on the loop end is back at the start";

    EXPECT_FLOAT_EQ (block (0.0f), 0.5f) << "the layer plays into the mix";
    EXPECT_FLOAT_EQ (looper.level.load(), 0.5f);

    // A second layer armed mid-loop waits for the loop start and is kept one loop later.
    ASSERT_TRUE (looper.armLayer (256));
    block (0.25f);
    EXPECT_EQ (looper.state.load(), (int)LooperEngine::waiting);
    block (0.25f);
    block (0.25f); // reaches the loop start
    for (int b = 0; b < 3; ++b)
        block (0.25f);
    EXPECT_EQ (looper.publishedLayers.load(), 1);
    block (0.25f);
    EXPECT_EQ (looper.publishedLayers.load(), 2);
    EXPECT_FLOAT_EQ (block (0.0f), 0.75f);
    looper.setLayerMuted (0, true);
    EXPECT_FLOAT_EQ (block (0.0f), 0.25f) << "a muted layer neither sounds nor counts";
    EXPECT_FLOAT_EQ (looper.level.load(), 0.25f);

    // Source 1 (the input) without an input records silence.
    looper.setLayerMuted (0, false);
    looper.setSource (1);
    ASSERT_TRUE (looper.armLayer (256));
    for (int b = 0; b < 8; ++b)
        block (0.3f);
    EXPECT_EQ (looper.publishedLayers.load(), 3);
    EXPECT_FLOAT_EQ (block (0.0f), 0.75f);

    looper.clear();
    EXPECT_EQ (looper.publishedLayers.load(), 0);
    EXPECT_FLOAT_EQ (block (0.2f), 0.0f);
}

TEST_F (Looper, NothingIsAllocatedOrFreedOnTheAudioThread)
{
    ASSERT_TRUE (looper.armLayer (256));
    for (int b = 0; b < 5; ++b)
        block (0.5f);
    ASSERT_EQ (looper.publishedLayers.load(), 1);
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
    std::thread audio ([&] {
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
    EXPECT_EQ (looper.publishedLayers.load(), 2);
}
