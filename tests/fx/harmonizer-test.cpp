/*
 * Feeds the harmonizer steady sines and measures what comes out: the pitch and pan of a voice, the
 * untouched path when nothing is to be heard, heap use under audio conditions, and the period
 * search behind the pitch. Most tests build settings with one voice on and subtract the dry input,
 * so only the voice is measured. Those that check period refinement write a ring by hand and call
 * the search directly. The chord mapper's scale is shared by the whole process, so a test that
 * publishes one switches it off again before it ends.
 */
#include "alloc-guard.h"
#include "fx/fx-device.h"
#include "fx/harmonizer.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// Every voice is switched off first, so the measurements don't depend on which voices the default
// settings turn on. Zero glide keeps a pitch slide out of the frequency readings.
HarmonizerSettings oneVoice (float interval, float pan = 0.0f)
{
    HarmonizerSettings s;
    s.on = true;
    s.mix = 1.0f;
    s.glide = 0.0f;
    for (auto& v : s.voices)
        v.on = false;
    s.voices[0] = {true, interval, pan, 1.0f};
    return s;
}

// The voices alone: the harmonizer's output minus the dry input.
juce::AudioBuffer<float> voicesOf (const HarmonizerSettings& s, const juce::AudioBuffer<float>& input)
{
    // A fresh state for each call keeps one render from leaking into the next. The subtraction
    // leaves the voices alone only while the harmonizer passes the dry sound at unity gain; any
    // change to the dry level would show up here as false voice signal.
    HarmonizerState state;
    state.prepare (rate);
    auto out = input;
    for (int pos = 0; pos < out.getNumSamples(); pos += 1024)
        processHarmonizer (state, out, pos, std::min (1024, out.getNumSamples() - pos), s);
    for (int c = 0; c < out.getNumChannels(); ++c)
        out.addFrom (c, 0, input, c, 0, out.getNumSamples(), -1.0f);
    return out;
}
} // namespace

TEST (Harmonizer, FifthAboveLandsAtThreeHalvesOfTheInput)
{
    const int n = (int)rate * 2;
    auto in = unitSignals::sine (220.0, rate, n, 0.4f, 2);
    const auto voices = voicesOf (oneVoice (7.0f), in);
    const double expected = 220.0 * std::pow (2.0, 7.0 / 12.0);
    // Only the second of the two seconds is analysed, which leaves the start-up out. Seven
    // tempered semitones give 329.63 Hz, not an exact 330, and both lie inside the 1 Hz tolerance.
    EXPECT_NEAR (unitSignals::peakFrequency (voices.getReadPointer (0, n / 2), n / 2, rate, 300.0, 360.0), expected,
                 1.0);
}

TEST (Harmonizer, InKeyCountsScaleSteps)
{
    // Interval 2 in C major from E (64) is G (67): three semitones up.
    publishChordMapperScale ({true, 0, 0xab5, 0});
    auto s = oneVoice (2.0f);
    s.inKey = true;
    const int n = (int)rate * 2;
    const double e4 = 440.0 * std::pow (2.0, (64 - 69) / 12.0);
    const auto voices = voicesOf (s, unitSignals::sine (e4, rate, n, 0.4f, 2));
    // The expected G is 392.0 Hz. The band also holds two semitones up (370.0 Hz) and four (415.3
    // Hz), so a miscounted step is found as a wrong peak instead of falling outside the search.
    EXPECT_NEAR (unitSignals::peakFrequency (voices.getReadPointer (0, n / 2), n / 2, rate, 360.0, 420.0),
                 e4 * std::pow (2.0, 3.0 / 12.0), 1.0);
    publishChordMapperScale ({false, 0, 0xab5, 0});
}

TEST (Harmonizer, PanPlacesTheVoiceAndMonoTakesBothSums)
{
    const int n = (int)rate;
    auto stereo = voicesOf (oneVoice (0.0f, -1.0f), unitSignals::sine (300.0, rate, n, 0.4f, 2));
    // The pan glides from the centre, so look at the second half.
    EXPECT_GT (stereo.getRMSLevel (0, n / 2, n / 2), 0.1f);
    EXPECT_LT (stereo.getRMSLevel (1, n / 2, n / 2), 0.01f * stereo.getRMSLevel (0, n / 2, n / 2));

    auto mono = voicesOf (oneVoice (0.0f, 0.0f), unitSignals::sine (300.0, rate, n, 0.4f, 1));
    auto centred = voicesOf (oneVoice (0.0f, 0.0f), unitSignals::sine (300.0, rate, n, 0.4f, 2));
    // Centred, each side carries cos(pi/4) of the voice; mono adds both sums at 0.7071.
    EXPECT_NEAR (mono.getRMSLevel (0, n / 2, n / 2), centred.getRMSLevel (0, n / 2, n / 2) * 2.0f * 0.7071f, 0.01f);
}

TEST (Harmonizer, InactiveLeavesTheBlockAndStateAlone)
{
    auto in = unitSignals::sine (300.0, rate, 4096, 0.4f, 2);
    for (auto s : {oneVoice (4.0f), oneVoice (4.0f)})
    {
        auto b = in;
        HarmonizerState state;
        state.prepare (rate);
        s.mix = 0.0f;
        processHarmonizer (state, b, 0, 4096, s);
        EXPECT_EQ (unitSignals::maxDifference (b, in), 0.0f);
        // The index must not move: 4096 samples would fill only half of the 8192-sample ring, so a
        // write could not wrap back to 0 and go unnoticed.
        EXPECT_EQ (state.ringIndex, 0);
        s.mix = 1.0f;
        s.voices[0].on = false;
        processHarmonizer (state, b, 0, 4096, s);
        EXPECT_EQ (unitSignals::maxDifference (b, in), 0.0f);
    }
}

TEST (Harmonizer, PeriodSearchAndBusySlotStayOffTheHeap)
{
    // A steady sine keeps the detector confident, so the period search runs every analysis.
    auto s = oneVoice (5.0f);
    s.inKey = true;
    HarmonizerState state;
    state.prepare (rate);
    auto b = unitSignals::sine (196.0, rate, (int)rate * 2, 0.4f, 2);
    auto& slot = sharedChordMapper();
    const auto before = allocGuard::audioThreadAllocations();
    {
        // The lock is held by the same thread that renders, and a SpinLock is not re-entrant. Code
        // that waited for it would hang here, so the test ends only if the harmonizer goes on
        // without the lock.
        const juce::SpinLock::ScopedLockType held (slot.lock); // a publish in progress
        allocGuard::AudioThreadScope audio;
        // The 96000 samples are exactly 375 blocks of 256. Another length would need a shorter
        // last block, as voicesOf has.
        for (int pos = 0; pos < b.getNumSamples(); pos += 256)
            processHarmonizer (state, b, pos, 256, s);
    }
    EXPECT_EQ (allocGuard::audioThreadAllocations(), before);
    EXPECT_NEAR (state.detectedNote, 69.0 + 12.0 * std::log2 (196.0 / 440.0), 0.01);
    EXPECT_TRUE (unitSignals::allFinite (b));
}

TEST (Harmonizer, RefinePeriodFindsTheTruePeriod)
{
    HarmonizerState state;
    state.prepare (rate);
    const double period = 123.4;
    for (int i = 0; i < 8192; ++i)
        state.ring[(size_t)i] = (float)std::sin (2.0 * M_PI * i / period);
    state.ringIndex = 0; // newest sample at 8191
    // From 121.0 the search covers lags 116 to 126, which include 123.4. From 60.0 it covers 57 to
    // 63, around half a period, where the sine is nearly its own inverse and scores close to -1.
    EXPECT_NEAR (refinePeriod (state, 121.0), period, 0.1);
    // An estimate whose window holds no match above 0.6 comes back unchanged.
    EXPECT_DOUBLE_EQ (refinePeriod (state, 60.0), 60.0);
}

// The search sums lags side by side; each score must be what the lag alone gives, to the bit,
// so every period it refines (and every render) is what the lag-by-lag search gave.
TEST (Harmonizer, RefinePeriodGivesTheLagByLagSearchToTheBit)
{
    const auto lagByLag = [] (const std::vector<float>& ring, int ringIndex, double period)
    {
        constexpr int mask = 8191;
        const int lo = std::max (2, (int)std::floor (0.96 * period));
        // With the cap the oldest sample read lies 7165 + 1023 = 8188 back, still inside the
        // 8192-sample ring.
        const int hi = std::min (7165, (int)std::ceil (1.04 * period));
        const int newest = ringIndex - 1;
        double xx = 0.0;
        for (int j = 0; j < 1024; ++j)
        {
            const double x = ring[(size_t)((newest - j) & mask)];
            xx += x * x;
        }
        std::vector<double> scores;
        int best = lo;
        double bestScore = -2.0;
        for (int lag = lo; lag <= hi; ++lag)
        {
            double yy = 0.0, xy = 0.0;
            for (int j = 0; j < 1024; ++j)
            {
                const double x = ring[(size_t)((newest - j) & mask)];
                const double y = ring[(size_t)((newest - j - lag) & mask)];
                yy += y * y;
                xy += x * y;
            }
            scores.push_back (xy / std::sqrt (std::max (xx * yy, 1.0e-12)));
            if (scores.back() > bestScore)
            {
                bestScore = scores.back();
                best = lag;
            }
        }
        if (bestScore < 0.6)
            return period;
        double offset = 0.0;
        if (best > lo && best < hi)
        {
            const double sm = scores[(size_t)(best - lo - 1)], s0 = scores[(size_t)(best - lo)],
                         sp = scores[(size_t)(best - lo + 1)];
            // A parabola through the best score and its neighbours gives the fraction of a lag.
            // Scores 0.8, 1.0 and 0.9 give den = -0.3 and offset = -0.1 * 0.5 / -0.3 = 0.17,
            // towards the higher neighbour. At either end of the range a neighbour is missing, so
            // the whole lag stands.
            const double den = sm - 2.0 * s0 + sp;
            if (std::abs (den) > 1.0e-12)
                offset = std::clamp ((sm - sp) * 0.5 / den, -0.5, 0.5);
        }
        return best + offset;
    };

    juce::Random random (11);
    HarmonizerState state;
    state.prepare (rate);
    // The periods run from a handful of lags (38 to 42 for 40.3) to 7000, where the upper limit is
    // cut to 7165. The ring positions move the wrap through the window. The sine is laid out by
    // array index, so it can jump at the wrap; agreement with the plain search is tested, not the
    // true period.
    for (const double period : {40.3, 123.4, 480.0, 959.7, 3000.2, 7000.0})
        for (const int ringIndex : {0, 1, 4000, 8191})
        {
            for (int i = 0; i < 8192; ++i)
                state.ring[(size_t)i] =
                    (float)(0.6 * std::sin (2.0 * M_PI * i / period) + 0.2 * (random.nextDouble() - 0.5));
            state.ringIndex = ringIndex;
            const double expected = lagByLag (state.ring, ringIndex, period * 0.99);
            EXPECT_EQ (refinePeriod (state, period * 0.99), expected) << period << " at " << ringIndex;
        }
}
