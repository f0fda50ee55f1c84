// Render cost of the Sampler with all 32 voices sounding (a 30-second stereo sample, a loop,
// the filter, tone and a vibrato on), 48 kHz, 512-frame blocks. Reports the time per
// block, the time per output sample and the real-time factor. Setup 2 is the Sampler of
// bench-full-load's heaviest block: a 10-second sample, looped, the low-pass on.
#include "sampler/sample-piano.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void thirtyTwoVoices (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    SamplePiano piano;
    const int setup = (int)state.range (0);
    juce::AudioBuffer<float> sample (2, 48000 * (setup == 2 ? 10 : 30));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sample.getNumSamples(); ++i)
            sample.setSample (c, i, 0.3f * std::sin (0.0577f * (float)i) + 0.1f * std::sin (0.31f * (float)i));
    piano.setSample (sample, 44100.0, "bench");
    if (setup != 0)
    {
        piano.setLoop (true);
        piano.selectFilterType (0);
    }
    if (setup == 1)
    {
        piano.setControlValue (SamplePiano::kCutoff, 0.6);
        piano.setControlValue (SamplePiano::kResonance, 0.4);
        piano.setControlValue (SamplePiano::kTone, 0.5);
        piano.toggleLfoTarget (0);
    }
    // Notes over five octaves: the high ones read the half-rate copies.
    for (int v = 0; v < SamplePiano::numVoices; ++v)
        piano.noteOn (36 + (v * 61) / SamplePiano::numVoices, 0.7f);
    juce::AudioBuffer<float> block (2, blockSize);
    for (auto _ : state)
    {
        block.clear();
        piano.getPlayer().renderSamplePiano (block, blockSize, rate, 120.0);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    const double seconds = state.iterations() * (double)blockSize / rate;
    state.counters["per_sample"] = benchmark::Counter ((double)state.iterations() * blockSize,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
    state.counters["voices"] = piano.countActiveVoices (false);
    state.counters["audio_seconds"] = seconds;
}
} // namespace

BENCHMARK (thirtyTwoVoices)->Arg (0)->Arg (1)->Arg (2)->ArgNames ({"setup"})->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
