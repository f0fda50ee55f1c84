// Render cost of the two synth engines with every voice playing, 48 kHz, 512-frame blocks.
// Reports nanoseconds per output sample and the real-time factor (audio time / render time).
#include "synths/mega-engine.h"
#include "synths/sh101-engine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void report (benchmark::State& state)
{
    const double samples = (double)state.iterations() * blockSize;
    state.counters["per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of audio rendered per second of CPU: the real-time factor.
    state.counters["realtime_x"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate);
}

void megaTwelveVoices (benchmark::State& state)
{
    auto settings = Mega::Settings::makeDefault (false);
    settings.voices = 12;
    settings.layer = 1; // both operator pairs sound
    settings.applyMacro();
    settings.tone = static_cast<int> (state.range (0));
    Mega::Engine engine;
    for (int v = 0; v < 12; ++v)
        engine.noteOn (48 + v * 2, 0.9f, 0, settings);
    std::vector<float> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        // The keyboard synth hands the engine sub-blocks of at most 16 samples.
        for (int o = 0; o < blockSize; o += 16)
            engine.renderBlock ({left.data() + o, right.data() + o}, nullptr, 16, rate, settings);
        benchmark::DoNotOptimize (left.data());
    }
    report (state);
}

void analogSixteenVoices (benchmark::State& state)
{
    auto settings = Sh101::Settings::factoryPreset (43);
    settings.voices = 16;
    settings.unison = 1;
    settings.pulseLevel = settings.subLevel = settings.noiseLevel = 0.5f;
    settings.filterEnv = true;
    Sh101::Engine engine (1);
    for (int v = 0; v < 16; ++v)
        engine.noteOn (40 + v * 2, 0.9f, 0, settings);
    std::vector<float> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        engine.render ({left.data(), right.data()}, nullptr, blockSize, rate, settings);
        benchmark::DoNotOptimize (left.data());
    }
    report (state);
}
} // namespace

BENCHMARK (megaTwelveVoices)->Arg (0)->Arg (2)->ArgName ("tone");
BENCHMARK (analogSixteenVoices);

BENCHMARK_MAIN();
