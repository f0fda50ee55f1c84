// The pitch detector and the harmonizer pinned bit for bit: a voice that glides, jumps, goes
// quiet and comes back renders to the readings and samples the per-lag difference search gave
// before it was made faster. Any change to a reading or a sample changes the hash.
#include "fx/harmonizer.h"
#include "fx/pitch-detector.h"
#include "rig/sample-hash.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A bright, slightly noisy voice: a glide from 110 to 700 Hz, a jump, a silent stretch, a
// low note, then noise alone.
float voiceAt (int i, double rate, double& phase, juce::Random& noise)
{
    const double t = i / rate;
    double hz = 110.0 * std::pow (2.0, std::min (t, 2.0) * 1.35);
    if (t > 2.5)
        hz = 330.0;
    if (t > 3.5)
        hz = 65.0;
    phase += hz / rate;
    phase -= std::floor (phase);
    const float n = 0.01f * (noise.nextFloat() * 2.0f - 1.0f);
    if (t > 3.0 && t < 3.3)
        return n * 0.01f;
    if (t > 4.5)
        return n * 20.0f;
    return (float)(0.5 * (2.0 * phase - 1.0) + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * phase)) + n;
}

struct Readings
{
    uint64_t hash = 0;
    int voiced = 0; // readings that found a pitch
};

Readings detectorReadings (double rate)
{
    PitchDetector detector;
    detector.prepare (rate);
    juce::Random noise (3);
    double phase = 0.0;
    rig::SampleHash hash;
    Readings r;
    for (int i = 0; i < (int)(rate * 5.0); ++i)
        if (detector.push (voiceAt (i, rate, phase, noise)))
        {
            hash.add (detector.getFrequency());
            hash.add (detector.getConfidence());
            r.voiced += detector.getFrequency() > 0.0f ? 1 : 0;
        }
    r.hash = hash.value;
    return r;
}

uint64_t harmonized (double rate, bool stereo, bool inKey)
{
    HarmonizerState state;
    state.prepare (rate);
    HarmonizerSettings s;
    s.on = true;
    s.inKey = inKey;
    s.tone = 0.6f;
    s.detune = 0.4f;
    s.voices[2].on = s.voices[3].on = true;
    s.voices[3].pan = 0.8f;
    juce::Random noise (4);
    double phase = 0.0;
    juce::AudioBuffer<float> block (stereo ? 2 : 1, 480);
    rig::SampleHash hash;
    int i = 0;
    for (int b = 0; i < (int)(rate * 5.0); ++b)
    {
        const int n = b % 3 == 1 ? 97 : 480;
        for (int k = 0; k < n; ++k, ++i)
        {
            const float x = voiceAt (i, rate, phase, noise);
            for (int c = 0; c < block.getNumChannels(); ++c)
                block.setSample (c, k, c == 0 ? x : 0.5f * x);
        }
        processHarmonizer (state, block, 0, n, s);
        for (int c = 0; c < block.getNumChannels(); ++c)
            hash.add (block.getReadPointer (c), n);
    }
    hash.add (state.detectedNote);
    hash.add (state.grainSeconds);
    return hash.value;
}
} // namespace

TEST (HarmonizerPin, DetectorReadingsStayTheSame)
{
    const struct
    {
        double rate;
        uint64_t expected;
    } cases[] = {
        {48000.0, 15028660268361616312ull}, {44100.0, 3781773207150873507ull}, {96000.0, 916447567632199983ull}};
    for (const auto& c : cases)
    {
        const auto r = detectorReadings (c.rate);
        EXPECT_EQ (r.hash, c.expected) << c.rate << " Hz";
        EXPECT_GT (r.voiced, 300) << c.rate << " Hz"; // the search ran and found the voice
    }
}

TEST (HarmonizerPin, VoicesRenderTheSameSamples)
{
    publishChordMapperScale ({true, 2, 0xab5, 0});
    EXPECT_EQ (harmonized (48000.0, true, false), 6637643494488346139ull);
    EXPECT_EQ (harmonized (44100.0, false, true), 8358154117560817389ull);
    publishChordMapperScale ({false, 0, 0xab5, 0});
}
