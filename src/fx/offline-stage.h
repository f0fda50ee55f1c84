#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <utility>
#include <vector>

// One unit of an offline render: made for one sound and its settings, then fed the sound's
// blocks of `block` frames in order, from the first.
class OfflineStage
{
public:
    static constexpr int block = 4096;

    virtual ~OfflineStage() = default;

    // Renders frames [start, start + n) of b in place; n is `block` for all but the last block.
    // A stage with a lookahead may write frames before start instead, so it must be the last
    // of its chain.
    virtual void run (juce::AudioBuffer<float>& b, int start, int n) = 0;

    // After the last block: a stage with a lookahead writes the frames it still holds.
    virtual void finish (juce::AudioBuffer<float>&) {}
};

using OfflineStages = std::vector<std::unique_ptr<OfflineStage>>;

// Runs the stages over the whole of b, block by block. Each stage meets the same blocks it
// would meet alone, so the result is the one of running them one after another; each block
// stays in the cache from the first stage to the last. Null stages are skipped.
void runOfflineStages (juce::AudioBuffer<float>& b, const OfflineStages& stages);
void runOfflineStage (juce::AudioBuffer<float>& b, std::unique_ptr<OfflineStage> stage);

// A stage of a unit that runs each block as it comes: run (unit, b, start, n).
template <typename Unit, typename Run>
std::unique_ptr<OfflineStage> makeOfflineStage (std::unique_ptr<Unit> unit, Run run)
{
    struct Stage : OfflineStage
    {
        Stage (std::unique_ptr<Unit> u, Run r) : unit (std::move (u)), runBlock (std::move (r)) {}
        void run (juce::AudioBuffer<float>& b, int start, int n) override { runBlock (*unit, b, start, n); }
        std::unique_ptr<Unit> unit;
        Run runBlock;
    };
    return std::make_unique<Stage> (std::move (unit), std::move (run));
}
