// Render cost of the drum rack with all 32 voices sounding (every pad's main voice and its
// tail), filters on, 48 kHz, 512-frame blocks. Reports the time per block, nanoseconds per
// output sample and the real-time factor.
#include "drums/drum-rack.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void thirtyTwoVoices (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    DrumRack rack;
    rack.setHear (false);
    const bool resampled = state.range (0) != 0;
    for (int p = 0; p < 16; ++p)
    {
        juce::AudioBuffer<float> sample (2, 48000 * 30);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < sample.getNumSamples(); ++i)
                sample.setSample (c, i, 0.3f * std::sin (0.01f * (float)i * (float)(p + 1)));
        // Over 20 seconds: a rate other than the output's is resampled on the fly.
        rack.setPadSample (p, sample, resampled ? 44100.0 : rate, {}, {});
        auto s = rack.getPadSound (p);
        s.low = 0.2f;
        s.high = 0.3f;
        s.pan = 0.25f;
        s.pitch = p % 5;
        s.release = 0.5f;
        rack.setPadSound (p, s);
    }
    juce::AudioBuffer<float> seq (2, blockSize), pads (2, blockSize);
    auto hitAll = [&]
    {
        // Two hits per pad: the first sound moves to the tail voice, which then fades for 4 ms,
        // so the second hit comes once per block to keep the tails busy.
        for (int p = 0; p < 16; ++p)
            rack.triggerPad (p, 0.9f);
    };
    hitAll();
    rack.renderDrumRack (seq, pads, blockSize, rate, 120.0);
    for (auto _ : state)
    {
        hitAll();
        pads.clear();
        rack.renderDrumRack (seq, pads, blockSize, rate, 120.0);
        benchmark::DoNotOptimize (pads.getReadPointer (0));
    }
    const double samples = (double)state.iterations() * blockSize;
    state.counters["per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (thirtyTwoVoices)->Arg (0)->Arg (1)->ArgName ("resampled")->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
