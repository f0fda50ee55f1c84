// The master section per 512-frame block at 48 kHz: the chain with all eight blocks on, then
// the analyser taps of one block (nine sources and the output). Reports the share of the
// block's duration ("block_fraction") that the work takes.

#include "fx/master-chain.h"
#include "master/analyzer-taps.h"
#include "master/chain-presets.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

MasterSettings eightBlocks()
{
    MasterSettings s;
    s.on = true;
    s.imager.on = true;
    s.imager.stereoize = true;
    s.imager.width = 1.3f;
    const int kinds[] = {0, 1, 2, 3, 1, 5, 2, 4};
    for (int i = 0; i < 8; ++i)
        s.slots[s.slotCount++] = makeChainSlot (kinds[i]);
    s.slots[4].setDynamicsMode (1);
    s.slots[4].values[6] = s.slots[4].values[7] = s.slots[4].values[8] = 0.5f;
    s.slots[6].setColorMode (3);
    return s;
}
} // namespace

static void MasterChainEightBlocksAndTaps (benchmark::State& state)
{
    auto chain = std::make_unique<MasterChain>();
    chain->prepare (benchRate);
    chain->allocateScratch (benchBlock);
    chain->setSettings (eightBlocks());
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
