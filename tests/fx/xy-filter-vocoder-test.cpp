/*
 * Checks the XY filter and the vocoder by their output. The filter tests run sines or noise
 * through a unit and look at gain, at its smoothed wet level and at whether the output stays
 * bounded. The vocoder tests feed a modulator and a carrier, then compare level or energy around
 * chosen frequencies. Both units keep state between calls, so a rate is set first, and a test
 * either starts afresh or relies on what the last call left.
 */
#include "fx/vocoder-unit.h"
#include "fx/xy-filter-unit.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// RMS gain of the filter on a sine, measured after the glides have settled.
float xyGain (XyFilterSettings s, double hz)
{
    XyFilterUnit unit;
    unit.setSampleRate (rate);
    unit.reset();
    auto b = unitSignals::sine (hz, rate, 24000, 0.1f, 2);
    // The filter works in place, so the dry signal is kept for the ratio.
    const auto in = b;
    for (int pos = 0; pos < 24000; pos += 480)
        XyFilterUnit::process (unit, b, pos, 480, s);
    // Only the second half counts, leaving the first 12000 samples (0.25 s) for the glides.
    return b.getRMSLevel (0, 12000, 12000) / in.getRMSLevel (0, 12000, 12000);
}

XyFilterSettings lowPass (int poles, float cutoffHz)
{
    XyFilterSettings s;
    s.on = true;
    s.poles = poles;
    s.resonance = 0.0f;
    // The setting is a 0..1 position on a logarithmic scale from 20 Hz to 20 kHz: 200 Hz gives
    // 1/3, 1000 Hz about 0.566.
    s.cutoff = (float)(std::log (cutoffHz / 20.0) / std::log (1000.0));
    return s;
}
} // namespace

TEST (XyFilter, SlopesGrowWithThePoles)
{
    // An octave and a half above a 1 kHz cutoff. Poles 1, 2 and 4 run one pole, one and two
    // state-variable stages; 3 runs two stages and a one-pole, the steepest of all.
    float stop[5]{};
    for (int poles = 1; poles <= 4; ++poles)
    {
        stop[poles] = xyGain (lowPass (poles, 1000.0f), 2828.0);
        EXPECT_GT (xyGain (lowPass (poles, 1000.0f), 100.0), 0.9f) << poles;
    }
    EXPECT_NEAR (20.0 * std::log10 (stop[1]), -9.5, 1.0); // one pole: 1 / sqrt(1 + 2.83^2)
    EXPECT_LT (stop[2], stop[1]);
    EXPECT_LT (stop[4], stop[2]);
    EXPECT_LT (stop[3], stop[4]);
    EXPECT_LT (stop[4], 0.05f);
    // The same cutoff with another type: type 1 must stop 100 Hz, a decade below it, and type 3
    // must stop the cutoff frequency itself.
    auto high = lowPass (2, 1000.0f);
    high.type = 1;
    EXPECT_LT (xyGain (high, 100.0), 0.05f);
    auto notch = lowPass (2, 1000.0f);
    notch.type = 3;
    EXPECT_LT (xyGain (notch, 1000.0), 0.05f);
}

// The three calls share one unit on purpose: the first brings the mix up to 1, the second fades it
// down with the filter off, and the third starts from that faded state.
TEST (XyFilter, SwitchingOffFadesOutThenLeavesTheBufferAlone)
{
    XyFilterUnit unit;
    unit.setSampleRate (rate);
    unit.reset();
    auto s = lowPass (2, 200.0f);
    auto b = unitSignals::noise (48000, 2, 8);
    XyFilterUnit::process (unit, b, 0, 48000, s);
    EXPECT_NEAR (unit.mix, 1.0f, 1.0e-3f);
    s.on = false;
    auto fade = unitSignals::noise (8000, 2, 9);
    XyFilterUnit::process (unit, fade, 0, 8000, s);
    EXPECT_LT (unit.mix, 0.0001f);
    auto after = unitSignals::noise (1000, 2, 10);
    const auto copy = after;
    XyFilterUnit::process (unit, after, 0, 1000, s);
    // Exact equality, since a unit that has faded out must not touch the samples at all, not even
    // by rounding.
    EXPECT_EQ (unitSignals::maxDifference (after, copy), 0.0f);
    EXPECT_EQ (unit.mix, 0.0f);
}

TEST (XyFilter, DigitalQuantisesAndResonanceStaysBounded)
{
    auto s = lowPass (1, 20000.0f);
    s.colour = 4;
    s.drive = 1.0f;
    XyFilterUnit unit;
    unit.setSampleRate (rate);
    unit.reset();
    auto b = unitSignals::sine (100.0, rate, 48000, 0.5f, 1);
    XyFilterUnit::process (unit, b, 0, 48000, s);
    // Drive 1: 2^4 levels, each held for 12 samples (mixed in at the smoothed wet level).
    EXPECT_GT (unit.mix, 0.99f);

    auto res = lowPass (2, 800.0f);
    res.resonance = 1.0f;
    res.colour = 1;
    res.drive = 1.0f;
    // Noise peaking at 4, far above full scale, with resonance and drive at 1. The limit of 20
    // allows five times the input peak.
    auto loud = unitSignals::noise (48000, 2, 2, 4.0f);
    XyFilterUnit analog;
    analog.setSampleRate (rate);
    analog.reset();
    XyFilterUnit::process (analog, loud, 0, 48000, res);
    EXPECT_TRUE (unitSignals::allFinite (loud));
    EXPECT_LT (loud.getMagnitude (0, 0, 48000), 20.0f);
}

TEST (Vocoder, SilentModulatorOrCarrierGivesSilence)
{
    VocoderUnit unit;
    unit.prepare (rate);
    const int n = 24000;
    auto carrier = unitSignals::noise (n, 1, 5, 0.5f);
    auto voice = unitSignals::sine (300.0, rate, n, 0.3f, 1);
    std::vector<float> silence ((size_t)n, 0.0f), out ((size_t)n);

    VocoderUnit::process (unit, silence.data(), nullptr, carrier.getReadPointer (0), out.data(), n, 0.5f, 0.5f, 0.5f,
                          0.0f);
    // Picks the sample of largest magnitude; if that is 0, the whole output is.
    EXPECT_EQ (
        *std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }),
        0.0f);

    // Clears what the previous case left in the unit, so that each case is judged by its own
    // input.
    unit.reset();
    VocoderUnit::process (unit, voice.getReadPointer (0), nullptr, silence.data(), out.data(), n, 0.5f, 0.5f, 1.0f,
                          0.0f);
    for (float v : out)
        ASSERT_LT (std::abs (v), 1.0e-4f);

    // The counter-case: with both inputs live there must be sound, or a unit that is mute
    // throughout would pass the two checks above.
    unit.reset();
    VocoderUnit::process (unit, voice.getReadPointer (0), nullptr, carrier.getReadPointer (0), out.data(), n, 0.5f,
                          0.0f, 0.0f, 0.0f);
    juce::AudioBuffer<float> result (1, n);
    result.copyFrom (0, 0, out.data(), n);
    EXPECT_GT (result.getRMSLevel (0, n / 2, n / 2), 0.01f);
}

TEST (Vocoder, BandsFollowTheModulatorsSpectrumAndTheFormantShiftsThem)
{
    // A 300 Hz voice on a noise carrier: the output is strongest near 300 Hz; formant +1 moves
    // the shape four bands (a factor of 2.31) up.
    const int n = 48000;
    auto carrier = unitSignals::noise (n, 1, 6, 0.5f);
    auto voice = unitSignals::sine (300.0, rate, n, 0.3f, 1);
    auto energyNear = [&] (float formant, double hz)
    {
        // A new unit for each measurement, so no filter or envelope state carries over from
        // another formant.
        VocoderUnit unit;
        unit.prepare (rate);
        std::vector<float> out ((size_t)n);
        VocoderUnit::process (unit, voice.getReadPointer (0), nullptr, carrier.getReadPointer (0), out.data(), n, 1.0f,
                              0.0f, 0.0f, formant);
        // Goertzel-style band energy over half an octave around hz.
        double e = 0.0;
        // 1.19 is about 2^(1/4), a quarter octave each way. The 2% steps give 18 probes whatever
        // hz is, so sums at different centres can be compared.
        for (double f = hz / 1.19; f <= hz * 1.19; f *= 1.02)
        {
            double re = 0.0, im = 0.0;
            // Skips the first half, where the vocoder is still settling.
            for (int i = n / 2; i < n; ++i)
            {
                re += out[(size_t)i] * std::cos (2.0 * M_PI * f * i / rate);
                im += out[(size_t)i] * std::sin (2.0 * M_PI * f * i / rate);
            }
            e += re * re + im * im;
        }
        return e;
    };
    const double centreAt300 = energyNear (0.0f, 300.0), highAt300 = energyNear (0.0f, 1100.0);
    EXPECT_GT (centreAt300, 10.0 * highAt300);
    // Four of 21 equal ratio steps between 110 and 9000 Hz: 81.8^(4/21) is about 2.31, which puts
    // the shifted peak near 694 Hz.
    const double bandsUp = std::pow (9000.0 / 110.0, 4.0 / 21.0);
    const double shiftedLow = energyNear (1.0f, 300.0), shiftedHigh = energyNear (1.0f, 300.0 * bandsUp);
    EXPECT_GT (shiftedHigh, 10.0 * shiftedLow);
}
