#include "fx/glitch-unit.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;

GlitchSettings glitch (int kind, float a, float b, int64_t steps = 0)
{
    GlitchSettings s;
    s.glitchOn = true;
    s.glitchKind = kind;
    s.glitchA = a;
    s.glitchB = b;
    s.glitchSteps = steps;
    return s;
}

// A ramp makes every sample position recognisable.
juce::AudioBuffer<float> ramp (int n)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float)(i % 100000) / 100000.0f + 0.001f);
    return b;
}

void run (GlitchUnit& unit, juce::AudioBuffer<float>& b, const GlitchSettings& s, double tempo, int block = 512)
{
    for (int pos = 0; pos < b.getNumSamples(); pos += block)
        GlitchUnit::process (unit, b, pos, std::min (block, b.getNumSamples() - pos), s, tempo);
}
} // namespace

TEST (Glitch, ForwardSlicesRepeatThePreviousSlice)
{
    // 120 bpm, A 0.6: one beat, 24000 samples. With no drawn steps each slice replays the last one.
    GlitchUnit unit;
    unit.prepare (rate);
    auto b = ramp (72000);
    const auto in = b;
    run (unit, b, glitch (1, 0.6f, 1.0f), 120.0);
    EXPECT_EQ (b.getSample (0, 12000), in.getSample (0, 12000)); // first slice passes: nothing captured
    EXPECT_FLOAT_EQ (b.getSample (0, 24000 + 12000), in.getSample (0, 12000));
    EXPECT_FLOAT_EQ (b.getSample (0, 48000 + 5000), in.getSample (0, 24000 + 5000));
    EXPECT_EQ (b.getSample (0, 24000), 0.0f); // the window opens from zero at each slice start
}

TEST (Glitch, SliceLengthFollowsTempoAndIsCappedAtTwoSeconds)
{
    EXPECT_EQ (toSixStep (0.6f), 3);
    EXPECT_EQ (toSixStep (1.0f), 5);
    // 20 bpm, four beats would be 12 s: capped at 2 s, so the third slice replays the second.
    GlitchUnit unit;
    unit.prepare (rate);
    auto b = ramp (6 * 48000);
    const auto in = b;
    run (unit, b, glitch (1, 1.0f, 1.0f), 20.0);
    EXPECT_FLOAT_EQ (b.getSample (0, 2 * 96000 + 1000), in.getSample (0, 96000 + 1000));
}

TEST (Glitch, MuteStepIsSilentInItsMiddleAndFadesAtItsEdges)
{
    // Every step "Mute" (6), mix 1; slices of 1/32 note at 120 bpm = 1500 samples, fade 144.
    int64_t steps = 0;
    for (int i = 0; i < 16; ++i)
        steps |= (int64_t)6 << (4 * i);
    GlitchUnit unit;
    unit.prepare (rate);
    auto b = unitSignals::sine (500.0, rate, 6000, 0.5f, 2);
    const auto in = b;
    run (unit, b, glitch (1, 0.0f, 1.0f, steps), 120.0, 97);
    for (int i = 144; i < 1500 - 144; ++i)
        ASSERT_EQ (b.getSample (0, i), 0.0f) << i;
    EXPECT_EQ (b.getSample (0, 0), in.getSample (0, 0));
    EXPECT_NEAR (b.getSample (0, 72), in.getSample (0, 72) * 0.5f, 1.0e-6f);
}

TEST (Glitch, ReverseIsLeftToTheClipBufferButRunsOnBusesAndOffline)
{
    auto in = ramp (9000);
    auto clip = in;
    GlitchUnit clipUnit;
    clipUnit.prepare (rate);
    run (clipUnit, clip, glitch (2, 0.0f, 1.0f), 120.0);
    EXPECT_EQ (unitSignals::maxDifference (clip, in), 0.0f);

    auto bus = in;
    GlitchUnit busUnit;
    busUnit.prepare (rate);
    busUnit.liveBus = true;
    run (busUnit, bus, glitch (2, 0.0f, 1.0f), 120.0);
    // A = 0 is a 1/32 note: 3000 samples at 120 bpm. The second slice plays the first backwards.
    EXPECT_FLOAT_EQ (bus.getSample (0, 3000 + 750), in.getSample (0, 2999 - 750));
    EXPECT_FLOAT_EQ (bus.getSample (0, 2000), in.getSample (0, 2000));

    auto offline = in;
    GlitchUnit::renderOffline (offline, rate, glitch (2, 0.0f, 1.0f), 120.0);
    EXPECT_NEAR (offline.getSample (0, 0), in.getSample (0, 8999), 1.0e-6f);
    EXPECT_NEAR (offline.getSample (1, 8999), in.getSample (1, 0), 1.0e-6f);
}

TEST (Glitch, GateOpensAboveThresholdAndClosesAfterItsHold)
{
    // A = 0: threshold -80 dB, close level 4 dB lower. After the tone the envelope takes about
    // 18 ms to fall below the close level; the gate then holds 10 ms and releases (5 ms).
    auto s = glitch (4, 0.0f, 0.0f);
    s.glitchC = 0.0f;
    GlitchUnit unit;
    unit.prepare (rate);
    auto b = unitSignals::sine (200.0, rate, 9600, 0.5f, 2);
    b.clear (4800, 4800);
    for (int i = 4800; i < 9600; ++i)
        b.setSample (0, i, 1.0e-5f); // -100 dB: below the close level
    const auto in = b;
    run (unit, b, s, 120.0, 4800);
    EXPECT_GT (unit.gateInputPeak.load(), 0.0f);
    EXPECT_NEAR (b.getSample (0, 4000) / in.getSample (0, 4000), 1.0f, 1.0e-3f);               // open
    EXPECT_NEAR (b.getSample (0, 4800 + 1200) / in.getSample (0, 4800 + 1200), 1.0f, 1.0e-3f); // in the hold
    EXPECT_LT (b.getSample (0, 4800 + 1600) / in.getSample (0, 4800 + 1600), 0.9f);            // releasing
    EXPECT_LT (b.getSample (0, 4800 + 3000) / in.getSample (0, 4800 + 3000), 0.01f);           // closed
    EXPECT_GT (unit.gateReduction.load(), 0.5f);
}

TEST (Glitch, KindChangeResetsTheSlices)
{
    GlitchUnit unit;
    unit.prepare (rate);
    auto b = ramp (9000);
    run (unit, b, glitch (1, 0.0f, 1.0f), 120.0);
    EXPECT_TRUE (unit.captured);
    auto c = ramp (512);
    run (unit, c, glitch (3, 0.5f, 0.5f), 120.0);
    EXPECT_FALSE (unit.captured);
    EXPECT_EQ (unit.lastKind, 3);
}
