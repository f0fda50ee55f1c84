/*
 * Checks the EQ's frequency response curve, first against SciPy and then at its limits. The first
 * test designs the sections of each band, hands them to a Python process as text and compares the
 * decibels it prints with the curve drawn for the same settings and rate. The second needs no
 * Python: it changes one settings object step by step, so a later check still holds the bands
 * switched on earlier.
 */
#include "devices/eq-response.h"
#include "fx/eq-unit.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// An interpreter counts only if it prints exactly "ok". A Python without SciPy starts as well, but
// its output is an error text, so the next path is tried. An empty result lets the caller skip.
juce::String pythonWithScipy()
{
    for (auto path : {"/usr/bin/python3", "python3"})
    {
        juce::ChildProcess probe;
        if (probe.start (juce::StringArray{path, "-c", "import scipy.signal; print('ok')"}) &&
            probe.readAllProcessOutput().trim() == "ok")
            return path;
    }
    return {};
}

// Uses each band type from 0 to 5 once, so that one comparison covers them all, with cuts of both
// few and many sections.
EqSettings mixedSettings()
{
    EqSettings s;
    s.setDefaultBands();
    s.on = true;
    s.bands[0] = {true, 2, 80.0f, 0.0f, 0.5f, 24};    // low cut, 2 sections, soft corner
    s.bands[1] = {true, 0, 300.0f, -7.5f, 2.0f, 12};  // bell
    s.bands[2] = {true, 1, 1200.0f, 0.0f, 4.0f, 12};  // notch
    s.bands[3] = {true, 4, 150.0f, 5.0f, 0.7f, 12};   // low shelf
    s.bands[4] = {true, 5, 6000.0f, -4.0f, 0.7f, 12}; // high shelf
    s.bands[5] = {true, 3, 9000.0f, -3.0f, 1.2f, 96}; // high cut, 8 sections, level -3 dB
    return s;
}
} // namespace

TEST (EqResponseCurve, MatchesScipyOnTheSameSections)
{
    const auto python = pythonWithScipy();
    if (python.isEmpty())
        GTEST_SKIP() << "python3-scipy is not installed";

    rig::TempFolder temp;
    // At 30000 Hz half the rate is 15000 Hz, below the curve's 20 kHz end, so this rate also
    // compares the points held at 0.4999 * 30000 = 14997 Hz.
    for (double rate : {48000.0, 44100.0, 30000.0})
    {
        const auto settings = mixedSettings();
        constexpr int count = 257;
        std::vector<float> curve (count);
        eqResponseCurve (settings, rate, curve.data(), count);

        // SciPy wants six numbers a row, b0 b1 b2 a0 a1 a2. The sections carry no a0, so the text
        // puts in a literal 1.
        juce::StringArray sos;
        for (const auto& band : settings.bands)
        {
            BiquadCoefficients sections[8];
            const int n = EqUnit::designSections (rate, band, sections);
            for (int s = 0; s < n; ++s)
                sos.add (juce::String::formatted ("%.12g %.12g %.12g 1 %.12g %.12g", sections[s].b0, sections[s].b1,
                                                  sections[s].b2, sections[s].a1, sections[s].a2));
        }
        const auto file = temp.get().getChildFile ("sos.txt");
        ASSERT_TRUE (file.replaceWithText (sos.joinIntoString ("\n")));
        // The script repeats the curve's spacing, 20 Hz times 1000^(k / (n - 1)), and its upper
        // limit; a change to either in the curve must be made here too. The 1e-9 floor, -180 dB,
        // keeps the logarithm off zero at a notch.
        const juce::String script = R"(
import sys, numpy as np, scipy.signal as sg
sos = np.loadtxt(sys.argv[1], ndmin=2)
rate = float(sys.argv[2]); n = int(sys.argv[3])
f = np.minimum(20.0 * 1000.0 ** (np.arange(n) / (n - 1)), 0.4999 * rate)
_, h = sg.sosfreqz(sos, worN=f, fs=rate)
print(" ".join("%.6f" % v for v in 20 * np.log10(np.maximum(np.abs(h), 1e-9))))
)";
        juce::ChildProcess run;
        ASSERT_TRUE (run.start (juce::StringArray{python, "-c", script, file.getFullPathName(), juce::String (rate),
                                                  juce::String (count)}));
        const auto values = juce::StringArray::fromTokens (run.readAllProcessOutput().trim(), " ", "");
        // A failed script prints an error instead of numbers. Its word count differs, and the test
        // stops here before indexing.
        ASSERT_EQ (values.size(), count);
        for (int k = 0; k < count; ++k)
        {
            const double reference = values[k].getDoubleValue();
            if (reference < -60.0)
                continue; // the single-precision sections have no meaning that deep in a stop band
            EXPECT_NEAR (curve[(size_t)k], reference, 0.01) << "rate " << rate << " point " << k;
        }
    }
}

TEST (EqResponseCurve, PointsSectionsAndRates)
{
    EqSettings s;
    s.setDefaultBands();
    // 99 dB is a filler: a point the curve failed to write would miss the flat check below.
    std::vector<float> out (400, 99.0f);

    // The master switch off is flat whatever the bands hold.
    s.bands[3].on = true;
    s.bands[3].db = 12.0f;
    s.on = false;
    eqResponseCurve (s, 48000.0, out.data(), 400);
    for (float v : out)
        EXPECT_NEAR (v, 0.0f, 1e-6f);

    // A +12 dB bell at 1 kHz reads +12 dB at the point nearest 1 kHz.
    s.on = true;
    s.bands[3].type = 0;
    s.bands[3].hz = 1000.0f;
    s.bands[3].q = 0.7f;
    eqResponseCurve (s, 48000.0, out.data(), 400);
    // Inverts the spacing to find the index: log(50) / log(1000) * 399 is about 225.96, so point
    // 226, which lies at about 1000.6 Hz.
    const int nearest = (int)std::lround (std::log (1000.0 / 20.0) / std::log (1000.0) * 399.0);
    EXPECT_NEAR (out[(size_t)nearest], 12.0f, 0.05f);

    // Cut sections by slope.
    EqBand cut;
    cut.on = true;
    cut.type = 3;
    cut.hz = 1000.0f;
    BiquadCoefficients sections[8];
    // A cut takes one section for each 12 dB of slope: 96 gives 8, 24 gives 2 and 12 gives 1,
    // where the higher q adds none.
    cut.slope = 96;
    EXPECT_EQ (EqUnit::designSections (48000.0, cut, sections), 8);
    cut.slope = 24;
    EXPECT_EQ (EqUnit::designSections (48000.0, cut, sections), 2);
    cut.slope = 12;
    cut.q = 3.0f;
    EXPECT_EQ (EqUnit::designSections (48000.0, cut, sections), 1);

    // At 30 kHz every point above 14997 Hz is evaluated at 14997 Hz.
    s.bands[7].on = true; // high cut at 12 kHz
    eqResponseCurve (s, 30000.0, out.data(), 400);
    // Zero means not taken yet. Of the 400 points, 383 is the first above 14997 Hz; its value is
    // kept, and the points up to 399 must equal it exactly.
    float at14997 = 0.0f;
    EqSettings copy = s;
    std::vector<float> dense (4096);
    eqResponseCurve (copy, 30000.0, dense.data(), 4096);
    for (int k = 0; k < 400; ++k)
    {
        const double f = 20.0 * std::pow (1000.0, k / 399.0);
        if (f > 14997.0)
        {
            if (at14997 == 0.0f)
                at14997 = out[(size_t)k];
            EXPECT_EQ (out[(size_t)k], at14997) << k;
        }
    }
    // The last of 4096 points also asks for 20 kHz and is held at the same frequency, so the
    // number of points must not alter the value.
    EXPECT_EQ (dense.back(), at14997);

    // A count of 1 evaluates 20 Hz only; below 1 writes nothing.
    float one[2] = {5.0f, 7.0f};
    eqResponseCurve (s, 48000.0, one, 0);
    EXPECT_EQ (one[0], 5.0f);
    eqResponseCurve (s, 48000.0, one, 1);
    EXPECT_EQ (one[1], 7.0f);
    EXPECT_NEAR (one[0], 0.0f, 0.5f); // the low cut at 60 Hz is off: about flat at 20 Hz

    // The result stays within 64 and 4096. Between them it is one more than the argument rounded
    // up: 300.2 gives 301 + 1 = 302.
    EXPECT_EQ (eqCurvePointCount (10.0), 64);
    EXPECT_EQ (eqCurvePointCount (300.2), 302);
    EXPECT_EQ (eqCurvePointCount (9000.0), 4096);
}
