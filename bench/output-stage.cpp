// The cost of one 512-frame block at 48 kHz through the output stage with all seven buses active,
// reported as a fraction of the block's real-time duration (10.67 ms).
#include "audio/output-stage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace
{
struct NoiseSynth : OutputStage::KeyboardSynthHook
{
    // The fixed seed gives the same noise on each run. The drum and sampler hooks hold a generator
    // of their own, so no hook's draws shift another's sequence.
    juce::Random random{1};
    void fill (juce::AudioBuffer<float>& b, int n) noexcept
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
    }
    void renderKeyboardSynth (juce::AudioBuffer<float>& k, juce::AudioBuffer<float>& r, int n, double,
                              double) noexcept override
    {
        fill (k, n);
        fill (r, n);
    }
    void renderVocoderCarrier (float* mono, int n, double) noexcept override
    {
        for (int i = 0; i < n; ++i)
            mono[i] = random.nextFloat() * 0.2f - 0.1f;
    }
    void readHeldNotes (bool& held, float& volume) noexcept override
    {
        held = true;
        volume = 1.0f;
    }
};

struct NoiseDrums : OutputStage::DrumRackHook
{
    NoiseSynth noise;
    void renderDrumRack (juce::AudioBuffer<float>& seq, juce::AudioBuffer<float>& pads, int n, double,
                         double) noexcept override
    {
        noise.fill (seq, n);
        noise.fill (pads, n);
    }
};

struct NoiseSampler : OutputStage::SamplePianoHook
{
    NoiseSynth noise;
    void renderSamplePiano (juce::AudioBuffer<float>& b, int n, double, double) noexcept override { noise.fill (b, n); }
};

// The last run's measurement, printed by main as one plain line.
double measuredFraction = -1.0, measuredMicros = 0.0;
int activeBuses = 0;

void outputStageBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;
    OutputStage stage;
    NoiseSynth synth;
    NoiseDrums drums;
    NoiseSampler piano;
    stage.setKeyboardSynth (&synth);
    stage.setDrumRack (&drums);
    stage.setSampler (&piano);
    stage.prepareToPlay (blockSize, rate);

    // Every bus with the devices a busy session runs: EQ, compressor, reverb, limiter.
    DeviceSettings devices;
    devices.eq.on = true;
    devices.eq.bands[1].on = true;
    devices.eq.bands[1].db = 4.0f;
    devices.comp.compOn = true;
    devices.fx.reverb.on = true;
    devices.limiter.limitOn = true;
    for (int b = 0; b < OutputStage::numBuses; ++b)
        stage.publishBusDevices (b, devices, true);
    // 96000 frames are two seconds at 48 kHz. The buffer is cleared, so the beat is silent.
    auto beat = std::make_shared<juce::AudioBuffer<float>> (2, 96000);
    beat->clear();
    stage.setBeat (beat, true, true, 0.8f, true);
    stage.setMetronome (120.0, true);

    // Counted after the setup and before the timing, so the printed "%d of 7" shows whether the
    // setup really woke every bus.
    activeBuses = 0;
    for (int b = 0; b < OutputStage::numBuses; ++b)
        activeBuses += stage.isBusActive (b) ? 1 : 0;

    juce::AudioBuffer<float> block (2, blockSize);
    // The function keeps its own clock beside the library's because main needs the figure after
    // the run. Setup above this line is not in it.
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        juce::AudioSourceChannelInfo info (&block, 0, blockSize);
        stage.getNextAudioBlock (info);
        // Keeps the compiler from treating the rendered samples as unused and dropping work.
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const double blockSeconds = blockSize / rate;
    // Guards the divisions. As an example, 106.7 us per block over 10666.7 us of audio gives a
    // fraction of 0.01.
    if (state.iterations() > 0)
    {
        measuredMicros = elapsed / (double)state.iterations() * 1.0e6;
        measuredFraction = elapsed / (double)state.iterations() / blockSeconds;
    }
    state.counters["realtime_fraction"] = measuredFraction;
    // The hooks are locals declared after the stage, so they are destroyed before it. Clearing the
    // pointers keeps the stage from holding dangling ones while it is torn down.
    stage.setKeyboardSynth (nullptr);
    stage.setDrumRack (nullptr);
    stage.setSampler (nullptr);
}
} // namespace

BENCHMARK (outputStageBlock)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The fraction stays at -1 when no benchmark ran, for instance when a command-line filter
    // matches nothing, and then no line is printed.
    if (measuredFraction >= 0.0)
        std::printf ("One 512-frame block at 48 kHz with %d of 7 buses active: %.1f us of %.1f us, "
                     "%.4f of its real-time duration.\n",
                     activeBuses, measuredMicros, 512.0 / 48000.0 * 1.0e6, measuredFraction);
    return 0;
}
