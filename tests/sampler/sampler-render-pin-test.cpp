// The Sampler's voices pinned bit for bit: a table of settings (loops and their crossfade,
// reverse, back and forth, glide, the LFO on each target, tone, drive, every filter type and
// slope) renders 32 voices across the keys, through their release, to the hash the engine gave
// before its voice render was made faster. Any change to a sample changes the hash.
#include "rig/sample-hash.h"
#include "sampler-test-support.h"
#include "sampler/sampler-voice.h"

#include <vector>

namespace
{
// Makes one decaying stereo tone, with two different sines and a little noise on the right channel
// alone, so swapped or mixed channels alter the result. The envelope falls from 1.0 at the first
// frame to 0.3 + 0.7 * e^-2, about 0.39, after one second.
juce::AudioBuffer<float> source (int frames, double rate)
{
    juce::AudioBuffer<float> b (2, frames);
    // The fixed seed gives the same noise in each run. One value is drawn per frame in order, so
    // an extra draw would change the samples and with them both tests' hashes.
    juce::Random noise (5);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const float env = (float)(0.3 + 0.7 * std::exp (-t * 2.0));
        b.setSample (0, i, env * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 261.63 * t));
        b.setSample (1, i,
                     env * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 392.0 * t) +
                         0.02f * (noise.nextFloat() * 2.0f - 1.0f));
    }
    return b;
}

// Fills in the voices by hand instead of playing keys, so the hash depends on the voice code and
// these settings alone. The source keeps plain pointers to the sample and its copies, so both
// locals have to live until the last frame is rendered.
uint64_t renderVoices (const SamplerSettings& s, double outputRate, double wheel)
{
    const double sourceRate = 44100.0;
    const auto sample = source (44100, sourceRate);
    const auto copies = buildDecimatedCopies (sample);
    SampleSource src;
    src.sample = &sample;
    src.rate = sourceRate;
    // Null entries are left out and the rest packed from index 0, so copyCount is also the next
    // free place.
    for (const auto& c : copies)
        if (c != nullptr)
            src.copies[src.copyCount++] = c.get();

    std::vector<SampleVoice> voices (32);
    for (int v = 0; v < 32; ++v)
    {
        auto& voice = voices[(size_t)v];
        voice.active = voice.gate = true;
        // Integer division spreads the notes from 30 to 97: voice 1 gets 30 + 67 / 31 = 32 and
        // voice 31 gets 30 + 67.
        voice.note = 30 + (v * 67) / 31;
        voice.velocity = 0.3f + 0.02f * (float)v;
        voice.fromRoll = v % 5 == 0;
        voice.quickRelease = v % 7 == 3;
        if (v % 6 == 1)
            voice.pitch = voice.note - 7.0; // a glide from below
    }
    const auto c = computeVoiceCoefficients (s, outputRate, sample.getNumSamples());
    rig::SampleHash hash;
    for (int i = 0; i < 60000; ++i)
    {
        // The even voices are let go here and have 20000 frames left for their release; the odd
        // ones keep their gate to the end, so the hash covers both.
        if (i == 40000)
            for (int v = 0; v < 32; v += 2)
                voices[(size_t)v].gate = false;
        for (auto& voice : voices)
            if (voice.active)
                hash.add (renderVoiceSample (voice, s, src, outputRate, c, wheel, 133.0));
    }
    // The closing state goes in as well, so a drift in position or envelope counts even if the
    // samples did not show it.
    for (const auto& voice : voices)
    {
        hash.add (voice.position);
        hash.add (voice.env);
        hash.add ((float)voice.active);
    }
    return hash.value;
}

// Starts from the default settings and changes only what a kind lists; kind 0 is the defaults
// themselves. A new default in SamplerSettings can therefore move the hashes too.
SamplerSettings settingsFor (int kind)
{
    SamplerSettings s;
    switch (kind)
    {
    case 1:
        s.loop = true;
        s.end = 0.7f;
        s.filterOn = true;
        s.filterType = 0;
        s.slope = 1;
        s.cutoff = 3000.0f;
        s.resonance = 0.4f;
        s.keyTrack = 0.5f;
        s.filterEnv = 0.3f;
        s.lfoTarget = 0;
        s.lfoDepth = 0.3f;
        break;
    case 2:
        s.loop = s.reverse = true;
        s.start = 0.1f;
        s.tone = 0.6f;
        s.drive = 0.4f;
        s.filterOn = true;
        s.filterType = 1;
        s.cutoff = 400.0f;
        s.lfoTarget = 1;
        s.lfoDepth = 0.5f;
        s.lfoSync = true;
        s.lfoSpeed = 0.6f;
        break;
    case 3:
        s.loop = s.bounce = true;
        s.glide = 0.2f;
        s.filterOn = true;
        s.filterType = 2;
        s.slope = 1;
        s.cutoff = 1500.0f;
        s.lfoTarget = 2;
        s.lfoDepth = 0.7f;
        break;
    case 4:
        s.bounce = true;
        s.filterOn = true;
        s.filterType = 3;
        s.resonance = 0.9f;
        s.cutoff = 19500.0f;
        s.velocity = 1.0f;
        s.tune = -5;
        s.fine = 30.0f;
        break;
    case 5:
        s.reverse = true;
        s.filterOn = true;
        s.cutoff = 19500.0f; // wide open: the filter is skipped
        s.glide = 0.05f;
        break;
    default:
        break;
    }
    return s;
}
} // namespace

TEST (SamplerRenderPin, VoicesRenderTheSameSamples)
{
    // A hash belongs to its whole row: another kind, rate or wheel value needs another hash.
    const struct
    {
        int kind;
        double rate, wheel;
        uint64_t expected;
    } cases[] = {
        {0, 48000.0, 1.0, 11146452987032985414ull}, {1, 48000.0, 1.0, 5033170933193990762ull},
        {2, 44100.0, 1.0, 11659231754418259195ull}, {3, 48000.0, 1.06, 9197773939716944429ull},
        {4, 96000.0, 0.9, 16108010077309088621ull}, {5, 48000.0, 1.0, 14489236333981750718ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ (renderVoices (settingsFor (c.kind), c.rate, c.wheel), c.expected) << "settings " << c.kind;
}

TEST (SamplerRenderPin, WheelsAndArpeggioRenderTheSameSamples)
{
    // The whole instrument: the pitch and mod wheels (vibrato), the mix's soft clip, the
    // arpeggiator and 32 held keys, in uneven blocks.
    samplertest::Rig rig;
    rig.piano.setSample (source (44100 * 2, 44100.0), 44100.0, "pin");
    rig.piano.setLoop (true);
    rig.piano.selectFilterType (0);
    rig.piano.toggleLfoTarget (0);
    // One hash runs over both passes and the instrument is not reset between them, so the order,
    // arpeggiator off and then on, is part of the result.
    rig::SampleHash hash;
    for (const bool arp : {false, true})
    {
        rig.piano.setArpeggiator (arp, 2, 3, 2, 0.6f, true, false);
        for (int v = 0; v < SamplePiano::numVoices; ++v)
            rig.piano.noteOn (36 + (v * 61) / SamplePiano::numVoices, 0.4f + 0.015f * (float)v);
        rig.piano.setPitchWheel (0.7f);
        rig.piano.setModWheel (0.5f);
        juce::AudioBuffer<float> block (2, 600);
        // 600 is also the length of the block buffer, so a larger size here needs a larger buffer.
        // Four blocks make 1249 frames, and the 120 blocks of a pass 37470.
        const int sizes[] = {512, 100, 37, 600};
        for (int b = 0; b < 120; ++b)
        {
            const int n = sizes[b % 4];
            block.clear();
            rig.piano.getPlayer().renderSamplePiano (block, n, 48000.0, 120.0);
            hash.add (block.getReadPointer (0), n);
            hash.add (block.getReadPointer (1), n);
            // Block 60 is already hashed, so the release of every third key is first heard in
            // block 61.
            if (b == 60)
                for (int v = 0; v < SamplePiano::numVoices; v += 3)
                    rig.piano.noteOff (36 + (v * 61) / SamplePiano::numVoices);
        }
        // Uses the same key formula as the note-ons, so each key pressed is let go. No block
        // follows within this pass: the first pass's releases are rendered in the second.
        for (int v = 0; v < SamplePiano::numVoices; ++v)
            rig.piano.noteOff (36 + (v * 61) / SamplePiano::numVoices);
        rig.piano.setPitchWheel (0.5f);
        rig.piano.setModWheel (0.0f);
    }
    EXPECT_EQ (hash.value, 4623342161912936351ull);
}
