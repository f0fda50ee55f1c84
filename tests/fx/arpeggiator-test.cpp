/*
 * Checks the arpeggiator in three layers: the note chosen for each step, the gate that cuts live
 * audio into steps, and the clip unit that replays a source region at each step's pitch. The
 * expected sample positions follow from 120 bpm at 48 kHz, where a beat is 24000 samples and a
 * 1/16 step 6000. Custom patterns live in shared state, so tests that set one hold a
 * CustomPatternScope.
 */
#include "fx/arpeggiator.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

namespace
{
const int triad[3] = {0, 4, 7};

// The random state is carried from step to step; starting it at 1 makes each call repeatable.
std::vector<int> sequence (int pattern, int octaves, int steps)
{
    std::vector<int> out;
    uint32_t random = 1;
    for (int i = 0; i < steps; ++i)
        out.push_back (arpNoteAt (pattern, octaves, i, random, triad, 3));
    return out;
}

// Fills the shared custom pattern and resets it on leaving, so that no later test sees it.
struct CustomPatternScope
{
    CustomPatternScope (std::initializer_list<int> steps)
    {
        auto& p = sharedCustomArpPattern();
        int i = 0;
        for (int s : steps)
            p.semitones[i++].exchange (s);
        p.count.exchange ((int)steps.size());
    }
    ~CustomPatternScope() { resetCustomArpPattern(); }
};
} // namespace

TEST (Arpeggiator, PatternsOverATriad)
{
    // Up and down over six notes turns without repeating either end, so the cycle is 2 * 6 - 2 =
    // 10 steps and step 10 is 0 again.
    EXPECT_EQ (sequence (2, 2, 12), (std::vector<int>{0, 4, 7, 12, 16, 19, 16, 12, 7, 4, 0, 4}));
    // The middle note of the triad is skipped in each octave.
    EXPECT_EQ (sequence (5, 3, 6), (std::vector<int>{0, 7, 12, 19, 24, 31}));
    EXPECT_EQ (sequence (0, 1, 4), (std::vector<int>{0, 4, 7, 0}));
    EXPECT_EQ (sequence (1, 1, 3), (std::vector<int>{7, 4, 0}));
    EXPECT_EQ (sequence (3, 1, 5), (std::vector<int>{7, 4, 0, 4, 7}));
    EXPECT_EQ (sequence (4, 3, 4), (std::vector<int>{0, 12, 24, 0}));
    // The order is random, so only membership in the two-octave chord is checked.
    for (int note : sequence (6, 2, 50))
        EXPECT_TRUE (note == 0 || note == 4 || note == 7 || note == 12 || note == 16 || note == 19) << note;
    EXPECT_EQ (arpNoteAt (0, 1, 0, *std::make_unique<uint32_t> (1), nullptr, 0), 0);
    EXPECT_EQ (arpStepBeats (2), 0.25);
    // Indices outside the table still give a step length: 1 beat below it, a sixth of a beat
    // above.
    EXPECT_EQ (arpStepBeats (-1), 1.0);
    EXPECT_EQ (arpStepBeats (9), 1.0 / 6.0);
}

TEST (Arpeggiator, CustomPatternClimbsOctavesAndRests)
{
    const CustomPatternScope scope{0, 3, -1};
    // A rest reads as 0 in either octave, just like a real root note, so callers need
    // isCustomArpRest to tell them apart.
    EXPECT_EQ (sequence (7, 2, 7), (std::vector<int>{0, 3, 0, 12, 15, 0, 0}));
    EXPECT_TRUE (isCustomArpRest (7, 2));
    // Step -1 wraps to the last of the three entries, the rest.
    EXPECT_TRUE (isCustomArpRest (7, -1));
    EXPECT_FALSE (isCustomArpRest (6, 2));
}

TEST (Arpeggiator, GateUnitStepsAtTheTempoWithFades)
{
    // 120 bpm, 1/16: 6000-sample steps; gate 0.5 sounds 3000 with 24-sample fades; first 64 pass.
    ArpGateUnit unit;
    unit.prepare (48000.0);
    ClipArpSettings s;
    s.on = true;
    s.rate = 2;
    s.gate = 0.5f;
    s.pattern = 4; // octaves: the first step replays at the same pitch
    s.octaves = 1;
    juce::AudioBuffer<float> b (2, 24000);
    for (int i = 0; i < 24000; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, 0.5f);
    ArpGateUnit::process (unit, b, 0, 24000, s, 120.0);
    EXPECT_EQ (b.getSample (0, 10), 0.5f); // still filling: passes
    // 12 samples into a 24-sample fade the gain is one half, so 0.5 comes out as 0.25.
    EXPECT_NEAR (b.getSample (0, 6000 + 12), 0.5f * 12.0f / 24.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (b.getSample (0, 6000 + 1500), 0.5f);
    EXPECT_EQ (b.getSample (0, 6000 + 3000), 0.0f);
    EXPECT_EQ (b.getSample (1, 6000 + 5999), 0.0f);
    EXPECT_FLOAT_EQ (b.getSample (1, 12000 + 100), 0.5f);
}

TEST (Arpeggiator, RestStepIsSilentForItsWholeStep)
{
    const CustomPatternScope scope{0, -1};
    ArpGateUnit unit;
    unit.prepare (48000.0);
    ClipArpSettings s;
    s.on = true;
    s.pattern = 7;
    s.octaves = 1;
    // With the gate fully open, silence in samples 6000 to 11999 can only come from the rest.
    s.gate = 1.0f;
    auto b = unitSignals::noise (18000, 2, 4, 0.5f);
    ArpGateUnit::process (unit, b, 0, 18000, s, 120.0);
    EXPECT_EQ (b.getMagnitude (6000, 6000), 0.0f);
    // Starts 100 samples into the next step, past its fade.
    EXPECT_GT (b.getMagnitude (12000 + 100, 5000), 0.1f);
}

TEST (Arpeggiator, ClipArpRetriggersTheRegionPitched)
{
    // A source ramp: step 0 reads it at speed 1, step 1 (a major third up) faster.
    std::vector<float> src (48000);
    for (int i = 0; i < 48000; ++i)
        src[(size_t)i] = (float)i;
    // Each source sample holds its own index, so an output value tells the position it was read
    // from.
    const float* source[1] = {src.data()};
    std::vector<float> left (12000, 0.0f), right (12000, 0.0f);
    float* out[2] = {left.data(), right.data()};
    ClipArpUnit unit;
    ClipArpSettings s;
    s.on = true;
    s.gate = 1.0f;
    s.octaves = 1;
    ClipArpUnit::process (unit, out, 2, 12000, 48000.0, 120.0, s, source, 1, 48000, 1000, 40000, 48000.0, 1.0);
    // The first sample of a step is silent (the fade starts at 0) and does not move the read position.
    EXPECT_FLOAT_EQ (left[100], 1099.0f);
    EXPECT_FLOAT_EQ (right[100], 1099.0f); // a mono source feeds both sides
    // Four semitones up reads at about 1.26 times the speed, so 99 moves cover about 124.7 samples
    // and the value is near 1124.7.
    EXPECT_NEAR (left[6000 + 100], 1000.0f + 99.0f * std::pow (2.0f, 4.0f / 12.0f), 0.01f);

    // A region shorter than two samples is read as two samples.
    ClipArpUnit tiny;
    std::fill (left.begin(), left.end(), 0.0f);
    ClipArpUnit::process (tiny, out, 1, 200, 48000.0, 120.0, s, source, 1, 48000, 500, 500, 48000.0, 1.0);
    // Starts past the fade-in, whose lower gain would bring values under 500.
    for (int i = 30; i < 200; ++i)
        ASSERT_TRUE (left[(size_t)i] >= 500.0f && left[(size_t)i] <= 501.0f) << i;
}
