/*
 * Checks the pitch correction from its parts up to the whole: the scale rule that picks a note,
 * the shifter that changes pitch by a ratio, and the unit that detects a note, picks a target and
 * shifts towards it. Test tones have known frequencies, and results are measured late in the
 * output, after the start has settled. A unit keeps its state between process calls, which the
 * block-wise and held-note tests depend on.
 */
#include "fx/auto-tune-scale.h"
#include "fx/auto-tune-unit.h"
#include "fx/pitch-shifter.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Bit n stands for n semitones above the key; the set bits are 0, 2, 4, 5, 7, 9 and 11.
constexpr int majorMask = 0xab5; // C D E F G A B

ScaleRule cMajor (int rule = 0)
{
    return {true, 0, majorMask, rule};
}
} // namespace

TEST (SnapToScale, RulesInCMajor)
{
    struct Case
    {
        int rule, note, expected;
    };
    // 61 lies one semitone from both 60 and 62: rules 0 and 1 go up, rule 2 goes down and rule 3
    // gives -1 for no note. 60 and 127 are in the scale and stay.
    for (const auto& c : {Case{0, 61, 62}, Case{2, 61, 60}, Case{3, 61, -1}, Case{1, 61, 62}, Case{0, 60, 60},
                          Case{0, 66, 67}, Case{2, 66, 65}, Case{1, 127, 127}})
        EXPECT_EQ (snapToScale (cMajor (c.rule), c.note), c.expected) << "rule " << c.rule << " note " << c.note;

    ScaleRule off = cMajor();
    off.on = false;
    EXPECT_EQ (snapToScale (off, 61), 61);
    ScaleRule empty = cMajor();
    // An empty mask has no note to snap to, so the input comes back unchanged.
    empty.mask = 0;
    EXPECT_EQ (snapToScale (empty, 61), 61);
    // The mask turns with the key: 66 is 64 above 2, which is 4 modulo 12 and set, while 65 gives
    // 3, which is not.
    ScaleRule dMajor{true, 2, majorMask, 0};
    EXPECT_TRUE (isInScale (dMajor, 66));  // F sharp
    EXPECT_FALSE (isInScale (dMajor, 65)); // F
}

TEST (PitchShifter, RatioOneDelaysByHalfAGrainPlusTwo)
{
    PitchShifter shifter;
    shifter.prepare (48000.0);
    const double grainSeconds = 0.02; // 960 samples once the grain has settled
    std::vector<float> out (20000);
    for (int i = 0; i < (int)out.size(); ++i)
        out[(size_t)i] = shifter.process (i == 12000 ? 1.0f : 0.0f, 1.0, grainSeconds);

    // Let the smoothed grain settle first: the impulse arrives late, so look at its centre of mass.
    double sum = 0.0, weighted = 0.0;
    for (int i = 12000; i < (int)out.size(); ++i)
    {
        sum += out[(size_t)i];
        weighted += out[(size_t)i] * (i - 12000);
    }
    // An assertion that stops the test, as the sum is divided by below; it also holds the overall
    // gain near 1.
    ASSERT_GT (sum, 0.9);
    EXPECT_LT (sum, 1.1);
    // The grain glides from 1920 samples towards 960, closing 0.002 of the gap per sample. After
    // 12000 samples the rest is negligible, so the expected delay is 0.5 * 960 + 2 = 482 samples.
    const double settledGrain = 0.02 * 48000.0 + (0.04 * 48000.0 - 0.02 * 48000.0) * std::pow (1.0 - 0.002, 12000.0);
    EXPECT_NEAR (weighted / sum, 0.5 * settledGrain + 2.0, 3.0);
}

TEST (PitchShifter, OctaveUpDoublesTheFrequency)
{
    // The grain spans a whole number of input periods (two of 200 Hz), so splices keep the phase.
    PitchShifter shifter;
    shifter.prepare (48000.0);
    const int n = 48000;
    std::vector<float> out ((size_t)n);
    for (int i = 0; i < n; ++i)
        out[(size_t)i] = shifter.process (0.5f * (float)std::sin (2.0 * M_PI * 200.0 * i / 48000.0), 2.0, 0.01);
    // Only the second half is measured, leaving out the time the grain takes to settle.
    EXPECT_NEAR (unitSignals::peakFrequency (out.data() + 24000, 24000, 48000.0, 360.0, 440.0), 400.0, 0.5);
}

TEST (AutoTune, CMajorMoves452HzTo440)
{
    for (double rate : {44100.0, 48000.0})
    {
        AutoTuneUnit unit;
        unit.prepare (rate);
        AutoTuneSettings settings;
        settings.on = true;
        // Speed 0 and no humanize ask for the full correction at once, so the output should sit on
        // the target.
        settings.speed = 0.0f;
        settings.humanize = 0.0f;
        const int n = (int)rate * 2;
        auto in = unitSignals::sine (452.0, rate, n, 0.5f, 1);
        std::vector<float> out ((size_t)n);
        // Blocks of 512 leave a short last one: at 44100 Hz, 88200 samples are 172 blocks and 136
        // samples.
        for (int pos = 0; pos < n; pos += 512)
            AutoTuneUnit::process (unit, in.getReadPointer (0, pos), nullptr, out.data() + pos, nullptr,
                                   std::min (512, n - pos), settings, cMajor());

        const int tail = (int)rate;
        EXPECT_NEAR (unitSignals::peakFrequency (out.data() + n - tail, tail, rate, 420.0, 470.0), 440.0, 1.0) << rate;
        // 452 Hz is about note 69.47, nearer to 69 than to 70, so the target is A at 440 Hz.
        EXPECT_NEAR (unit.detectedNote.load(), 69.0 + 12.0 * std::log2 (452.0 / 440.0), 0.02);
        EXPECT_EQ (unit.targetNote.load(), 69.0f);
    }
}

TEST (AutoTune, AmountZeroPassesTheInputWithItsGain)
{
    AutoTuneUnit unit;
    unit.prepare (48000.0);
    AutoTuneSettings settings;
    settings.amount = 0.0f;
    settings.inputDb = 6.0f;
    auto in = unitSignals::sine (300.0, 48000.0, 4800, 0.25f, 2);
    std::vector<float> left (4800), right (4800);
    AutoTuneUnit::process (unit, in.getReadPointer (0), in.getReadPointer (1), left.data(), right.data(), 4800,
                           settings, cMajor());
    const float gain = std::pow (10.0f, 6.0f / 20.0f);
    // A step of 97 shares no factor with the sine's 160-sample period, so the checks fall on many
    // different phases.
    for (int i = 0; i < 4800; i += 97)
    {
        EXPECT_NEAR (left[(size_t)i], gain * in.getSample (0, i), 1.0e-6f);
        EXPECT_EQ (left[(size_t)i], right[(size_t)i]);
    }
}

TEST (AutoTune, HysteresisKeepsTheHeldNoteWithinSixTenthsOfASemitone)
{
    // Chromatic: every note is in the scale, so only the hysteresis decides.
    const ScaleRule chromatic{true, 0, 4095, 0};
    // Each call makes a new unit, so no note is held over from the call before. The first tone
    // makes the unit hold 69; the second goes through the same unit, which then keeps or leaves
    // that note.
    auto targetAfter = [&] (double semitonesAboveA)
    {
        AutoTuneUnit unit;
        unit.prepare (48000.0);
        AutoTuneSettings settings;
        settings.speed = 0.0f;
        std::vector<float> out (48000);
        auto a = unitSignals::sine (440.0, 48000.0, 48000, 0.5f, 1);
        AutoTuneUnit::process (unit, a.getReadPointer (0), nullptr, out.data(), nullptr, 48000, settings, chromatic);
        auto b = unitSignals::sine (440.0 * std::pow (2.0, semitonesAboveA / 12.0), 48000.0, 48000, 0.5f, 1);
        AutoTuneUnit::process (unit, b.getReadPointer (0), nullptr, out.data(), nullptr, 48000, settings, chromatic);
        return unit.targetNote.load();
    };
    // 69.5 is within 0.6 of the held note, so 69 stays; 69.7 is beyond it and moves to 70.
    EXPECT_EQ (targetAfter (0.5), 69.0f);
    EXPECT_EQ (targetAfter (0.7), 70.0f);
}

TEST (AutoTune, SilenceShowsNoNotes)
{
    AutoTuneUnit unit;
    unit.prepare (48000.0);
    AutoTuneSettings settings;
    std::vector<float> in (48000, 0.0f), out (48000);
    AutoTuneUnit::process (unit, in.data(), nullptr, out.data(), nullptr, 48000, settings, cMajor());
    // -1 stands for no note, as 0 is itself a valid MIDI note.
    EXPECT_EQ (unit.detectedNote.load(), -1.0f);
    EXPECT_EQ (unit.targetNote.load(), -1.0f);
}
