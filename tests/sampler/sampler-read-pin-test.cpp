// The Sampler's voice read pinned bit for bit where it is easiest to get wrong: short samples
// whose ends every voice reaches, of one, two and three channels, at several sample and output
// rates, one-shot, looped, sliced, reverse, back and forth, gliding and with a vibrato that
// moves the read between the half-rate copies. The hashes are what the engine gave before its
// read was made faster.
#include "rig/sample-hash.h"
#include "sampler-test-support.h"
#include "sampler/sampler-voice.h"

#include <cmath>
#include <vector>

namespace
{
juce::AudioBuffer<float> shortSource (int channels, int frames)
{
    juce::AudioBuffer<float> b (channels, frames);
    juce::Random noise (11);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (
                c, i, 0.6f * (float)std::sin (0.013 * (1.0 + 0.5 * c) * i) + 0.2f * (noise.nextFloat() * 2.0f - 1.0f));
    return b;
}

// The play modes and ranges the cases take: kind k is edges[k].
struct Edge
{
    bool loop = false, reverse = false, bounce = false;
    float start = 0.0f, end = 1.0f; // an end below 0: that many frames after the start
    float glide = 0.0f, vibrato = 0.0f, vibratoRate = 5.0f;
    int tune = 0;
};
const Edge edges[] = {
    // The whole sample, one-shot; a slice, one-shot.
    {},
    {false, false, false, 0.3f, 0.55f},
    // A looped slice with its crossfade, the vibrato crossing copies; a loop too short for a crossfade.
    {true, false, false, 0.2f, 0.9f, 0.0f, 1.0f, 7.0f},
    {true, false, false, 0.5f, -40.0f},
    // Reverse, then back and forth, one-shot and looped.
    {false, true},
    {true, true, false, 0.1f, 0.8f, 0.4f},
    {false, false, true, 0.0f, 0.5f},
    {true, false, true, 0.0f, 1.0f, 0.2f, 0.6f},
    // The whole sample looped: reads at its last frames and at its first.
    {true, false, false, 0.0f, 1.0f, 0.0f, 0.0f, 5.0f, 7},
};

SamplerSettings edgeSettings (int kind, int frames)
{
    const auto& e = edges[kind];
    SamplerSettings s;
    s.release = 0.05f;
    s.loop = e.loop;
    s.reverse = e.reverse;
    s.bounce = e.bounce;
    s.start = e.start;
    s.end = e.end < 0.0f ? e.start + -e.end / (float)frames : e.end;
    s.glide = e.glide;
    if (e.vibrato > 0.0f)
    {
        s.lfoTarget = 0;
        s.lfoDepth = e.vibrato;
        s.lfoRate = e.vibratoRate;
    }
    s.tune = e.tune;
    return s;
}

struct Render
{
    SamplerSettings settings;
    SampleSource source;
    double outputRate = 48000.0;
    VoiceCoefficients coefficients;
    std::vector<SampleVoice> voices;
};

// Twelve voices across the keys (every fourth from the roll, a few gliding from below, the
// wheels' factor moving), half of them released two thirds of the way.
constexpr int voiceCount = 12, length = 9000, releaseAt = 6000;
double wheelAt (int i)
{
    return 1.0 + 0.03 * std::sin (0.0021 * i);
}

Render prepare (int kind, const juce::AudioBuffer<float>& sample, const DecimatedCopies& copies, double sourceRate,
                double outputRate)
{
    Render r;
    r.settings = edgeSettings (kind, sample.getNumSamples());
    r.source.sample = &sample;
    r.source.rate = sourceRate;
    for (const auto& c : copies)
        if (c != nullptr)
            r.source.copies[r.source.copyCount++] = c.get();
    r.outputRate = outputRate;
    r.coefficients = computeVoiceCoefficients (r.settings, outputRate, sample.getNumSamples());
    r.voices.resize (voiceCount);
    for (int v = 0; v < voiceCount; ++v)
    {
        auto& voice = r.voices[(size_t)v];
        voice.active = voice.gate = true;
        voice.note = 24 + v * 7;
        voice.velocity = 0.4f + 0.05f * (float)v;
        voice.fromRoll = v % 4 == 0;
        voice.quickRelease = v % 5 == 2;
        voice.pitch = v % 3 == 1 ? voice.note - 5.0 : voice.note;
    }
    return r;
}

void hashEnds (rig::SampleHash& hash, const Render& r)
{
    for (const auto& voice : r.voices)
    {
        hash.add (voice.position);
        hash.add (voice.env);
        hash.add ((float)voice.active);
    }
}

// The mix of the voices one output sample at a time.
uint64_t renderBySample (Render r)
{
    rig::SampleHash hash;
    for (int i = 0; i < length; ++i)
    {
        if (i == releaseAt)
            for (int v = 0; v < voiceCount; v += 2)
                r.voices[(size_t)v].gate = false;
        float sum = 0.0f;
        for (auto& voice : r.voices)
            if (voice.active)
                sum +=
                    renderVoiceSample (voice, r.settings, r.source, r.outputRate, r.coefficients, wheelAt (i), 133.0);
        hash.add (sum);
    }
    hashEnds (hash, r);
    return hash.value;
}
// The same in runs of uneven lengths, as the blocks render them, the release falling inside one.
uint64_t renderByRuns (Render r)
{
    rig::SampleHash hash;
    const SampleSpan span (r.source);
    const int runs[] = {1, 300, 13, 256, 2, 77};
    std::vector<float> mix;
    std::vector<double> wheels;
    for (int i = 0, k = 0; i < length; ++k)
    {
        const int n = std::min (runs[k % 6], (i < releaseAt ? releaseAt : length) - i);
        mix.assign ((size_t)n, 0.0f);
        wheels.resize ((size_t)n);
        for (int j = 0; j < n; ++j)
            wheels[(size_t)j] = wheelAt (i + j);
        if (i == releaseAt)
            for (int v = 0; v < voiceCount; v += 2)
                r.voices[(size_t)v].gate = false;
        for (auto& voice : r.voices)
            if (voice.active)
                renderVoiceRun (voice, r.settings, span, r.outputRate, r.coefficients, wheels.data(), 133.0, mix.data(),
                                n);
        hash.add (mix.data(), n);
        i += n;
    }
    hashEnds (hash, r);
    return hash.value;
}
} // namespace

TEST (SamplerReadPin, VoicesReadTheEndsOfShortSamplesTheSame)
{
    const struct
    {
        int channels, frames;
        double sourceRate, outputRate;
        int kind;
        uint64_t expected;
    } cases[] = {
        {2, 3001, 44100.0, 48000.0, 0, 11360336746011649166ull},
        {2, 3001, 44100.0, 48000.0, 1, 6109305571874866962ull},
        {2, 3001, 44100.0, 48000.0, 2, 10552436994318332978ull},
        {2, 3001, 44100.0, 44100.0, 3, 12118209625212136811ull},
        {2, 3001, 44100.0, 96000.0, 4, 16715190034703545098ull},
        {2, 3001, 44100.0, 48000.0, 5, 11570894977089220970ull},
        {2, 3001, 44100.0, 48000.0, 6, 3586713531145989490ull},
        {2, 3001, 44100.0, 48000.0, 7, 14793571880126689500ull},
        {2, 3001, 44100.0, 48000.0, 8, 18076675756685706819ull},
        {1, 700, 22050.0, 96000.0, 2, 15342970010369902247ull},
        {1, 700, 22050.0, 44100.0, 7, 16416232184751782576ull},
        {3, 1000, 48000.0, 44100.0, 8, 7939152066458129392ull},
        {3, 1000, 48000.0, 48000.0, 5, 6793264025142283136ull},
        {1, 2, 8000.0, 48000.0, 8, 14595291245947675116ull},
        {2, 5, 1000.0, 48000.0, 0, 10043013481481580048ull},
        {2, 300, 96000.0, 48000.0, 2, 5592706334786412369ull},
    };
    for (const auto& c : cases)
    {
        const auto sample = shortSource (c.channels, c.frames);
        const auto copies = buildDecimatedCopies (sample);
        const auto r = prepare (c.kind, sample, copies, c.sourceRate, c.outputRate);
        const auto what = juce::String (c.channels) + " channels, " + juce::String (c.frames) + " frames, settings " +
                          juce::String (c.kind) + ", " + juce::String (c.outputRate) + " Hz";
        EXPECT_EQ (renderBySample (r), c.expected) << what;
        EXPECT_EQ (renderByRuns (r), c.expected) << what << ", in runs";
    }
}

TEST (SamplerReadPin, BlocksPlayShortNotesToTheirEndsTheSame)
{
    // The whole instrument in uneven blocks: notes that end inside a block, every play mode
    // with and without the loop, a glide, the wheels moving every sample.
    samplertest::Rig rig;
    rig.piano.setSample (shortSource (2, 3001), 44100.0, "pin");
    rig.piano.setControlValue (SamplePiano::kGlide, 0.3);
    rig.piano.setPitchWheel (0.8f);
    rig.piano.setModWheel (0.6f);
    rig::SampleHash hash;
    juce::AudioBuffer<float> block (2, 600);
    const int sizes[] = {512, 1, 100, 37, 600};
    int b = 0;
    for (const bool loop : {false, true})
        for (const int mode : {0, 1, 2})
        {
            rig.piano.setLoop (loop);
            rig.piano.setPlayMode (mode);
            for (int round = 0; round < 40; ++round, ++b)
            {
                if (round % 8 == 0)
                    for (int v = 0; v < 12; ++v)
                        rig.piano.noteOn (30 + v * 6 + round / 8, 0.5f + 0.03f * (float)v);
                if (round % 8 == 5)
                    for (int v = 0; v < 12; ++v)
                        rig.piano.noteOff (30 + v * 6 + round / 8);
                const int n = sizes[b % 5];
                block.clear();
                rig.piano.getPlayer().renderSamplePiano (block, n, 48000.0, 120.0);
                hash.add (block.getReadPointer (0), n);
                hash.add (block.getReadPointer (1), n);
            }
        }
    EXPECT_EQ (hash.value, 122375954432136239ull);
}

TEST (SamplerReadPin, OfflineRenderOfRollNotesTheSame)
{
    // Forty overlapping roll notes (more than there are voices) through a short reversed sample
    // with a glide: notes that end at the sample's start, stolen voices, steps inside the render.
    samplertest::Rig rig;
    rig.piano.setSample (shortSource (2, 3001), 44100.0, "pin");
    rig.piano.setPlayMode (1);
    rig.piano.setControlValue (SamplePiano::kGlide, 0.2);
    std::vector<RollNote> notes;
    for (int k = 0; k < 40; ++k)
        notes.push_back ({k / 2, 1 + k % 5, 28 + (k * 37) % 70, 40 + k * 2});
    juce::AudioBuffer<float> out;
    ASSERT_TRUE (rig.piano.renderNotes (notes.data(), (int)notes.size(), 44100.0, 133.0, 16, 0.9f, out));
    rig::SampleHash hash;
    hash.add (out);
    EXPECT_EQ (hash.value, 17400393560054682571ull);
}
