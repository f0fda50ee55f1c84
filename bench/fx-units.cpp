// Nanoseconds per sample of each effect unit at 48 kHz, stereo, 512-sample blocks.
// Each benchmark reports "ns_per_sample"; add further units below with the same helpers.

#include "fx/crush-stage.h"
#include "fx/drive-unit.h"
#include "fx/dynamics-unit.h"
#include "fx/eq-unit.h"
#include "fx/limiter-unit.h"
#include "fx/loudness-meter.h"
#include "fx/master-chain.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

// White noise from -0.4 to just under 0.4. The generator runs on from the first channel into the
// second, so the two differ, and the fixed seed makes every benchmark start from the same block.
juce::AudioBuffer<float> benchNoise()
{
    juce::AudioBuffer<float> b (2, benchBlock);
    juce::Random r (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < benchBlock; ++i)
            b.setSample (ch, i, r.nextFloat() * 0.8f - 0.4f);
    return b;
}

// Runs `process` once per iteration on a fresh copy of a noise block and reports ns per sample.
template <typename Process> void runPerSample (benchmark::State& state, Process&& process)
{
    // Most units write their result over their input. The untouched source is copied back before
    // each call, since otherwise a unit would process its own output again and the level would
    // drift from one iteration to the next.
    const auto source = benchNoise();
    juce::AudioBuffer<float> buffer (2, benchBlock);
    for (auto _ : state)
    {
        // The copy is kept out of the measured time. Passing true to makeCopyOf reuses the memory
        // the buffer already has, which is large enough because both have the same size.
        state.PauseTiming();
        buffer.makeCopyOf (source, true);
        state.ResumeTiming();
        process (buffer);
        // Makes the compiler treat the written samples as used, so it cannot drop the stores.
        benchmark::ClobberMemory();
    }
    // Rate and invert together give time divided by count, in seconds that the console prints with
    // a prefix. The count is frames, not single channel values: a call of 5.12 us over 512 stereo
    // frames shows as 10 ns.
    state.counters["ns_per_sample"] = benchmark::Counter ((double)state.iterations() * benchBlock,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

static void EqEightBands (benchmark::State& state)
{
    EqSettings s;
    s.setDefaultBands();
    s.on = true;
    // Runs after setDefaultBands(), so the bands keep their other defaults while on, gain and
    // slope are set alike for each of them.
    for (auto& b : s.bands)
    {
        b.on = true;
        b.db = 3.0f;
        b.slope = 24;
    }
    // The unit is declared outside the measured lambda, here and in the benchmarks below, so its
    // state carries on from block to block as in a running stream. Only the input starts afresh.
    // This one has no prepare call; the rate goes in with every block.
    EqUnit unit;
    runPerSample (state, [&] (auto& b) { unit.process (b, 0, benchBlock, s, benchRate); });
}
BENCHMARK (EqEightBands);

static void CrushStageVintage (benchmark::State& state)
{
    CrushState crush;
    runPerSample (state,
                  [&] (auto& b) { crushBlock (crush, b, 0, benchBlock, 0.4f, 0.3f, 1, 4, 0.6f, 1.0f, benchRate); });
}
BENCHMARK (CrushStageVintage);

// Drive and the four colours run in one process() call, so the figure is their joint cost and
// cannot be split by stage.
static void DriveAndAllColours (benchmark::State& state)
{
    DriveColorSettings s;
    s.driveOn = true;
    s.driveMode = 7;
    s.color.ampOn = s.color.tapeOn = s.color.exciterOn = s.color.crushOn = true;
    auto unit = std::make_unique<DriveColorUnit>();
    unit->prepare (benchRate);
    unit->prepared = true;
    runPerSample (state, [&] (auto& b) { unit->process (b, 0, benchBlock, s); });
}
BENCHMARK (DriveAndAllColours);

// One process() call takes both settings, so the figure covers the de-esser and the compressor
// together.
static void DynamicsDeEssAndCompress (benchmark::State& state)
{
    CompSettings c;
    c.compOn = true;
    DeEssSettings d;
    d.deEssOn = true;
    DynamicsUnit unit;
    unit.prepare (benchRate);
    runPerSample (state, [&] (auto& b) { unit.process (b, 0, benchBlock, c, d); });
}
BENCHMARK (DynamicsDeEssAndCompress);

static void Limiter (benchmark::State& state)
{
    LimiterSettings s;
    s.limitOn = true;
    s.limitGain = 12.0f;
    LimiterUnit unit;
    unit.prepare (benchRate);
    runPerSample (state, [&] (auto& b) { unit.process (b, 0, benchBlock, s); });
}
BENCHMARK (Limiter);

// The meter takes read pointers only, so the block stays as it was and the figure is pure analysis
// cost.
static void LoudnessMeterStereo (benchmark::State& state)
{
    auto meter = std::make_unique<LoudnessMeter>();
    meter->prepare (benchRate);
    runPerSample (state, [&] (auto& b) { meter->addBlock (b.getReadPointer (0), b.getReadPointer (1), benchBlock); });
}
BENCHMARK (LoudnessMeterStereo);

static void MasterChainFullNoFx (benchmark::State& state)
{
    auto chain = std::make_unique<MasterChain>();
    chain->prepare (benchRate);
    // The scratch is allocated for the same benchBlock that process() is given below; keep the two
    // equal when changing the block size.
    chain->allocateScratch (benchBlock);
    // The text is parsed and the settings handed over once, before the measured loop, so parsing
    // is not part of the figure.
    const auto settings = parseMasterSettings ("chain2|1|-14|img:1:1.2:1:0.5:8:1|0:1:2;100;1;1000;1;-1;8000"
                                               "|1:1:1;0;0;0;0;0;0.5;0.5;0.5;0;0;0|1:1:0;-18;4;10;100;0"
                                               "|2:1:1;0.3;0.5;0.2|3:1:1.2;1|4:1:6;-1");
    chain->setSettings (settings);
    runPerSample (state, [&] (auto& b) { chain->process (b, 0, benchBlock, 120.0); });
}
BENCHMARK (MasterChainFullNoFx);

// The benchmarks below this line still run: BENCHMARK registers each one through a static object,
// and those are initialised before main() starts, wherever they stand in the file.
BENCHMARK_MAIN();

// Units of the device chain's second half (glitch, arpeggiator, spread, XY filter, vocoder,
// auto-tune, FX device with harmonizer), with the same helpers.
#include "fx/arpeggiator.h"
#include "fx/auto-tune-unit.h"
#include "fx/fx-device.h"
#include "fx/glitch-unit.h"
#include "fx/stereo-spread.h"
#include "fx/vocoder-unit.h"
#include "fx/xy-filter-unit.h"

static void FxReverbHall (benchmark::State& state)
{
    FxSettings s;
    s.reverb.on = true;
    s.reverb.type = 1;
    auto unit = std::make_unique<FxUnit>();
    unit->prepare (benchRate);
    runPerSample (state, [&] (auto& b) { unit->process (b, 0, benchBlock, s, 120.0); });
}
BENCHMARK (FxReverbHall);

static void FxReverbDelayChorus (benchmark::State& state)
{
    FxSettings s;
    s.reverb.on = s.delay.on = s.chorus.on = true;
    auto unit = std::make_unique<FxUnit>();
    unit->prepare (benchRate);
    runPerSample (state, [&] (auto& b) { unit->process (b, 0, benchBlock, s, 120.0); });
}
BENCHMARK (FxReverbDelayChorus);

static void FxGrainDelay (benchmark::State& state)
{
    FxSettings s;
    s.delay.on = true;
    // Type 3 is the highest delay type that bench-fx-render accepts.
    s.delay.type = 3;
    auto unit = std::make_unique<FxUnit>();
    unit->prepare (benchRate);
    runPerSample (state, [&] (auto& b) { unit->process (b, 0, benchBlock, s, 120.0); });
}
BENCHMARK (FxGrainDelay);

static void FxHarmonizerFourVoices (benchmark::State& state)
{
    FxSettings s;
    s.harmonizer.on = true;
    // Each voice has a switch of its own beside the harmonizer's, so all are turned on to measure
    // the full load.
    for (auto& v : s.harmonizer.voices)
        v.on = true;
    auto unit = std::make_unique<FxUnit>();
    unit->prepare (benchRate);
    runPerSample (state, [&] (auto& b) { unit->process (b, 0, benchBlock, s, 120.0); });
}
BENCHMARK (FxHarmonizerFourVoices);

static void GlitchStutterPattern (benchmark::State& state)
{
    GlitchSettings s;
    s.glitchOn = true;
    s.glitchKind = 1;
    s.glitchSteps = 0x1234561234561234ll;
    GlitchUnit unit;
    unit.prepare (benchRate);
    // No position is passed in, so progress through the pattern has to come from the state in the
    // unit. At 120 BPM a beat lasts 24000 frames, about 47 blocks, so the figure averages over the
    // pattern only when many iterations run.
    runPerSample (state, [&] (auto& b) { GlitchUnit::process (unit, b, 0, benchBlock, s, 120.0); });
}
BENCHMARK (GlitchStutterPattern);

static void ArpGate (benchmark::State& state)
{
    ClipArpSettings s;
    s.on = true;
    ArpGateUnit unit;
    unit.prepare (benchRate);
    runPerSample (state, [&] (auto& b) { ArpGateUnit::process (unit, b, 0, benchBlock, s, 120.0); });
}
BENCHMARK (ArpGate);

static void StereoSpreadWide (benchmark::State& state)
{
    StereoSpreadUnit unit;
    unit.prepare (benchRate);
    runPerSample (state,
                  [&] (auto& b) {
                      // Works in place on both channels. The width is fixed at 1.8, and the
                      // spreadIsNeeded() test that bench-fx-render makes first is left out, so the
                      // unit is called on every block.
                      StereoSpreadUnit::process (unit, b.getWritePointer (0), b.getWritePointer (1), benchBlock, 1.8f);
                  });
}
BENCHMARK (StereoSpreadWide);

static void XyFilterFourPolesTapeLfo (benchmark::State& state)
{
    XyFilterSettings s;
    s.on = true;
    s.poles = 4;
    s.colour = 2;
    s.lfoOn = true;
    s.lfoDepth = 0.5f;
    XyFilterUnit unit;
    // The rate is set before the reset, the same order as in bench-fx-render.
    unit.setSampleRate (benchRate);
    unit.reset();
    runPerSample (state, [&] (auto& b) { XyFilterUnit::process (unit, b, 0, benchBlock, s); });
}
BENCHMARK (XyFilterFourPolesTapeLfo);

static void Vocoder22Bands (benchmark::State& state)
{
    VocoderUnit unit;
    unit.prepare (benchRate);
    std::vector<float> out (benchBlock);
    runPerSample (state,
                  [&] (auto& b)
                  {
                      // The two noise channels serve as two separate mono inputs. The result goes
                      // to its own vector, which must hold at least benchBlock samples, and not
                      // back into the buffer.
                      VocoderUnit::process (unit, b.getReadPointer (0), nullptr, b.getReadPointer (1), out.data(),
                                            benchBlock, 0.5f, 0.5f, 0.5f, 0.2f);
                  });
}
BENCHMARK (Vocoder22Bands);

static void AutoTuneStereo (benchmark::State& state)
{
    AutoTuneUnit unit;
    unit.prepare (benchRate);
    AutoTuneSettings s;
    s.on = true;
    // The same rule as cMajor in bench-fx-render. The mask 0xab5 has bits 0, 2, 4, 5, 7, 9 and 11
    // set, the semitones of a major scale.
    const ScaleRule scale{true, 0, 0xab5, 0};
    runPerSample (state,
                  [&] (auto& b)
                  {
                      // The read and write pointers name the same channels, so the tuning is done
                      // in place.
                      AutoTuneUnit::process (unit, b.getReadPointer (0), b.getReadPointer (1), b.getWritePointer (0),
                                             b.getWritePointer (1), benchBlock, s, scale);
                  });
}
BENCHMARK (AutoTuneStereo);
