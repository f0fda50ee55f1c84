// The drum engine's sound pinned bit for bit: busy scenes (sequenced and live hits, tails,
// gates, envelopes, filters, pan, mono, fades, pitch, the two levels, odd block sizes) render to
// the hash the per-sample engine gave. A faster render must give exactly these samples.
#include "drum-test-support.h"
#include "rig/sample-hash.h"

using namespace drumtest;

namespace
{
juce::AudioBuffer<float> noisyTone (int frames, int channels, float hz, double rate, uint32_t seed)
{
    juce::AudioBuffer<float> b (channels, frames);
    juce::Random noise ((juce::int64)seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            b.setSample (c, i,
                         (float)(0.6 * std::exp (-t * 6.0) *
                                 std::sin (2.0 * juce::MathConstants<double>::pi * hz * t * (1.0 + 0.1 * c))) +
                             0.05f * (noise.nextFloat() * 2.0f - 1.0f));
        }
    return b;
}

// Sixteen pads, no two alike: every path of a voice is taken by one pad or another.
void loadPads (DrumRack& rack)
{
    for (int p = 0; p < DrumRack::padCount; ++p)
    {
        const double rate = p % 3 == 0 ? 44100.0 : 48000.0;
        const int frames = 3000 + 1900 * p;
        rack.setPadSample (p, noisyTone (frames, 1 + p % 2, 80.0f + 37.0f * (float)p, rate, (uint32_t)p + 1), rate,
                           "pad", {});
        auto s = rack.getPadSound (p);
        s.volume = 0.5f + 0.03f * (float)p;
        s.pitch = (p % 5) - 2;
        s.fine = (float)((p * 17) % 60) - 30.0f;
        s.regionStart = p % 4 == 1 ? 0.1f : 0.0f;
        s.length = p % 6 == 2 ? 0.5f : 1.0f;
        s.attack = p % 3 == 1 ? 0.004f : 0.0f;
        s.decay = p % 4 == 3 ? 0.05f : 0.0f;
        s.sustain = p % 4 == 3 ? 0.6f : 1.0f;
        s.release = p % 5 == 4 ? 0.03f : 0.0f;
        s.low = p % 3 == 2 ? 0.2f : 0.0f;
        s.high = p % 4 == 0 ? 0.3f : 0.0f;
        s.pan = (float)(p % 7) / 3.0f - 1.0f;
        s.mono = p % 8 == 5;
        rack.setPadSound (p, s);
        for (int step = p % 3; step < 16; step += 2 + p % 3)
            rack.setStep (p, 0, step, true, p % 4 == 2 ? 1 : 0, 40 + 5 * p);
        rack.setStep (p, 1, (p * 3) % 16, true, 0, 127);
    }
    rack.setPatternLength (2);
}

// Renders in uneven blocks, hitting, stopping and releasing pads on the way, and hashes both
// buses (or the one output), the block peaks and the shown step.
uint64_t renderScene (bool separateBuses, int outChannels, double rate, bool loop)
{
    DrumRack rack;
    rack.setHear (false);
    loadPads (rack);
    rack.setLoop (loop);
    rack.setDrumVolume (1.5f);
    rack.setSequenceVolume (0.7f);
    rack.setPlaying (true);

    rig::SampleHash hash;
    const int sizes[] = {512, 317, 1, 64, 1024, 480, 7};
    juce::AudioBuffer<float> seq (2, 1024), pads (2, 1024), out (outChannels, 1024 + 5);
    int done = 0;
    for (int b = 0; done < 130000; ++b)
    {
        const int n = sizes[b % 7];
        if (b % 9 == 3)
            rack.triggerPad (b % 16, 0.3f + 0.05f * (float)(b % 13));
        if (b % 23 == 11)
            rack.triggerPad ((b + 5) % 16, 1.0f);
        if (b % 31 == 17)
            rack.stopPad (b % 16);
        if (b % 19 == 7)
            rack.releasePad ((b + 2) % 16);
        if (separateBuses)
        {
            seq.clear();
            pads.clear();
            rack.renderDrumRack (seq, pads, n, rate, 128.0);
            hash.add (seq.getReadPointer (0), n);
            hash.add (seq.getReadPointer (1), n);
            hash.add (pads.getReadPointer (0), n);
            hash.add (pads.getReadPointer (1), n);
        }
        else
        {
            out.clear();
            renderDrumRack (rack, out, 5, n, rate, 128.0, nullptr, nullptr);
            for (int c = 0; c < outChannels; ++c)
                hash.add (out.getReadPointer (c), n + 5);
        }
        hash.add (rack.getDrumPeak());
        hash.add (rack.getSequencePeak());
        hash.add ((float)rack.getShownStep());
        done += n;
    }
    return hash.value;
}
} // namespace

TEST (DrumRenderPin, BusySceneRendersTheSameSamples)
{
    const struct
    {
        bool separate;
        int channels;
        double rate;
        bool loop;
        uint64_t expected;
    } cases[] = {
        {true, 2, 48000.0, true, 13410839136558851493ull},
        {true, 2, 44100.0, false, 14252919843060518707ull},
        {false, 3, 48000.0, true, 13391998857905002160ull},
        {false, 1, 96000.0, true, 2373447519808694047ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ (renderScene (c.separate, c.channels, c.rate, c.loop), c.expected)
            << "buses " << c.separate << ", " << c.channels << " channels at " << c.rate << " Hz, loop " << c.loop;
}
