// The colour stages and the EQ pinned bit for bit: the amplifier through every cabinet, the tape
// and the exciter, and every band type and slope, mono and stereo, in blocks of uneven length
// at several rates, to the hash they gave before their sections shared one block loop. Any
// change to a sample changes the hash.
#include "fx/drive-unit.h"
#include "fx/eq-unit.h"
#include "rig/sample-hash.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

namespace
{
uint64_t coloured (double rate, int channels, int cabinet, bool tape, bool exciter)
{
    DriveColorSettings s;
    auto& c = s.color;
    c.ampOn = true;
    c.cabinet = cabinet;
    c.gain = 0.3f + 0.1f * (float)cabinet;
    c.bass = 0.7f;
    c.treble = 0.35f;
    c.ampMix = 0.8f;
    c.tapeOn = tape;
    c.age = 0.6f;
    c.exciterOn = exciter;
    c.exciterAmount = 0.5f;
    auto buffer = unitSignals::noise (20000, channels, (juce::uint32) (cabinet + 1), 0.5f);
    DriveColorUnit unit;
    unit.prepare (rate);
    unit.prepared = true;
    rig::SampleHash hash;
    // Runs shorter and longer than the unit's own, and one sample.
    const int lengths[] = {512, 1, 97, 200, 63, 1024};
    int start = 0;
    for (int b = 0; start < buffer.getNumSamples(); ++b)
    {
        const int n = std::min (lengths[b % 6], buffer.getNumSamples() - start);
        unit.process (buffer, start, n, s);
        start += n;
    }
    hash.add (buffer);
    return hash.value;
}

uint64_t equalised (double rate, int channels, int slope)
{
    EqSettings s;
    s.on = true;
    s.setDefaultBands();
    for (int b = 0; b < 8; ++b)
    {
        auto& band = s.bands[b];
        band.on = true;
        band.type = b % 6;
        band.db = (b % 2 == 0 ? 4.5f : -6.0f);
        band.q = 0.5f + 0.4f * (float)b;
        band.slope = slope;
    }
    auto buffer = unitSignals::noise (20000, channels, (juce::uint32) (slope + channels), 0.5f);
    EqUnit unit;
    const int lengths[] = {512, 1, 97, 200, 63, 1024};
    int start = 0;
    for (int b = 0; start < buffer.getNumSamples(); ++b)
    {
        const int n = std::min (lengths[b % 6], buffer.getNumSamples() - start);
        unit.process (buffer, start, n, s, rate);
        start += n;
    }
    rig::SampleHash hash;
    hash.add (buffer);
    return hash.value;
}
} // namespace

TEST (SectionRunsPin, ColourStagesRenderTheSameSamples)
{
    const struct
    {
        double rate;
        int channels, cabinet;
        bool tape, exciter;
        uint64_t expected;
    } cases[] = {
        {48000.0, 2, 0, false, false, 3008436547113597007ull}, {48000.0, 2, 1, true, true, 4532300646031267366ull},
        {44100.0, 1, 2, false, true, 15744940971464709318ull}, {48000.0, 2, 3, true, false, 9064890951450064404ull},
        {96000.0, 2, 4, true, true, 17874121924802364550ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ (coloured (c.rate, c.channels, c.cabinet, c.tape, c.exciter), c.expected)
            << c.rate << " Hz, " << c.channels << " channels, cabinet " << c.cabinet;
}

TEST (SectionRunsPin, BandsRenderTheSameSamples)
{
    const struct
    {
        double rate;
        int channels, slope;
        uint64_t expected;
    } cases[] = {{48000.0, 2, 12, 6140800950692470233ull},
                 {44100.0, 1, 24, 13190153790000879298ull},
                 {96000.0, 2, 96, 15603743132559426491ull}};
    for (const auto& c : cases)
        EXPECT_EQ (equalised (c.rate, c.channels, c.slope), c.expected)
            << c.rate << " Hz, " << c.channels << " channels, slope " << c.slope;
}
