/*
 * Checks the equaliser against an outside reference, at the limits of its filter design, and for
 * audio that it must leave alone. The reference test sends an impulse through the unit, takes its
 * spectrum at chosen frequencies, and has a Python script compute the same curve from the
 * coefficients the unit designs. Design and processing are thus tested against each other: a wrong
 * recursion shows up even where the coefficients are right. That test is skipped when Python or
 * SciPy is missing, while the others need neither.
 */
#include "fx/eq-unit.h"

#include "rig/test-environment.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

namespace
{
constexpr double rate = 48000.0;

// Magnitude in dB of a float impulse response at one frequency.
double responseDb (const float* h, int n, double hz)
{
    // Evaluates the Fourier sum at one frequency, turning the phasor by a fixed step for each
    // sample instead of calling sine and cosine.
    std::complex<double> sum, phasor (1.0, 0.0);
    const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / rate);
    for (int i = 0; i < n; ++i)
    {
        sum += (double)h[i] * phasor;
        phasor *= step;
        // Repeated multiplication gathers rounding error, so every 4096 samples the phasor is set
        // afresh from the exact angle of the next sample.
        if ((i & 4095) == 4095)
            phasor = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / rate * (i + 1));
    }
    // The floor keeps log10 away from zero: a silent response reads -600 dB instead of minus
    // infinity.
    return 20.0 * std::log10 (std::max (std::abs (sum), 1e-30));
}

EqSettings randomSettings (std::mt19937& rng)
{
    // Draws come from the caller's generator in sequence, so adding or moving one changes the
    // bands that follow. The standard does not fix how distributions map the generator's output,
    // so another standard library may give other settings.
    auto uni = [&] (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (rng); };
    EqSettings s;
    s.setDefaultBands();
    s.on = true;
    for (auto& b : s.bands)
    {
        b.on = uni (0, 1) < 0.6;
        b.type = std::uniform_int_distribution<int> (0, 5) (rng);
        // Spreads frequencies evenly by ratio, from 20 * 1000^0.1, about 40 Hz, to 20 * 1000^0.95,
        // about 14.2 kHz. This stays below the 21.6 kHz design limit at 48 kHz.
        b.hz = (float)(20.0 * std::pow (1000.0, uni (0.1, 0.95)));
        b.db = (float)uni (-12, 12);
        // Drawing the logarithm gives narrow and wide bands equal weight: the middle of the range
        // is sqrt(0.3 * 6), about 1.34, not 3.15.
        b.q = (float)std::exp (uni (std::log (0.3), std::log (6.0)));
        b.slope = std::array<int, 3>{12, 24, 96}[(size_t)std::uniform_int_distribution<int> (0, 2) (rng)];
    }
    return s;
}
} // namespace

TEST (EqUnit, ImpulseResponseMatchesScipyFreqzOfItsCoefficients)
{
    const juce::File python ("/usr/bin/python3");
    if (!python.existsAsFile())
        GTEST_SKIP() << "python3 is not installed";

    rig::TempFolder temp;
    std::mt19937 rng (2024);
    std::vector<double> freqs;
    // Steps evenly by ratio from 25 Hz at i = 0 to 25 * 800 = 20000 Hz at i = 47.
    for (int i = 0; i < 48; ++i)
        freqs.push_back (25.0 * std::pow (800.0, i / 47.0));

    constexpr int configs = 12;
    // About 2.7 s at 48 kHz, which gives low, narrow bands time to ring out; cutting them short
    // would bend the measured curve.
    constexpr int length = 1 << 17;
    juce::String coefficients;
    std::vector<std::vector<double>> measured;

    for (int c = 0; c < configs; ++c)
    {
        const auto settings = randomSettings (rng);
        juce::StringArray sections;
        for (auto& band : settings.bands)
        {
            // Eight entries hold the steepest slope, 96 dB, at 12 dB for each section.
            BiquadCoefficients table[8];
            const int n = EqUnit::designSections (rate, band, table);
            // Nine significant digits bring a float back exactly, so the script works with the
            // same coefficients and not with rounded ones.
            for (int s = 0; s < n; ++s)
                sections.add (juce::String::formatted ("%.9g %.9g %.9g %.9g %.9g", table[s].b0, table[s].b1,
                                                       table[s].b2, table[s].a1, table[s].a2));
        }
        coefficients << "config " << sections.size() << "\n" << sections.joinIntoString ("\n") << "\n";

        juce::AudioBuffer<float> impulse (1, length);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        // A new unit for each configuration keeps the ringing of the previous filters out of this
        // impulse response.
        EqUnit unit;
        juce::Random random (c);
        unitSignals::inRandomBlocks (impulse, random, 8192,
                                     [&] (auto& b, int start, int count)
                                     { unit.process (b, start, count, settings, rate); });
        std::vector<double> row;
        for (double f : freqs)
            row.push_back (responseDb (impulse.getReadPointer (0), length, f));
        measured.push_back (row);
    }

    juce::StringArray freqText;
    for (double f : freqs)
        freqText.add (juce::String (f, 6));
    const auto coeffFile = temp / "coefficients.txt";
    // The script depends on this layout: the frequencies on the first line, then for each
    // configuration a header with its section count and one line of five coefficients per section.
    ASSERT_TRUE (coeffFile.replaceWithText (freqText.joinIntoString (" ") + "\n" + coefficients));
    const auto script = temp / "freqz.py";
    // The sections run in series, so the script multiplies their complex responses, starting from
    // ones. It puts in the leading denominator 1.0 that the coefficient lines leave out, and
    // prints one row of decibels per configuration.
    ASSERT_TRUE (script.replaceWithText (R"(
import sys
try:
    import numpy as np, scipy.signal as sg
except ImportError:
    print("no scipy"); sys.exit(0)
lines = open(sys.argv[1]).read().split("\n")
freqs = np.array([float(x) for x in lines[0].split()])
i = 1
while i < len(lines) and lines[i].startswith("config"):
    n = int(lines[i].split()[1]); i += 1
    h = np.ones(len(freqs), dtype=complex)
    for _ in range(n):
        b0, b1, b2, a1, a2 = [float(x) for x in lines[i].split()]; i += 1
        _, hs = sg.freqz([b0, b1, b2], [1.0, a1, a2], worN=freqs, fs=48000.0)
        h *= hs
    print(" ".join("%.6f" % v for v in 20 * np.log10(np.maximum(np.abs(h), 1e-30))))
)"));
    const auto out =
        unitSignals::runProgram ({python.getFullPathName(), script.getFullPathName(), coeffFile.getFullPathName()});
    // The script also ends normally without SciPy, so its printed text is what tells a skip from a
    // result.
    if (out.trim() == "no scipy")
        GTEST_SKIP() << "python3-scipy is not installed";
    const auto rows = juce::StringArray::fromLines (out.trim());
    ASSERT_EQ (rows.size(), configs) << out;

    int compared = 0;
    for (int c = 0; c < configs; ++c)
    {
        const auto values = juce::StringArray::fromTokens (rows[c], " ", "");
        ASSERT_EQ (values.size(), (int)freqs.size());
        for (size_t k = 0; k < freqs.size(); ++k)
        {
            const double reference = values[(int)k].getDoubleValue();
            if (reference < -40.0)
                continue; // deep stop bands are below the float filter's noise
            EXPECT_NEAR (measured[(size_t)c][k], reference, 0.05) << "config " << c << " at " << freqs[k] << " Hz";
            ++compared;
        }
    }
    // Guards against a pass with hardly any comparisons: more than 240 of the 576 points must lie
    // above the -40 dB cut-off.
    EXPECT_GT (compared, configs * 20);
}

TEST (EqUnit, DesignEdgeCases)
{
    EqBand bell;
    bell.on = true;
    bell.type = 0;
    bell.db = 0.0f;
    const auto identity = EqUnit::designBand (rate, bell);
    // At 0 dB the numerator must equal the denominator, so that the two cancel and the bell
    // changes nothing.
    EXPECT_NEAR (identity.b0, 1.0f, 1e-6);
    EXPECT_NEAR (identity.b1, identity.a1, 1e-6);
    EXPECT_NEAR (identity.b2, identity.a2, 1e-6);

    EqBand cut;
    cut.on = true;
    cut.type = 2;
    cut.hz = 200.0f;
    cut.slope = 96;
    BiquadCoefficients table[8];
    // Each second-order section gives 12 dB per octave: 96 / 12 = 8 sections and 24 / 12 = 2.
    EXPECT_EQ (EqUnit::designSections (rate, cut, table), 8);
    cut.slope = 24;
    EXPECT_EQ (EqUnit::designSections (rate, cut, table), 2);

    // A high cut above 0.45 x rate is designed at 21.6 kHz, and 800 Hz counts as 48 kHz.
    EqBand high;
    high.type = 3;
    high.hz = 30000.0f;
    EqBand atLimit = high;
    atLimit.hz = 21600.0f;
    const auto a = EqUnit::designBand (rate, high), b = EqUnit::designBand (rate, atLimit);
    EXPECT_FLOAT_EQ (a.b0, b.b0);
    EXPECT_FLOAT_EQ (a.a1, b.a1);
    const auto c = EqUnit::designBand (800.0, atLimit);
    EXPECT_FLOAT_EQ (c.a1, b.a1);
    EqBand low = high;
    // The lower limit is 20 Hz, so a band at 5 Hz gets the same design as one at 20 Hz.
    low.hz = 5.0f;
    EqBand twenty = high;
    twenty.hz = 20.0f;
    EXPECT_FLOAT_EQ (EqUnit::designBand (rate, low).a1, EqUnit::designBand (rate, twenty).a1);
}

TEST (EqUnit, OffChannelsAndMemory)
{
    EqSettings s;
    s.setDefaultBands();
    s.on = true;
    auto buffer = unitSignals::noise (512, 4, 7);
    auto original = buffer;
    EqUnit unit;
    unit.process (buffer, 0, 512, s, rate);
    EXPECT_EQ (unitSignals::maxDifference (buffer, original), 0.0f) << "all bands off leaves the block alone";

    s.bands[1].on = true;
    s.bands[1].db = 9.0f;
    unit.process (buffer, 0, 512, s, rate);
    // Just the first two channels are filtered. The earlier call changed nothing, so the original
    // is still the right thing to compare channels 2 and 3 with.
    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
    // Shows that the band did run; without this, a unit that ignored the buffer would pass the
    // loop above.
    EXPECT_GT (std::abs (buffer.getSample (0, 100) - original.getSample (0, 100)), 0.0f);

    // Live in random blocks and offline in one go give the same result.
    auto live = unitSignals::noise (20000, 2, 3);
    auto offline = live;
    EqUnit liveUnit;
    juce::Random random (11);
    unitSignals::inRandomBlocks (live, random, 8192,
                                 [&] (auto& b, int st, int n) { liveUnit.process (b, st, n, s, rate); });
    EqUnit::renderOffline (offline, rate, s);
    EXPECT_EQ (unitSignals::maxDifference (live, offline), 0.0f);
}
