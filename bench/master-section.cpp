// The master section per 512-frame block at 48 kHz: the chain with all eight blocks on, then
// the analyser taps of one block (nine sources and the output). Reports the share of the
// block's duration ("block_fraction") that the work takes.

#include "fx/master-chain.h"
#include "master-blocks.h"
#include "master/analyzer-taps.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

} // namespace

static void MasterChainEightBlocksAndTaps (benchmark::State& state)
{
    auto chain = std::make_unique<MasterChain>();
    chain->prepare (benchRate);
    chain->allocateScratch (benchBlock);
    chain->setSettings (eightMasterBlocks());
    auto taps = std::make_unique<AnalyzerTaps>();
    juce::AudioBuffer<float> block (2, benchBlock);
    juce::Random r (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < benchBlock; ++i)
            block.setSample (ch, i, r.nextFloat() * 0.6f - 0.3f);
    const auto source = block;
    for (auto _ : state)
    {
        block.makeCopyOf (source, true);
        chain->process (block, 0, benchBlock, 120.0);
        for (int s = 0; s < AnalyzerTaps::sources; ++s)
            taps->write (s, block, 0, benchBlock);
        benchmark::ClobberMemory();
    }
    // Seconds per iteration divided by the block's duration.
    state.counters["block_fraction"] = benchmark::Counter ((double)state.iterations() * benchBlock / benchRate,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (MasterChainEightBlocksAndTaps)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
