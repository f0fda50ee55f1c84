/*
 * Checks the metering and analysis code with synthetic signals whose right answers can be worked
 * out by hand: ring contents, band levels, peak frequency, note names and EQ control texts. Most
 * signals are sines from one helper, passed straight to the function under test. Two tests also
 * hand the same sine, as a WAV file, to an outside program and compare its answer with ours; they
 * skip when that program is not installed. The pitch tracker keeps state between calls, so tests
 * that read sines reset it before each reading.
 */
#include "master/analyzer-taps.h"
#include "master/pitch-reading.h"
#include "master/spectrum-analysis.h"
#include "rig/test-environment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

// Every channel gets the same samples, starting at phase zero, so a mono mix of the buffer equals
// any one channel. The phase is computed in double and only the sine is narrowed to float, which
// keeps long tones on pitch.
juce::AudioBuffer<float> tone (double hz, double rate, int samples, float amplitude = 0.5f, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, amplitude * (float)std::sin (twoPi * hz * i / rate));
    return b;
}

// Returns the child's stdout and stderr merged, so callers can find an error message in the same
// string as a result. A program that cannot be started gives an empty string.
juce::String run (const juce::StringArray& args)
{
    juce::ChildProcess p;
    if (!p.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    // Reading comes before waiting: it drains the pipe until the output ends, so a talkative child
    // cannot block on a full pipe while we wait for its exit.
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    return out;
}

// Writes 32-bit samples. The path must be new, because FileOutputStream starts at the end of an
// existing file. The writer owns the stream and completes the header when it is destroyed on
// return, so the file is ready for another program once this returns.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& b, double rate)
{
    std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (
        new juce::FileOutputStream (file), rate, (unsigned)b.getNumChannels(), 32, {}, 0));
    // ASSERT needs a function returning void, and a failure leaves only this helper, not the test
    // that called it.
    ASSERT_NE (w, nullptr);
    w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}
} // namespace

TEST (AnalyzerTaps, RingsKeepTheNewestSamples)
{
    auto taps = std::make_unique<AnalyzerTaps>();
    juce::AudioBuffer<float> stereo (3, 300);
    for (int i = 0; i < 300; ++i)
    {
        stereo.setSample (0, i, (float)i);
        // Right is left plus 2, so the mean at sample i is i + 1: 1 at the start and 300 at sample
        // 299.
        stereo.setSample (1, i, (float)i + 2.0f);
        stereo.setSample (2, i, 1000.0f);
    }
    // One bad channel must zero the whole mixed sample. Dropping only the NaN would leave half of
    // the right channel's 7, which is 3.5, at index 5.
    stereo.setSample (0, 5, std::numeric_limits<float>::quiet_NaN());
    stereo.setSample (1, 6, std::numeric_limits<float>::infinity());
    taps->write (9, stereo, 0, 300);
    std::vector<float> out (20000);
    ASSERT_EQ (taps->read (9, out.data(), 20000), 300);
    EXPECT_FLOAT_EQ (out[0], 1.0f) << "the mean of left and right; a third channel is ignored";
    EXPECT_FLOAT_EQ (out[5], 0.0f);
    EXPECT_FLOAT_EQ (out[6], 0.0f);
    EXPECT_FLOAT_EQ (out[299], 300.0f);
    EXPECT_EQ (taps->writeCount (9), 300u);

    juce::AudioBuffer<float> mono (1, 10000);
    for (int i = 0; i < 10000; ++i)
        mono.setSample (0, i, (float)i);
    // 20000 samples go into a ring that holds 16384. The last 10000 come from the second write and
    // the other 6384 from the end of the first, so the oldest value left is 10000 - 6384 = 3616.
    taps->write (0, mono, 0, 10000);
    taps->write (0, mono, 0, 10000);
    EXPECT_EQ (taps->read (0, out.data(), 20000), 16384);
    EXPECT_FLOAT_EQ (out[16383], 9999.0f);
    EXPECT_FLOAT_EQ (out[0], (float)(10000 - 6384));

    // Sources run from 0 to 9. An index just outside either end must store nothing and read back
    // nothing.
    taps->write (10, mono, 0, 10);
    taps->write (-1, mono, 0, 10);
    EXPECT_EQ (taps->read (10, out.data(), 10), 0);
    EXPECT_EQ (taps->read (-1, out.data(), 10), 0);
    // The count is the total ever written, not what the ring still holds, so it passes 16384.
    EXPECT_EQ (taps->writeCount (0), 20000u) << "two reads without a write see the same count";
    EXPECT_EQ (analyzerSourceNames().size(), 10);
}

TEST (SpectrumAnalysis, FullScaleSineReadsZeroDbInItsBand)
{
    for (double rate : {44100.0, 48000.0})
    {
        const auto b = tone (1000.0, rate, 4096, 1.0f);
        const auto bands = computeBandSpectrum (b.getReadPointer (0), 4096, rate, 168, 20.0, 20000.0);
        ASSERT_EQ (bands.size(), 168u);
        // Bands are spaced logarithmically over 20 Hz to 20 kHz, a ratio of 1000. For 1 kHz this
        // is 168 * ln 50 / ln 1000 = 95.1, so band 95; the next line also accepts its two
        // neighbours.
        const int band = (int)(168.0 * std::log (1000.0 / 20.0) / std::log (1000.0));
        const float top = *std::max_element (bands.begin() + band - 1, bands.begin() + band + 2);
        EXPECT_NEAR (top, 0.0f, 1.5f) << rate; // within the Hann window's scalloping
        // Band 20 lies near 45 Hz, far below the tone, so it shows how little energy leaks away
        // from the peak.
        EXPECT_LT (bands[20], -40.0f);
    }
    const auto silent = computeBandSpectrum (nullptr, 0, 48000.0, 168, 20.0, 20000.0);
    EXPECT_FLOAT_EQ (silent[0], -100.0f);
    // One sample short of 512 reads as the -100 dB floor, just like no input at all, even though
    // the samples are not silent.
    std::vector<float> few (511, 0.5f);
    EXPECT_FLOAT_EQ (computeBandSpectrum (few.data(), 511, 48000.0, 168, 20.0, 20000.0)[50], -100.0f);

    SpectrumSmoother smoother;
    smoother.update (std::vector<float> (4, 0.0f), 2.2f, 0.8f);
    // Smoothing starts at the -100 floor, and a rise covers 70 % of the gap in one update, so a 0
    // dB input gives -30.
    EXPECT_FLOAT_EQ (smoother.smoothed[0], -100.0f + 100.0f * 0.7f);
    // Forty updates outlast the 24-tick hold, leaving 16 in which the peak can fall.
    for (int i = 0; i < 40; ++i)
        smoother.update (std::vector<float> (4, -100.0f), 2.2f, 0.8f);
    EXPECT_FLOAT_EQ (smoother.smoothed[0], -100.0f);
    EXPECT_LT (smoother.peak[0], -30.0f) << "the peak held 24 ticks, then fell";
}

TEST (SpectrumAnalysis, ClipPeakAgreesWithNumpy)
{
    // Debian's interpreter carries python3-numpy; one first on PATH may not.
    const juce::File python ("/usr/bin/python3");
    if (!python.existsAsFile() || run ({python.getFullPathName(), "-c", "import numpy"}).contains ("Error"))
        GTEST_SKIP() << "python3-numpy is not installed";
    rig::TempFolder folder;
    const double rate = 48000.0;
    auto b = tone (1234.5, rate, 48000, 0.4f, 2);
    const auto s = analyzeClipSpectrum (b, rate, 0, b.getNumSamples());
    ASSERT_TRUE (s.valid);
    // The values are relative to the clip's own loudest point, so a 0.4 amplitude tone still tops
    // out at 0 dB.
    EXPECT_FLOAT_EQ (*std::max_element (s.values.begin(), s.values.end()), 0.0f);

    // Sums the power of half-overlapping Hann frames, finds the strongest bin while skipping DC,
    // then fits a parabola through the log power of it and its neighbours. The tone sits at bin
    // 421.4, so the fit is needed to get closer than a whole bin. The [::2] keeps the left channel
    // of the interleaved stereo.
    const juce::String script = "import numpy as np, wave, sys\n"
                                "w = wave.open(sys.argv[1])\n"
                                "x = np.frombuffer(w.readframes(w.getnframes()), dtype=np.float32)[::2]\n"
                                "n = 16384\n"
                                "win = 0.5 - 0.5*np.cos(2*np.pi*np.arange(n)/n)\n"
                                "p = sum(np.abs(np.fft.rfft(x[i:i+n]*win))**2 for i in range(0, len(x)-n+1, n//2))\n"
                                "k = int(np.argmax(p[1:])) + 1\n"
                                "a, m, c = np.log(p[k-1:k+2] + 1e-20)\n"
                                "print((k + 0.5*(a-c)/(a-2*m+c)) * 48000.0 / n)\n";
    // The standard library's wave module reads only integer WAV: write 16-bit for it.
    const auto wav16 = folder / "tone16.wav";
    {
        // The inner scope destroys the writer, which completes the file before Python opens it.
        std::unique_ptr<juce::AudioFormatWriter> w (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (wav16), rate, 2, 16, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    (folder / "peak.py").replaceWithText (script.replace ("dtype=np.float32", "dtype=np.int16"));
    const auto out = run ({python.getFullPathName(), (folder / "peak.py").getFullPathName(), wav16.getFullPathName()});
    // A Python traceback contains other letters, so it fails here and is printed instead of being
    // parsed as a number.
    ASSERT_TRUE (out.trim().containsOnly ("0123456789.-e")) << out;
    // About 2.93 Hz, so the tolerances below are roughly 0.3 Hz against numpy and 0.6 Hz against
    // the true frequency.
    const double binWidth = rate / 16384.0;
    EXPECT_NEAR (s.peak, out.trim().getDoubleValue(), 0.1 * binWidth);
    EXPECT_NEAR (s.peak, 1234.5, 0.2 * binWidth);

    juce::AudioBuffer<float> shortClip (1, 2047);
    shortClip.clear();
    EXPECT_FALSE (analyzeClipSpectrum (shortClip, rate, 0, 2047).valid);
    juce::AudioBuffer<float> silence (1, 9000);
    silence.clear();
    EXPECT_FALSE (analyzeClipSpectrum (silence, rate, 0, 9000).valid);
    EXPECT_EQ (eqCurveFromClipSpectrum (s).size(), 200u);
}

TEST (PitchReading, NoteNamesAndTexts)
{
    EXPECT_EQ (noteName (69), "A4");
    EXPECT_EQ (noteName (60), "C4");
    EXPECT_EQ (noteName (-1), "B-1");
    EXPECT_EQ (noteText (440.0, 440.0), "A4");
    // 1200 * log2 (445 / 440) = 19.6, shown as +20; an offset of zero leaves the cents out.
    EXPECT_EQ (noteText (445.0, 440.0), "A4 +20 ct");
    EXPECT_EQ (noteText (435.0, 440.0), "A4 -20 ct");
    EXPECT_EQ (noteText (1.0, 440.0), "");
    // The minor suffix survives transposing, roots wrap around the octave, and an unknown key
    // comes back unchanged.
    EXPECT_EQ (transposeKeyName ("Am", 3), "Cm");
    EXPECT_EQ (transposeKeyName ("C", -1), "B");
    EXPECT_EQ (transposeKeyName ("x", 3), "x");
}

TEST (PitchReading, SinesReadTheirNotes)
{
    const double rate = 48000.0;
    struct Case
    {
        double hz, concertA;
        const char* name;
        int cents;
    };
    // Cents follow the chosen concert pitch: 440 Hz against 432 is 1200 * log2 (440 / 432) = 31.8
    // cents sharp. At 440, 1000 Hz is MIDI 83.21, hence B5 and 21 cents.
    for (const auto& c : {Case{440.0, 440.0, "A4", 0}, Case{440.0, 432.0, "A4", 32}, Case{220.0, 440.0, "A3", 0},
                          Case{261.63, 440.0, "C4", 0}, Case{1000.0, 440.0, "B5", 21}})
    {
        // Without this, the tracker would carry its state from the previous tone into this case.
        resetPitchTracker();
        const auto b = tone (c.hz, rate, 24000);
        const auto r = readPitch (b, rate, 0, b.getNumSamples(), c.concertA);
        ASSERT_TRUE (r.valid) << c.hz;
        EXPECT_EQ (r.name, c.name) << c.hz;
        EXPECT_NEAR (r.cents, c.cents, 1) << c.hz;
        if (c.hz == 440.0 && c.concertA == 440.0)
            EXPECT_NEAR (r.midi, 69.0, 0.01);
    }

    // Too short, and silence, give no reading.
    const auto shortTone = tone (440.0, rate, (int)(rate * 4096 / 44100) + 1);
    EXPECT_FALSE (readPitch (shortTone, rate, 0, shortTone.getNumSamples(), 440.0).valid);
    juce::AudioBuffer<float> silence (1, 24000);
    silence.clear();
    EXPECT_FALSE (readPitch (silence, rate, 0, 24000, 440.0).valid);
    EXPECT_EQ (pitchTracker().confidence, -1) << "silence resets the tracker";

    // An empty frame has no mode distance: no pitch rather than a division by zero.
    std::vector<double> flat (WaveletPitchTracker::frameSize, 0.0);
    EXPECT_EQ (trackPitch (flat), 0.0);
}

TEST (PitchReading, AgreesWithAubiopitch)
{
    if (!rig::hasProgram ("aubiopitch"))
        GTEST_SKIP() << "aubio-tools is not installed";
    rig::TempFolder folder;
    const double rate = 44100.0;
    for (double hz : {110.0, 196.0, 329.63, 440.0, 880.0})
    {
        const auto b = tone (hz, rate, 44100);
        const auto file = folder / ("tone-" + juce::String (hz) + ".wav");
        writeWav (file, b, rate);
        const auto out = run ({"aubiopitch", "-i", file.getFullPathName(), "-p", "yin", "-u", "Hz"});
        juce::StringArray lines;
        lines.addLines (out);
        std::vector<double> values;
        for (const auto& line : lines)
        {
            // Each output line is a time, a space and a pitch. Lines without a pitch parse as 0
            // and are dropped by the 20 Hz limit.
            const double v = line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();
            if (v > 20.0)
                values.push_back (v);
        }
        ASSERT_FALSE (values.empty()) << out;
        // The median keeps a few stray frames at the start or end of the tone from shifting the
        // reference.
        std::nth_element (values.begin(), values.begin() + (long)values.size() / 2, values.end());
        const double reference = values[values.size() / 2];
        resetPitchTracker();
        const auto r = readPitch (b, rate, 0, b.getNumSamples(), 440.0);
        ASSERT_TRUE (r.valid) << hz;
        // Turns the fractional MIDI number back into Hz; 57, for example, gives 220. The 1 Hz
        // tolerance is about 16 cents at 110 Hz but only 2 at 880.
        const double ours = 440.0 * std::pow (2.0, (r.midi - 69.0) / 12.0);
        EXPECT_NEAR (ours, reference, 1.0) << hz;
    }
}

#include "master/eq-controls.h"

TEST (EqControls, BandSwitchesAndTexts)
{
    EqBandSwitches s;
    s.pressBand (0);
    EXPECT_TRUE (s.on[0]);
    s.pressBand (0);
    EXPECT_FALSE (s.on[0]) << "the selected band flips";
    s.pressBand (0);
    s.pressBand (3);
    EXPECT_EQ (s.selected, 3);
    EXPECT_TRUE (s.on[3]);
    EXPECT_TRUE (s.on[0]) << "the band left keeps its state";
    // Hiding turns every band off but remembers which were on, so the second toggle brings back 0
    // and 3.
    s.toggleShown();
    EXPECT_FALSE (s.anyOn());
    s.toggleShown();
    EXPECT_TRUE (s.on[0] && s.on[3]);
    EqBandSwitches fresh;
    // With nothing on and nothing to restore, the toggle turns on the selected band instead.
    fresh.selected = 5;
    fresh.toggleShown();
    EXPECT_TRUE (fresh.on[5]);

    // The text functions take a control position from 0 to 1, not the value itself.
    EXPECT_EQ (eqQText (0.26), "0.70");
    EXPECT_EQ (eqQText (1.0), "8.00");
    EXPECT_EQ (eqFrequencyText (0.0), "20.0 Hz");
    EXPECT_EQ (eqFrequencyText (1.0), "20.0 kHz");
    EXPECT_EQ (eqGainText (0.0), "-12.0 dB");
    EXPECT_EQ (eqGainText (1.0), "+12.0 dB");
    EXPECT_EQ (eqShapeForItem (3), 2);
    // Slopes do not grow with the item number: item 3 is 96 and item 7 is 12.
    EXPECT_EQ (eqSlopeForItem (3), 96);
    EXPECT_EQ (eqSlopeForItem (7), 12);
}
