#include "fx/offline-stage.h"
#include "platform/process-info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Adds one to every sample of its blocks and keeps the furthest block it reached.
struct Counting : OfflineStage
{
    std::atomic<int>& furthest;
    explicit Counting (std::atomic<int>& f) : furthest (f) {}
    void run (juce::AudioBuffer<float>& b, int start, int n) override
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            juce::FloatVectorOperations::add (b.getWritePointer (c, start), 1.0f, n);
        furthest = std::max (furthest.load(), start / block + 1);
    }
};

struct Doubling : OfflineStage
{
    void run (juce::AudioBuffer<float>& b, int start, int n) override
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            juce::FloatVectorOperations::multiply (b.getWritePointer (c, start), 2.0f, n);
    }
};
} // namespace

// A render read as it goes has at most readAhead blocks in flight past what its reader waited
// for, whatever the sound's length; the frames come out as the stages one after another make
// them, and a reader that stops early stops the stages.
TEST (OfflinePipeline, TheFirstStageStaysAWindowAheadOfItsReader)
{
    if (platform::usableCores() < 2)
        GTEST_SKIP() << "one processor: the stages run in the reader's thread";
    constexpr int blocks = 8 * OfflinePipeline::readAhead;
    juce::AudioBuffer<float> sound (2, blocks * OfflineStage::block);
    sound.clear();
    std::atomic<int> furthest{0};
    OfflineStages stages;
    stages.push_back (std::make_unique<Counting> (furthest));
    stages.push_back (std::make_unique<Doubling>());
    OfflinePipeline pipeline (sound, std::move (stages));

    for (const int asked : {0, 10, 100, 300})
    {
        if (asked > 0)
            pipeline.waitUntilDone (asked * OfflineStage::block);
        // Time enough for a stage left free to run far past the window.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_LE (furthest.load(), asked + OfflinePipeline::readAhead) << asked;
        EXPECT_GE (furthest.load(), asked);
        if (asked > 0)
            EXPECT_EQ (sound.getSample (1, asked * OfflineStage::block - 1), 2.0f);
    }
    pipeline.finish();
    EXPECT_EQ (furthest.load(), blocks);
    for (int i = 0; i < sound.getNumSamples(); i += 997)
        ASSERT_EQ (sound.getSample (0, i), 2.0f) << i;

    // Given up part-way: the stages end at their next block.
    juce::AudioBuffer<float> other (2, blocks * OfflineStage::block);
    std::atomic<int> reached{0};
    {
        OfflineStages more;
        more.push_back (std::make_unique<Counting> (reached));
        more.push_back (std::make_unique<Doubling>());
        OfflinePipeline abandoned (other, std::move (more));
        abandoned.waitUntilDone (OfflineStage::block);
    }
    EXPECT_LE (reached.load(), 1 + OfflinePipeline::readAhead);
}
