/*
 * Feeds sines, silence and noise to the pitch detector one sample at a time and checks the
 * frequencies it publishes. A true result from push marks a new reading, which is the moment to
 * fetch the frequency. Where aubiopitch is installed, its reading of the same sine serves as a
 * second reference.
 */
#include "fx/pitch-detector.h"
#include "rig/test-environment.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The last published frequency after half a second of a sine.
float detect (double hz, double rate)
{
    // A new detector for each call keeps earlier sines out of the reading. The result stays 0 if
    // nothing is published.
    PitchDetector detector;
    detector.prepare (rate);
    float last = 0.0f;
    const int samples = (int)(rate * 0.5);
    for (int i = 0; i < samples; ++i)
        if (detector.push (0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate)))
            last = detector.getFrequency();
    return last;
}

// aubio's YIN reading of the same sine, averaged over its steady frames; 0 when aubio is absent.
double aubioYin (double hz, double rate, const juce::File& folder)
{
    const auto file = folder.getChildFile ("sine-" + juce::String (hz, 1) + "-" + juce::String ((int)rate) + ".wav");
    if (!unitSignals::writeWav (file, unitSignals::sine (hz, rate, (int)rate, 0.5f, 1), rate))
        return 0.0;
    const auto out =
        unitSignals::runProgram ({"aubiopitch", "-p", "yin", "-B", "4096", "-H", "512", "-i", file.getFullPathName()});
    double sum = 0.0;
    int count = 0;
    auto lines = juce::StringArray::fromLines (out);
    // Drops ten lines at each end, where the analysis window is not yet steady. Output of 20 lines
    // or fewer leaves nothing to average and gives 0.
    for (int i = 10; i < lines.size() - 10; ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], " ", "");
        // Frames without a pitch read 0 and would pull the average down.
        if (fields.size() >= 2 && fields[1].getDoubleValue() > 0.0)
        {
            sum += fields[1].getDoubleValue();
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}
} // namespace

TEST (PitchDetector, SinesReadWithinTwoTenthsOfAHertzBesideAubio)
{
    const bool haveAubio = rig::hasProgram ("aubiopitch");
    rig::TempFolder folder;
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        for (double hz : {60.0, 82.4, 110.0, 196.0, 261.63, 440.0, 523.25, 777.7, 987.77, 1100.0, 1200.0})
        {
            const float ours = detect (hz, rate);
            EXPECT_NEAR (ours, hz, 0.2) << hz << " Hz at " << rate;
            if (haveAubio && (hz == 60.0 || hz == 261.63 || hz == 777.7 || hz == 1200.0))
            {
                // A 0 from a failed write or empty output makes the comparison fail, not pass
                // unnoticed.
                const double theirs = aubioYin (hz, rate, folder.get());
                // aubio's own YIN is within about 0.4 Hz on these sines; both must agree with it.
                EXPECT_NEAR (ours, theirs, 0.6) << hz << " Hz at " << rate << " (aubio " << theirs << ")";
            }
        }
    }
    // Skipping comes last, so the checks against the true frequencies have already run.
    if (!haveAubio)
        GTEST_SKIP() << "aubiopitch not installed: checked against the true frequencies only";
}

TEST (PitchDetector, SilenceAndNoiseTellNoPitch)
{
    PitchDetector detector;
    detector.prepare (48000.0);
    bool published = false;
    // Silence must still publish readings, with frequency 0 meaning no pitch.
    for (int i = 0; i < 48000; ++i)
        published |= detector.push (0.0f);
    EXPECT_TRUE (published);
    EXPECT_EQ (detector.getFrequency(), 0.0f);
    EXPECT_EQ (detector.getConfidence(), 0.0f);

    // White noise has no period: the curve never dips below the threshold.
    juce::Random random (7);
    int pitched = 0, analyses = 0;
    for (int i = 0; i < 48000; ++i)
        if (detector.push (random.nextFloat() - 0.5f))
        {
            ++analyses;
            pitched += detector.getFrequency() > 0.0f ? 1 : 0;
        }
    // More than 100 analyses in 48000 samples means at least one per 480 on average, so the ratio
    // below rests on enough readings.
    EXPECT_GT (analyses, 100);
    EXPECT_LT (pitched, analyses / 10);
}

TEST (PitchDetector, LowRatesArePreparedAs48k)
{
    PitchDetector a, b;
    a.prepare (800.0);
    b.prepare (48000.0);
    // A rate of 800 is replaced by 48000, so both detectors end up with the same working rate.
    EXPECT_EQ (a.getWorkingRate(), b.getWorkingRate());
    EXPECT_NEAR (detect (440.0, 48000.0), 440.0, 0.2);
}
