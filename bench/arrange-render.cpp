// The real-time arrangement render: eight tracks of regions, every track tool on, per
// 512-frame block at 48 kHz.
#include "arrange/arrange-render.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

namespace
{
// Both benchmarks share this body and differ only in the tools flag. Everything before the state
// loop is setup and stays out of the measured time.
void arrangeBlock (benchmark::State& state, bool tools)
{
    std::map<juce::String, ClipRecord> clips;
    for (int i = 0; i < 4; ++i)
    {
        auto& c = clips["c" + juce::String (i)];
        c.id = "c" + juce::String (i);
        c.sampleRate = 48000.0;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (2, 48000 * 20);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < c.audio->getNumSamples(); ++s)
                c.audio->setSample (ch, s, 0.3f * (float)std::sin (s * (0.01 + 0.003 * i + 0.001 * ch)));
    }
    // Hands out pointers into the map above, which stay valid because no clip is added or removed
    // afterwards. An unknown id gives null.
    const ClipLookup lookup = [&clips] (const juce::String& id) -> const ClipRecord*
    {
        auto it = clips.find (id);
        return it == clips.end() ? nullptr : &it->second;
    };

    ArrangeModel m;
    ArrangeToolEditor editor;
    for (int t = 0; t < 8; ++t)
    {
        // Each track starts one clip further on: track 1 plays c1, c2, c3, c0 at 0, 8, 16 and 24,
        // so neighbouring tracks sound different clips at the same moment.
        for (int r = 0; r < 4; ++r)
            m.arrangeRegions.push_back ({newArrangeRegionId(), "c" + juce::String ((t + r) % 4), "x", t, r * 8.0});
        if (tools)
            for (const auto tool : trackToolOrder)
                setTrackToolOn (m, editor, t, tool, true);
    }
    m.loopFrom = 0.0;
    m.loopTo = 64.0;

    ArrangePlayer engine;
    engine.prepare (48000.0, 512);
    publishArrangement (m, lookup, engine);
    engine.start();
    juce::AudioBuffer<float> out (2, 512);
    for (auto _ : state)
    {
        // Each block starts from silence, so no samples of the previous one remain in the buffer.
        out.clear();
        engine.render (out, 0, 512, 48000.0, 120.0);
        // Uses a rendered sample, so the compiler cannot drop the work as unused.
        benchmark::DoNotOptimize (out.getReadPointer (0)[0]);
    }
}
} // namespace

static void EightTracksFullChains (benchmark::State& state)
{
    arrangeBlock (state, true);
}
static void EightTracksDry (benchmark::State& state)
{
    arrangeBlock (state, false);
}
BENCHMARK (EightTracksFullChains)->Unit (benchmark::kMicrosecond);
BENCHMARK (EightTracksDry)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
