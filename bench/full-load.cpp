// The heaviest realistic block through the output stage with the real engines: the drum
// pattern on all 16 pads, the "101" at 16 voices, the Sampler at 32, a looping clip through a
// full chain, all seven bus racks full, the eight-block master chain, the analyser taps, an idle
// looper and arrangement. "tools" adds glitch, the arpeggio and the harmonizer to every chain.
// "idle" is the same program with nothing playing: every engine attached, no device on, no
// note, no pattern, no clip. Each 512-frame block at 48 kHz is timed on its own; the mean and
// the 99th percentile are printed as fractions of the block's real-time duration (10.67 ms),
// the 99th percentile also on the thread's own CPU clock: on a busy machine a block the
// scheduler interrupted shows in the first and not in the second.
//
//   bench-full-load [blocks (2000)] [plain|tools|idle|all (all)]
#include "arrange/arrange-player.h"
#include "arrange/looper-engine.h"
#include "audio/output-stage.h"
#include "drum-pattern.h"
#include "drums/drum-rack.h"
#include "keys/keyboard-synth.h"
#include "master-blocks.h"
#include "master/analyzer-taps.h"
#include "sampler/sample-piano.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr double rate = 48000.0;
constexpr double tempo = 120.0;

// Every device of a chain on, with the values a busy session leaves them at.
DeviceSettings fullRack (bool tools)
{
    DeviceSettings d;
    d.eq.on = true;
    for (int b = 0; b < 8; ++b)
    {
        d.eq.bands[b].on = true;
        d.eq.bands[b].db = (b % 2 == 0 ? 2.5f : -2.0f);
    }
    d.drive.driveOn = true;
    d.drive.color.ampOn = d.drive.color.tapeOn = d.drive.color.exciterOn = true;
    d.comp.compOn = true;
    d.deEss.deEssOn = true;
    d.fx.on = true;
    d.fx.reverb.on = d.fx.delay.on = d.fx.chorus.on = true;
    d.limiter.limitOn = true;
    if (tools)
    {
        d.glitch.glitchOn = true;
        d.glitch.glitchKind = 1; // stutter
        d.arp.on = true;
        d.fx.harmonizer.on = true;
    }
    return d;
}

juce::AudioBuffer<float> decayingTone (int frames, float hz, float seconds)
{
    juce::AudioBuffer<float> b (2, frames);
    juce::Random noise (7);
    for (int i = 0; i < frames; ++i)
    {
        const float t = (float)i / (float)rate;
        const float env = std::exp (-t / seconds);
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i,
                         env * (0.4f * std::sin (juce::MathConstants<float>::twoPi * hz * t) +
                                0.1f * (noise.nextFloat() * 2.0f - 1.0f)));
    }
    return b;
}

struct Scene
{
    OutputStage stage;
    DrumRack drums;
    KeyboardSynth synth;
    SamplePiano sampler;
    AnalyzerTaps taps;
    LooperEngine looper;
    ArrangePlayer arrangement;

    enum class Load
    {
        idle,
        plain,
        tools
    };

    explicit Scene (Load load)
    {
        stage.setDrumRack (&drums.getPlayer());
        stage.setKeyboardSynth (&synth.getPlayer());
        stage.setSampler (&sampler.getPlayer());
        stage.setAnalyzerTaps (&taps);
        stage.setLooper (&looper.getPlayer());
        stage.prepareToPlay (blockSize, rate);
        stage.setArrangement (&arrangement);
        stage.setTempo (tempo);
        synth.setSamplePiano (&sampler);
        if (load == Load::idle)
            return;
        const bool tools = load == Load::tools;

        drums.setHear (false);
        for (int p = 0; p < DrumRack::padCount; ++p)
        {
            // Half a second each, retriggered every other step: every pad keeps sounding.
            drums.setPadSample (p, decayingTone (24000, 60.0f + 45.0f * (float)p, 0.2f), rate, "pad", {});
            auto s = drums.getPadSound (p);
            s.low = 0.15f;
            s.high = 0.25f;
            s.pan = (float)(p % 5) * 0.2f - 0.4f;
            drums.setPadSound (p, s);
        }
        loopDrumPattern (drums, DrumRack::padCount, 2);

        auto keys = synth.getSettings();
        keys.model = 1;
        keys.sh101 = Sh101::Settings::factoryPreset (43);
        keys.sh101.voices = 16;
        keys.sh101.unison = 1;
        keys.sh101.filterEnv = true;
        synth.setSettings (keys);
        for (int v = 0; v < 16; ++v)
            synth.noteOn (40 + v * 2, 0.9f);

        juce::AudioBuffer<float> sample (2, 48000 * 10);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < sample.getNumSamples(); ++i)
                sample.setSample (c, i, 0.3f * std::sin (0.0577f * (float)i) + 0.1f * std::sin (0.31f * (float)i));
        sampler.setSample (sample, 44100.0, "bench");
        sampler.setLoop (true);
        sampler.selectFilterType (0);
        for (int v = 0; v < SamplePiano::numVoices; ++v)
            sampler.noteOn (36 + (v * 61) / SamplePiano::numVoices, 0.7f);

        const auto rack = fullRack (tools);
        for (int b = 0; b < OutputStage::numBuses; ++b)
            stage.publishBusDevices (b, rack, true);
        stage.publishClipDevices (rack, true);
        if (tools)
            stage.setClipArp (rack.arp, true);
        stage.getMasterChain().setSettings (eightMasterBlocks());

        auto clip = std::make_shared<juce::AudioBuffer<float>> (decayingTone (48000 * 8, 220.0f, 20.0f));
        stage.setPreviewBuffer (clip, rate, 0, clip->getNumSamples(), 1.0);
        stage.setPreviewSource (clip, rate);
        stage.setPreviewLooping (true);
        stage.startPreview();
    }

    ~Scene()
    {
        stage.setDrumRack (nullptr);
        stage.setKeyboardSynth (nullptr);
        stage.setSampler (nullptr);
        stage.setAnalyzerTaps (nullptr);
        stage.setLooper (nullptr);
        stage.setArrangement (nullptr);
        synth.setSamplePiano (nullptr);
    }
};

struct Figures
{
    double mean = 0.0, p99 = 0.0, max = 0.0;
    double cpuP99 = 0.0; // the same percentile of the thread's CPU time
};

Figures run (Scene::Load load, int blocks)
{
    auto scene = std::make_unique<Scene> (load);
    juce::AudioBuffer<float> block (2, blockSize);
    std::vector<double> seconds, cpuSeconds;
    seconds.reserve ((size_t)blocks);
    cpuSeconds.reserve ((size_t)blocks);
    const auto threadSeconds = []
    {
        timespec t{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double)t.tv_sec + (double)t.tv_nsec * 1.0e-9;
    };
    Figures f;
    const int warmUp = 100;
    for (int b = 0; b < warmUp + blocks; ++b)
    {
        block.clear();
        juce::AudioSourceChannelInfo info (&block, 0, blockSize);
        const double cpuStart = threadSeconds();
        const auto start = std::chrono::steady_clock::now();
        scene->stage.getNextAudioBlock (info);
        const auto end = std::chrono::steady_clock::now();
        const double cpuEnd = threadSeconds();
        if (b >= warmUp)
        {
            seconds.push_back (std::chrono::duration<double> (end - start).count());
            cpuSeconds.push_back (cpuEnd - cpuStart);
        }
    }
    const double blockSeconds = blockSize / rate;
    double sum = 0.0;
    for (const double s : seconds)
        sum += s;
    f.mean = sum / (double)seconds.size() / blockSeconds;
    const auto p99Of = [blockSeconds] (std::vector<double>& v)
    {
        std::sort (v.begin(), v.end());
        return v[(size_t)std::min ((double)v.size() - 1.0, std::ceil (0.99 * (double)v.size()) - 1.0)] / blockSeconds;
    };
    f.p99 = p99Of (seconds);
    f.cpuP99 = p99Of (cpuSeconds);
    f.max = seconds.back() / blockSeconds;
    return f;
}
} // namespace

int main (int argc, char** argv)
{
    const int blocks = argc > 1 ? std::max (100, std::atoi (argv[1])) : 2000;
    const juce::String which = argc > 2 ? juce::String (argv[2]) : juce::String ("all");
    juce::ScopedJuceInitialiser_GUI juce;
    using Load = Scene::Load;
    const struct
    {
        Load load;
        const char* name;
        const char* text;
    } loads[] = {{Load::idle, "idle", "idle (nothing playing)"},
                 {Load::plain, "plain", "full load"},
                 {Load::tools, "tools", "full load with glitch, arpeggio and harmonizer"}};
    for (const auto& l : loads)
    {
        if (which != "all" && which != l.name)
            continue;
        const auto f = run (l.load, blocks);
        std::printf ("%s: %d blocks of 512 frames at 48 kHz, mean %.4f (%.1f us), p99 %.4f, max %.4f of a block"
                     " (p99 on the thread's CPU clock %.4f)\n",
                     l.text, blocks, f.mean, f.mean * blockSize / rate * 1.0e6, f.p99, f.max, f.cpuP99);
    }
    return 0;
}
