/*
 * Tests delay, reverb and chorus as measuring instruments would: an impulse, a sine or noise goes
 * in, and time, decay or pitch is read from the output. Helpers turn an impulse response into a
 * reverberation time by summing its energy backwards. Other tests compare outputs exactly, to show
 * that block length does not matter and that stale audio is dropped when a type changes or a slot
 * is switched off and on. Offline rendering is used where one pass is enough; a live unit must be
 * prepared first and is used where state between calls matters.
 */
#include "fx/fx-device.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> impulse (int samples, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    for (int c = 0; c < channels; ++c)
        b.setSample (c, 0, 1.0f);
    return b;
}

FxSettings delaySettings (int type, float seconds, float repeat)
{
    FxSettings s;
    s.delay.on = true;
    s.delay.type = type;
    s.delay.mix = 1.0f;
    s.delay.b = repeat;
    s.delay.timeSync = false;
    // Inverts milliseconds = 2000^freeTime: 0.25 s is 250 ms, and ln 250 / ln 2000 is about 0.726.
    // The values 0 and 1 stand for 1 ms and 2 s.
    s.delay.freeTime = (float)(std::log (seconds * 1000.0) / std::log (2000.0));
    return s;
}

// Reverberation time from the slope of the Schroeder decay between -5 and -25 dB.
double measureT60 (const float* wet, int n)
{
    std::vector<double> edc ((size_t)n);
    double acc = 0.0;
    // Summing from the end makes each entry the energy still to come, a curve that does not rise
    // and is far smoother than the raw tail.
    for (int i = n - 1; i >= 0; --i)
    {
        acc += (double)wet[i] * wet[i];
        edc[(size_t)i] = acc;
    }
    int i5 = -1, i25 = -1;
    for (int i = 0; i < n; ++i)
    {
        const double db = 10.0 * std::log10 (edc[(size_t)i] / edc[0]);
        if (i5 < 0 && db <= -5.0)
            i5 = i;
        if (i25 < 0 && db <= -25.0)
        {
            i25 = i;
            break;
        }
    }
    // A tail that does not reach both levels gives 0. So does silence: 0 / 0 is not a number, the
    // comparisons fail, and both indices stay at -1.
    if (i5 < 0 || i25 <= i5)
        return 0.0;
    // The time for 20 dB stretched to 60: indices 24000 samples apart are 0.5 s, which gives 1.5
    // s.
    return 60.0 / (20.0 / ((i25 - i5) / rate));
}

double reverbT60 (int type, float decay)
{
    FxSettings s;
    s.reverb.on = true;
    s.reverb.type = type;
    s.reverb.mix = 1.0f;
    s.reverb.b = 1.0f;
    s.reverb.decay = decay;
    s.reverb.preDelay = 0.0f;
    const int n = (int)rate * 8;
    auto b = impulse (n);
    FxUnit::renderOffline (b, rate, s, 120.0);
    // The dry impulse would outweigh the tail in the energy sum and push the curve below -5 dB at
    // once.
    b.setSample (0, 0, 0.0f); // drop the dry impulse
    return measureT60 (b.getReadPointer (0), n);
}
} // namespace

TEST (FxDelay, EchoesArriveAtTheSetTimeAndFallByTheRepeat)
{
    // Type 1 sends its echoes to alternate sides and has a test of its own below.
    for (int type : {0, 2})
    {
        const float repeat = 0.5f;
        auto b = impulse ((int)rate);
        FxUnit::renderOffline (b, rate, delaySettings (type, 0.25f, repeat), 120.0);
        const float* d = b.getReadPointer (0);

        // Energy-weighted arrival of the first two echoes (the tape's wow moves them slightly).
        auto echo = [&] (int around, double& when)
        {
            // Looks 600 samples, or 12.5 ms, to either side. Weighting by absolute value places an
            // echo that filtering has spread out at its centre rather than at its highest sample.
            double sum = 0.0, weighted = 0.0;
            for (int i = around - 600; i < around + 600; ++i)
            {
                sum += std::abs (d[i]);
                weighted += std::abs (d[i]) * i;
            }
            when = weighted / sum;
            // The signed sum is the echo's gain at zero frequency, which spreading over
            // neighbouring samples does not change, so the first echo can be held to 1.0 within
            // 0.02.
            double total = 0.0;
            for (int i = around - 600; i < around + 600; ++i)
                total += d[i];
            return total;
        };
        double t1 = 0, t2 = 0;
        // 0.25 s at 48 kHz is 12000 samples, so the echoes are due at 12000 and 24000.
        const double e1 = echo (12000, t1), e2 = echo (24000, t2);
        const double tolerance = type == 2 ? 60.0 : 2.0;
        EXPECT_NEAR (t1, 12000.0, tolerance) << type;
        EXPECT_NEAR (t2 - t1, 12000.0, tolerance) << type;
        EXPECT_NEAR (e1, 1.0, 0.02) << type;
        // The clean type must lose exactly the repeat times 0.88 on each pass, here 0.44; the tape
        // type only has to keep an audible second echo.
        if (type == 0)
            EXPECT_NEAR (e2 / e1, 0.88 * repeat, 0.01);
        else
            EXPECT_GT (e2 / e1, 0.1); // tape saturates the repeats
        // Starts after the dry impulse and stops 1000 samples short of the echo, which leaves room
        // for the tape's movement and spreading.
        for (int i = 1; i < 11000; ++i)
            ASSERT_EQ (d[i], 0.0f) << "nothing before the first echo, type " << type;
    }
}

TEST (FxDelay, PingPongAlternatesSides)
{
    auto b = impulse ((int)rate);
    FxUnit::renderOffline (b, rate, delaySettings (1, 0.1f, 0.6f), 120.0);
    auto energy = [&] (int channel, int around)
    {
        double e = 0.0;
        for (int i = around - 200; i < around + 200; ++i)
            e += std::abs (b.getSample (channel, i));
        return e;
    };
    // The impulse enters both channels, yet the echoes at 4800, 9600 and 14400 must come out left,
    // right, left. The falling limits leave room for a repeat of 0.6.
    EXPECT_GT (energy (0, 4800), 0.9);
    EXPECT_LT (energy (1, 4800), 1.0e-6);
    EXPECT_GT (energy (1, 9600), 0.4);
    EXPECT_LT (energy (0, 9600), 1.0e-6);
    EXPECT_GT (energy (0, 14400), 0.2);
}

TEST (FxDelay, SyncedTimesFollowTheTempoAndClamp)
{
    // Twelve steps are numbered 0 to 11: 0.5 * 11 = 5.5 rounds up to 6, and input outside 0 to 1
    // stops at the nearest end.
    EXPECT_EQ (toTwelveStep (0.5f), 6);
    EXPECT_EQ (toTwelveStep (1.0f), 11);
    EXPECT_EQ (toTwelveStep (3.0f), 11);
    EXPECT_EQ (toTwelveStep (-1.0f), 0);
    EXPECT_STREQ (noteDivisions[toTwelveStep (0.5f)].label, "1/4");
    // A quarter note lasts 0.5 s at 120 BPM, so that is the tempo a value of 0 falls back to.
    EXPECT_DOUBLE_EQ (syncedDelaySeconds (0.5f, 0.0), 0.5);
    // A whole note at 20 BPM would last 12 s and is held to 8; very short times stop at 0.05 s.
    EXPECT_DOUBLE_EQ (syncedDelaySeconds (1.0f, 20.0), 8.0);
    EXPECT_DOUBLE_EQ (syncedDelaySeconds (0.0f, 1000.0), 0.05);
    EXPECT_FLOAT_EQ (fromTwelveStep (-3), 0.0f);
    EXPECT_FLOAT_EQ (fromTwelveStep (40), 1.0f);

    // "1/1" at 20 BPM is clamped to 8 s, which the line still holds.
    FxSettings s;
    s.delay.on = true;
    s.delay.mix = 1.0f;
    s.delay.a = 1.0f;
    s.delay.b = 0.0f;
    const int n = (int)rate * 9;
    auto b = impulse (n, 1);
    FxUnit::renderOffline (b, rate, s, 20.0);
    const float* d = b.getReadPointer (0);
    // Starts at 1 because the dry impulse at 0 would otherwise win the search.
    int peak = 1;
    for (int i = 1; i < n; ++i)
        if (std::abs (d[i]) > std::abs (d[peak]))
            peak = i;
    EXPECT_EQ (peak, (int)(8 * rate));
}

// T30 of an impulse response: the Schroeder decay's least-squares slope from -5 to -35 dB,
// extended to 60 dB.
double measureT30 (const float* wet, int n)
{
    std::vector<double> edc ((size_t)n);
    double acc = 0.0;
    for (int i = n - 1; i >= 0; --i)
    {
        acc += (double)wet[i] * wet[i];
        edc[(size_t)i] = acc;
    }
    double st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0;
    int points = 0;
    for (int i = 0; i < n; ++i)
    {
        const double db = 10.0 * std::log10 (edc[(size_t)i] / edc[0]);
        // Skips the first 5 dB, where early reflections shape the curve, and ends at -35 dB,
        // before the cut-off end of the recording bends it.
        if (db > -5.0)
            continue;
        if (db < -35.0)
            break;
        const double t = i / rate;
        st += t;
        sl += db;
        stt += t * t;
        stl += t * db;
        ++points;
    }
    if (points < 2)
        return 0.0;
    // The least-squares slope in dB per second, negative for a decaying tail: -30 gives 2 s. Using
    // all points between the limits makes it steadier than the two-point measure above.
    const double slope = (points * stl - st * sl) / (points * stt - st * st);
    return -60.0 / slope;
}

// The Decay knob tells the time the tail really takes to fall 60 dB, whatever the type, size,
// damping and low cut around it: a T30 of the rendered impulse response agrees within 7 %.
TEST (FxReverb, DecayTellsTheTimeTheTailTakesToFall60dB)
{
    struct Case
    {
        int type;
        float decay, size, damping, lowCut;
    };
    const Case cases[] = {
        {0, 0.45f, 0.55f, 0.35f, 0.2f}, // the panel's defaults
        {0, 0.1f, 0.2f, 0.1f, 0.2f},    {0, 0.8f, 0.9f, 0.9f, 0.5f},    {1, 0.45f, 0.55f, 0.35f, 0.2f},
        {1, 0.2f, 0.9f, 0.0f, 0.0f},    {1, 0.7f, 0.3f, 1.0f, 0.8f},    {2, 0.45f, 0.55f, 0.35f, 0.2f},
        {2, 0.6f, 0.1f, 0.6f, 0.3f},    {3, 0.45f, 0.55f, 0.35f, 0.2f}, {3, 0.3f, 1.0f, 0.2f, 0.6f},
    };
    for (const auto& c : cases)
    {
        FxSettings s;
        s.reverb.on = true;
        s.reverb.type = c.type;
        s.reverb.mix = 1.0f;
        s.reverb.a = c.size;
        s.reverb.b = c.damping;
        s.reverb.decay = c.decay;
        s.reverb.lowCut = c.lowCut;
        s.reverb.preDelay = 0.0f;
        const double told = reverbDecaySeconds (s.reverb, rate);
        SCOPED_TRACE (juce::String ("type ") + juce::String (c.type) + ", decay " + juce::String (c.decay) + ", size " +
                      juce::String (c.size) + ", damping " + juce::String (c.damping) + ", low cut " +
                      juce::String (c.lowCut) + ": told " + juce::String (told, 3) + " s");
        // Renders well past the -35 dB point: a told time of 2 s gets 4 s, while the fit needs
        // about 1.2 s of it.
        const int n = (int)(rate * (1.5 * told + 1.0));
        auto b = impulse (n);
        FxUnit::renderOffline (b, rate, s, 120.0);
        // Both channels are measured, so the dry impulse has to go from each of them.
        b.setSample (0, 0, 0.0f); // the dry impulse
        b.setSample (1, 0, 0.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            const double measured = measureT30 (b.getReadPointer (ch), n);
            EXPECT_NEAR (told, measured, 0.07 * measured) << "channel " << ch << " measured " << measured;
        }
    }
}

TEST (FxReverb, TailDecaysAtTheDesignedRateAndGrowsWithDecay)
{
    // Designed reverberation time 60^decay * 0.25 * the type's factor; damping shortens it a little.
    const double hallShort = reverbT60 (1, 0.2f), hallLong = reverbT60 (1, 0.6f);
    // For the hall these are about 0.71 s and 3.65 s, a ratio of 60^0.4 = 5.1. The limits are
    // uneven because damping, set to its maximum in the helper, can only shorten the tail.
    const double designShort = std::pow (60.0, 0.2) * 0.25 * 1.25, designLong = std::pow (60.0, 0.6) * 0.25 * 1.25;
    EXPECT_GT (hallShort, 0.6 * designShort);
    EXPECT_LT (hallShort, 1.15 * designShort);
    EXPECT_GT (hallLong, 0.6 * designLong);
    EXPECT_LT (hallLong, 1.15 * designLong);
    EXPECT_GT (hallLong / hallShort, 3.0);

    const double room = reverbT60 (0, 0.4f);
    EXPECT_GT (room, 0.6 * std::pow (60.0, 0.4) * 0.25 * 0.55);
    EXPECT_LT (room, 1.15 * std::pow (60.0, 0.4) * 0.25 * 0.55);
}

// Blocks of one sample read every line one sample at a time; long blocks let the lines that do
// not swing read whole runs at once. Both give the same sound to the last bit, at rates and
// sizes whose read positions cross the lines' wraps and powers of two.
TEST (FxReverb, OneSampleBlocksAndLongBlocksGiveTheSameSound)
{
    for (const double r : {22050.0, 44100.0, 96000.0})
        for (const float size : {0.0f, 0.6f, 1.0f})
            for (const float movement : {0.0f, 0.8f})
            {
                FxSettings s;
                s.reverb.on = true;
                s.reverb.type = size > 0.5f ? 1 : 3;
                s.reverb.mix = 0.8f;
                s.reverb.a = size;
                s.reverb.decay = 0.7f;
                s.reverb.movement = movement;
                const int n = (int)r * 2;
                juce::AudioBuffer<float> noise (2, n);
                juce::Random random (7);
                // Noise fills the first quarter and silence the rest, so the comparison covers
                // both the driven sound and the free tail.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        noise.setSample (c, i, i < n / 4 ? random.nextFloat() - 0.5f : 0.0f);
                auto whole = noise, single = noise;
                FxUnit::renderOffline (whole, r, s, 120.0);
                FxUnit unit;
                unit.prepare (r);
                // The same unit must take all the calls, as its lines and modulation carry on from
                // sample to sample.
                for (int i = 0; i < n; ++i)
                    unit.process (single, i, 1, s, 120.0);
                // Compares the raw bytes, four per float, which is stricter than comparing values:
                // 0.0 and -0.0 would count as different.
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ (std::memcmp (whole.getReadPointer (c), single.getReadPointer (c), (size_t)n * 4), 0)
                        << r << " Hz, size " << size << ", movement " << movement << ", channel " << c;
            }
}

TEST (FxReverb, PreDelayHoldsTheTailBackAndMonoWritesOneChannel)
{
    FxSettings s;
    s.reverb.on = true;
    s.reverb.mix = 1.0f;
    s.reverb.preDelay = 1.0f; // 250 ms
    auto b = impulse ((int)rate, 1);
    FxUnit::renderOffline (b, rate, s, 120.0);
    const float* d = b.getReadPointer (0);
    EXPECT_FLOAT_EQ (d[0], 0.5f); // dry = 1 - 0.5 * mix
    // The pre-delay of 250 ms is 12000 samples, and until then the output must be exactly zero,
    // not just quiet.
    for (int i = 1; i < 12000; ++i)
        ASSERT_EQ (d[i], 0.0f) << i;
    double tail = 0.0;
    for (int i = 12000; i < 24000; ++i)
        tail += std::abs (d[i]);
    EXPECT_GT (tail, 0.1);
}

TEST (FxReverb, TypeChangeClearsTheTailButSizeDoesNot)
{
    FxUnit unit;
    unit.prepare (rate);
    FxSettings s;
    s.reverb.on = true;
    s.reverb.type = 1;
    s.reverb.mix = 1.0f;
    juce::AudioBuffer<float> b (2, 4800);
    // Fills a fresh unit with the hall's tail, then feeds it silence under the next settings, so
    // whatever is heard was stored before the change. It reads s by reference, which is why the
    // variants below are made as copies.
    auto tailAfter = [&] (FxSettings next)
    {
        FxUnit u;
        u.prepare (rate);
        auto excite = impulse (4800);
        u.process (excite, 0, 4800, s, 120.0);
        b.clear();
        u.process (b, 0, 4800, next, 120.0);
        return b.getMagnitude (0, 4800);
    };
    FxSettings plate = s;
    plate.reverb.type = 2;
    FxSettings bigger = s;
    bigger.reverb.a = 0.9f;
    EXPECT_EQ (tailAfter (plate), 0.0f);
    EXPECT_GT (tailAfter (bigger), 1.0e-3f);
}

TEST (FxChorus, VibratoSweepsThePitchAtTheLfoRate)
{
    FxSettings s;
    s.chorus.on = true;
    s.chorus.type = 2; // vibrato: wet only
    s.chorus.mix = 1.0f;
    s.chorus.a = 0.5f;
    s.chorus.b = 0.5f;
    const int n = (int)rate * 4;
    const double f0 = 1000.0;
    auto b = unitSignals::sine (f0, rate, n, 0.5f, 1);
    FxUnit::renderOffline (b, rate, s, 120.0);

    // Instantaneous frequency from interpolated upward zero crossings.
    const float* d = b.getReadPointer (0);
    std::vector<double> crossings;
    // Skips the first 0.1 s while the delay line fills. A straight line between the two samples
    // places the crossing: -0.25 followed by 0.75 puts it a quarter of the way along.
    for (int i = 4800; i < n; ++i)
        if (d[i - 1] < 0.0f && d[i] >= 0.0f)
            crossings.push_back (i - 1 + d[i - 1] / (d[i - 1] - d[i]));
    std::vector<double> freq, when;
    for (size_t k = 1; k < crossings.size(); ++k)
    {
        freq.push_back (rate / (crossings[k] - crossings[k - 1]));
        when.push_back (0.5 * (crossings[k] + crossings[k - 1]));
    }
    const auto [lo, hi] = std::minmax_element (freq.begin(), freq.end());

    // The delay sweeps depth * (sin + 1) / 2, so the pitch swings by f0 * depth * pi * lfo.
    const double lfo = 0.5 * 7.0 + 0.15, depth = 0.005 * 0.5 + 0.0003;
    const double swing = f0 * depth * juce::MathConstants<double>::pi * lfo;
    EXPECT_NEAR (*hi - f0, swing, 0.1 * swing);
    EXPECT_NEAR (f0 - *lo, swing, 0.1 * swing);

    // Modulation rate from the upward mean crossings of the frequency curve.
    std::vector<double> up;
    // The frequency curve rises through f0 once per modulation cycle, so the spacing of these
    // crossings is the modulation period.
    for (size_t k = 1; k < freq.size(); ++k)
        if (freq[k - 1] < f0 && freq[k] >= f0)
            up.push_back (when[k]);
    ASSERT_GE (up.size(), 5u);
    // A run of crossings spans one period fewer than its count. The times are in samples, so
    // multiplying by the rate gives Hz.
    const double measuredRate = (up.size() - 1) * rate / (up.back() - up.front());
    EXPECT_NEAR (measuredRate, lfo, 0.03 * lfo);
}

TEST (FxChorus, FlangerFeedsBackAndChorusMixesDry)
{
    FxSettings s;
    s.chorus.on = true;
    s.chorus.type = 0;
    s.chorus.mix = 0.0f;
    auto b = unitSignals::noise (4800, 2, 3);
    auto copy = b;
    FxUnit::renderOffline (b, rate, s, 120.0);
    EXPECT_LT (unitSignals::maxDifference (b, copy), 1.0e-6f); // mix 0 passes the dry sound

    // A flanger's feedback makes an impulse ring on past the sweep's longest delay.
    s.chorus.type = 1;
    s.chorus.mix = 1.0f;
    s.chorus.b = 1.0f;
    auto imp = impulse (4800);
    FxUnit::renderOffline (imp, rate, s, 120.0);
    EXPECT_GT (imp.getMagnitude (0, 1000, 3800), 0.01f);
}

TEST (FxUnit, UnpreparedOrInactiveLeavesAudioAlone)
{
    FxSettings s;
    s.reverb.on = true;
    s.reverb.mix = 1.0f;
    FxUnit unprepared;
    auto b = unitSignals::noise (2048, 2, 5);
    // The reverb is on at full mix, so the missing prepare call is the one reason for the audio to
    // stay as it was.
    auto copy = b;
    unprepared.process (b, 0, 2048, s, 120.0);
    EXPECT_EQ (unitSignals::maxDifference (b, copy), 0.0f);

    FxUnit unit;
    unit.prepare (800.0); // counts as 48000
    FxSettings off;
    EXPECT_FALSE (isFxActive (off));
    unit.process (b, 0, 2048, off, 120.0);
    EXPECT_EQ (unitSignals::maxDifference (b, copy), 0.0f);

    FxSettings single;
    // The single-effect form counts as active with no slot on, whereas a slot that is on with its
    // mix at 0 does not count, as the harmonizer shows.
    single.on = true;
    single.kind = 2;
    EXPECT_TRUE (isFxActive (single));
    FxSettings harmony;
    harmony.harmonizer.on = true;
    EXPECT_TRUE (isFxActive (harmony));
    harmony.harmonizer.mix = 0.0f;
    EXPECT_FALSE (isFxActive (harmony));
}

TEST (FxUnit, SlotSwitchedOffAndOnStartsWithEmptyLines)
{
    FxUnit unit;
    unit.prepare (rate);
    auto on = delaySettings (0, 0.05f, 0.0f);
    auto excite = impulse (1200);
    unit.process (excite, 0, 1200, on, 120.0); // the echo is still in the line at 2400
    FxSettings off = on;
    off.delay.on = false;
    off.reverb.on = true; // something else keeps the unit active
    off.reverb.mix = 0.0f;
    juce::AudioBuffer<float> b (2, 4800);
    b.clear();
    // By now 1800 samples have passed, so the echo due at 2400 has not sounded yet. Whether a kept
    // line stood still or ran on meanwhile, the echo would fall inside the last block.
    unit.process (b, 0, 600, off, 120.0);
    b.clear();
    unit.process (b, 0, 4800, on, 120.0);
    EXPECT_EQ (b.getMagnitude (0, 4800), 0.0f);
}

TEST (FxUnit, SingleEffectFormRunsWhenNoSlotIsOn)
{
    FxSettings s;
    s.on = true;
    s.kind = 2;
    s.mix = 1.0f;
    s.b = 0.0f;
    s.delay.timeSync = false;
    // Sets 100 ms, or 4800 samples. The single form takes its mix from the top level but its time
    // from the delay's settings.
    s.delay.freeTime = (float)(std::log (100.0) / std::log (2000.0));
    auto b = impulse (9600);
    FxUnit::renderOffline (b, rate, s, 120.0);
    EXPECT_NEAR (b.getSample (0, 4800), 1.0f, 1.0e-4f);

    // Wraps one slot's settings in the single-effect form: the kind comes from the second
    // argument, the slots are off, and the values are found under delay even though they came from
    // the reverb.
    const auto slot = fxSettingsForSlot (s.reverb, 1);
    EXPECT_EQ (slot.kind, 1);
    EXPECT_FALSE (slot.reverb.on);
    EXPECT_FALSE (slot.delay.on);
    EXPECT_EQ (slot.delay.decay, s.reverb.decay);
}
