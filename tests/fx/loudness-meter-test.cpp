/*
 * Holds the loudness meter against two outside judges: libebur128, fed side by side in the same
 * process, and ffmpeg, run on a WAV file of the same sound. Generators build two-channel signals
 * with levels, gaps and stereo differences that exercise the gates, and these reach the meter in
 * blocks. Momentary, short-term, peak and correlation values are read from atomics between blocks,
 * while the integrated loudness is asked for by a call. A reset is only a request, which the next
 * block carries out. The last test closes the loop by setting a limiter from the meter's own
 * reading. Tests that need ffmpeg skip themselves when it isn't installed.
 */
#include "fx/loudness-meter.h"
#include "fx/master-chain.h"

#include <gtest/gtest.h>

#include "rig/test-environment.h"

#include <ebur128.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Both sides must stay the same length: the feeding code takes its frame count from the left side
// and reads the right with it.
struct Signal
{
    std::vector<float> left, right;
};

// The level is that of the sine's peak, so -20 dBFS gives an amplitude of 0.1. The phase counts
// from the start of the whole signal, so appending the same frequency at another level continues
// the wave without a phase jump. Both sides get the same samples.
void appendSine (Signal& s, double rate, double seconds, double dbfs, double hz = 1000.0)
{
    const double amplitude = std::pow (10.0, dbfs / 20.0);
    const auto n = (size_t)std::lround (seconds * rate);
    const size_t start = s.left.size();
    for (size_t i = 0; i < n; ++i)
    {
        const float v = (float)(amplitude * std::sin (2.0 * M_PI * hz * (double)(start + i) / rate));
        s.left.push_back (v);
        s.right.push_back (v);
    }
}

// Pink noise by Paul Kellet's filter over white noise, scaled to an RMS level in dBFS.
void appendPink (Signal& s, double rate, double seconds, double rmsDbfs, unsigned seed)
{
    // One generator runs on from the left side into the right, so the two sides carry different
    // noise. The fixed seed repeats the same sequence on each run.
    std::mt19937 rng (seed);
    std::normal_distribution<double> white (0.0, 1.0);
    const auto n = (size_t)std::lround (seconds * rate);
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<double> pink (n);
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, energy = 0;
        for (size_t i = 0; i < n; ++i)
        {
            const double w = white (rng);
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            // b6 is added before it is renewed, so it brings in the previous sample's white noise.
            // Swapping these two lines would change the filter.
            pink[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
            b6 = w * 0.115926;
            energy += pink[i] * pink[i];
        }
        // The level is set from the energy actually generated on this side, so each side meets the
        // requested RMS whatever the random draw. That is why the whole side is made before any of
        // it is appended.
        const double scale = std::pow (10.0, rmsDbfs / 20.0) / std::sqrt (energy / (double)n);
        auto& out = ch == 0 ? s.left : s.right;
        for (auto v : pink)
            out.push_back ((float)(v * scale));
    }
}

// Owns one libebur128 state for two channels and frees it on destruction. The mode flags passed at
// creation decide which readings the library can give, so a further reading would need its flag
// added there.
struct Reference
{
    explicit Reference (double rate)
        : state (ebur128_init (2, (unsigned long)rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I))
    {
    }
    ~Reference() { ebur128_destroy (&state); }

    void add (const float* l, const float* r, int n)
    {
        // The library takes interleaved samples but counts frames: 4800 frames are 9600 floats.
        // The buffer is kept between calls, so pieces of equal size reuse its memory.
        interleaved.resize ((size_t)n * 2);
        for (int i = 0; i < n; ++i)
        {
            interleaved[(size_t)i * 2] = l[i];
            interleaved[(size_t)i * 2 + 1] = r[i];
        }
        ebur128_add_frames_float (state, interleaved.data(), (size_t)n);
    }

    double momentary()
    {
        double v = 0;
        ebur128_loudness_momentary (state, &v);
        return v;
    }
    double shortTerm()
    {
        double v = 0;
        ebur128_loudness_shortterm (state, &v);
        return v;
    }
    double integrated()
    {
        double v = 0;
        ebur128_loudness_global (state, &v);
        return v;
    }

    ebur128_state* state;
    std::vector<float> interleaved;
};

// Feeds both meters in 100 ms pieces and compares after every piece past the first 3 s.
void compareWithReference (const Signal& s, double rate)
{
    auto meter = std::make_unique<LoudnessMeter>();
    meter->prepare (rate);
    Reference reference (rate);
    const int block = (int)std::lround (0.1 * rate);
    const int total = (int)s.left.size();
    int compared = 0;
    for (int start = 0; start + block <= total; start += block)
    {
        // Odd split inside each 100 ms so the meter also sees blocks that straddle its boundary.
        const int first = block / 3;
        meter->addBlock (s.left.data() + start, s.right.data() + start, first);
        meter->addBlock (s.left.data() + start + first, s.right.data() + start + first, block - first);
        reference.add (s.left.data() + start, s.right.data() + start, block);
        // The short-term window is 3 s long, so this is the first piece at which it is full. At 48
        // kHz that is the 30th piece, ending at sample 144000.
        if (start + block >= (int)(3.0 * rate))
        {
            // Below -100 LUFS both read silence: the meter stops at its floor, the reference goes on.
            const auto heard = [] (double lufs) { return std::max (lufs, -100.0); };
            // A failed ASSERT leaves only this helper, so the first deviating piece is reported
            // once while the calling test goes on to its next signal.
            ASSERT_NEAR (heard (meter->momentary.load()), heard (reference.momentary()), 0.1)
                << "at sample " << start + block;
            ASSERT_NEAR (heard (meter->shortTerm.load()), heard (reference.shortTerm()), 0.1)
                << "at sample " << start + block;
            ++compared;
        }
    }
    // A signal under 3 s would pass the loop without a single comparison; the count turns that
    // into a failure.
    EXPECT_GT (compared, 0);
    EXPECT_NEAR (meter->integratedLoudness(), reference.integrated(), 0.1);
}
} // namespace

// The parameter is the sample rate, so each test below runs once for every rate listed in the
// instantiation.
class LoudnessAgainstLibebur128 : public ::testing::TestWithParam<double>
{
};

TEST_P (LoudnessAgainstLibebur128, SinesAt23And33)
{
    const double rate = GetParam();
    for (double level : {-23.0, -33.0})
    {
        SCOPED_TRACE (level);
        Signal s;
        appendSine (s, rate, 20.0, level);
        compareWithReference (s, rate);
    }
}

TEST_P (LoudnessAgainstLibebur128, GatedSequences)
{
    const double rate = GetParam();
    Signal a;
    // The relative gate lies 10 LU below the mean of the blocks above -70 LUFS. Here that mean is
    // about -24.2, which puts the gate near -34.2: the -36 parts drop out and the integrated
    // reading stays at -23.
    appendSine (a, rate, 10.0, -36.0);
    appendSine (a, rate, 60.0, -23.0);
    appendSine (a, rate, 10.0, -36.0);
    compareWithReference (a, rate);

    Signal b;
    // The -72 parts lie under the absolute gate at -70 LUFS. Without them the mean is about -25.8
    // and the relative gate -35.8, just high enough to drop the -36 parts. If the -72 parts were
    // counted, the gate would sink to about -37.6, the -36 parts would pass, and the result would
    // read about -25.8 instead of -23.
    for (auto [seconds, level] :
         std::initializer_list<std::pair<double, double>>{{10, -72}, {10, -36}, {20, -23}, {10, -36}, {10, -72}})
        appendSine (b, rate, seconds, level);
    compareWithReference (b, rate);
}

TEST_P (LoudnessAgainstLibebur128, PinkNoise)
{
    const double rate = GetParam();
    Signal s;
    appendPink (s, rate, 12.0, -20.0, 3);
    // The second part is 20 dB quieter than the first, so the relative gate leaves it out of the
    // integrated value, while the momentary and short-term readings must follow it down.
    appendPink (s, rate, 8.0, -40.0, 4);
    compareWithReference (s, rate);
}

// Digital silence long enough for the filters to come to rest, as the audio thread flushes
// denormals: the meter skips the filters then, and reads as the reference throughout.
TEST_P (LoudnessAgainstLibebur128, SoundAfterSilenceAtRest)
{
    const juce::ScopedNoDenormals noDenormals;
    const double rate = GetParam();
    Signal s;
    appendSine (s, rate, 10.0, -23.0);
    const auto silence = (size_t)std::lround (8.0 * rate);
    s.left.resize (s.left.size() + silence, 0.0f);
    // The right side is filled with negative zeros, which compare equal to 0.0f but have a
    // different bit pattern, so silence of both signs passes through the meter. Eight seconds also
    // outlast the 3 s window, so both running readings empty completely before the noise begins.
    s.right.resize (s.right.size() + silence, -0.0f);
    appendPink (s, rate, 10.0, -30.0, 5);
    compareWithReference (s, rate);
}

INSTANTIATE_TEST_SUITE_P (Rates, LoudnessAgainstLibebur128, ::testing::Values (44100.0, 48000.0));

TEST (LoudnessMeter, SilenceCorrelationPeakAndReset)
{
    auto meter = std::make_unique<LoudnessMeter>();
    meter->prepare (48000.0);
    std::vector<float> zero (48000, 0.0f), sine (48000), inverse (48000);
    for (int i = 0; i < 48000; ++i)
    {
        sine[(size_t)i] = (float)std::sin (2.0 * M_PI * 1000.0 * i / 48000.0);
        inverse[(size_t)i] = -sine[(size_t)i];
    }

    // Digital silence before any sound starts no block.
    meter->addBlock (zero.data(), zero.data(), 48000);
    EXPECT_EQ (meter->momentary.load(), -120.0f);
    EXPECT_EQ (meter->blockCount.load(), 0);
    EXPECT_EQ (meter->correlation.load(), 0.0f);

    // A null right side counts as a copy of the left: the reading is 0 LUFS and the correlation 1.
    // A right side of real zeros, fed next, halves the energy and reads 10 * log10 (0.5) = -3.01.
    meter->addBlock (sine.data(), nullptr, 48000);
    EXPECT_NEAR (meter->momentary.load(), 0.0f, 0.1f);
    EXPECT_NEAR (meter->correlation.load(), 1.0f, 1e-5);
    // The exchange reads the held peak and clears it in one step. The sine has 48 samples per
    // cycle, so sample 12 falls exactly on its crest of 1.0.
    EXPECT_NEAR (meter->peak.exchange (0.0f), 1.0f, 1e-4);

    meter->addBlock (sine.data(), zero.data(), 48000);
    EXPECT_NEAR (meter->momentary.load(), -3.01f, 0.1f);

    for (int i = 0; i < 4; ++i)
        meter->addBlock (sine.data(), inverse.data(), 48000);
    EXPECT_NEAR (meter->correlation.load(), -1.0f, 1e-3);

    // Storing the flag changes nothing yet, as the count that is still above zero shows. The next
    // addBlock does the reset, and its 16 silent samples are too few to complete a 100 ms block of
    // 4800, so the cleared values can be read unchanged.
    meter->resetRequested.store (1);
    EXPECT_GT (meter->blockCount.load(), 0);
    meter->addBlock (zero.data(), zero.data(), 16);
    EXPECT_EQ (meter->blockCount.load(), 0);
    EXPECT_EQ (meter->momentary.load(), -120.0f);
    EXPECT_EQ (meter->peak.load(), 0.0f);
}

TEST (LoudnessMeter, StoreStopsGrowingAfterAnHour)
{
    auto meter = std::make_unique<LoudnessMeter>();
    meter->prepare (8000.0); // 800-sample blocks keep an hour of blocks quick to feed
    std::vector<float> tone (800 * 100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1f * (float)std::sin (2.0 * M_PI * 500.0 * (double)i / 8000.0);
    // Each call feeds 10 s, or 100 blocks, so 361 calls run 10 s past the hour. The tone has 16
    // samples per cycle and the buffer holds whole cycles, so repeating it makes no click. The
    // running and integrated readings must both still work with the store full.
    for (int i = 0; i < 361; ++i)
        meter->addBlock (tone.data(), tone.data(), (int)tone.size());
    EXPECT_EQ (meter->blockCount.load(), LoudnessMeter::maxBlocks);
    EXPECT_GT (meter->momentary.load(), -40.0f);
    EXPECT_GT (meter->integratedLoudness(), -40.0f);
}

namespace
{
// A short song: kick on the beat, a snare louder on the right, a bass that comes and goes, a pad
// and a lead on either side, a quiet bridge and a silent break. A tenth of a second = one block.
Signal musiciansMix (double rate, double seconds, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    const auto n = (size_t)std::lround (seconds * rate);
    Signal s;
    s.left.assign (n, 0.0f);
    s.right.assign (n, 0.0f);
    const double beat = 60.0 / 112.0;
    for (int k = 0; k * beat < seconds; ++k)
    {
        const auto at = (size_t)std::lround (k * beat * rate);
        double phase = 0.0;
        for (size_t i = 0; i < (size_t)(0.3 * rate) && at + i < n; ++i)
        {
            const double t = (double)i / rate;
            // The kick's pitch falls from 140 Hz towards 50 Hz, so the phase is summed sample by
            // sample; multiplying the momentary frequency by the time would bend the sweep.
            phase += 2.0 * M_PI * (50.0 + 90.0 * std::exp (-t * 30.0)) / rate;
            const double kick = 0.6 * std::sin (phase) * std::exp (-t * 8.0);
            const double snare = (k % 2) != 0 ? 0.4 * noise (rng) * std::exp (-t * 18.0) : 0.0;
            s.left[at + i] += (float)(kick + 0.8 * snare);
            s.right[at + i] += (float)(kick + snare);
        }
    }
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double)i / rate;
        const double bass =
            std::sin (2.0 * M_PI * t / beat / 2.0) > 0.0 ? 0.25 * std::sin (2.0 * M_PI * 55.0 * t) : 0.0;
        const double pad = 0.15 * std::sin (2.0 * M_PI * 330.0 * t + std::sin (2.0 * M_PI * 0.5 * t));
        const double lead = std::sin (2.0 * M_PI * t / 4.0) > 0.0 ? 0.12 * std::sin (2.0 * M_PI * 880.0 * t) : 0.0;
        // In a 20 s song the bridge runs from 6 to 8 s at a tenth of the level (-20 dB) and the
        // break from 14 to 16 s. In a 2 s song the break lasts only 0.2 s, so no 400 ms window is
        // wholly silent.
        const double level =
            t >= 0.3 * seconds && t < 0.4 * seconds ? 0.1 : (t >= 0.7 * seconds && t < 0.8 * seconds ? 0.0 : 1.0);
        // The hits written by the loop above are read back and scaled here, so this loop has to
        // come second. The pad is subtracted on the right, which puts it in opposite phase to the
        // left.
        s.left[i] = (float)(0.7 * level * (s.left[i] + bass + pad + 0.3 * lead));
        s.right[i] = (float)(0.7 * level * (s.right[i] + bass - 0.5 * pad + lead));
    }
    return s;
}

bool writeFloatWav (const juce::File& file, const Signal& s, double rate)
{
    // JUCE's file output stream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer takes over the stream only when it has been created, so ownership is given up
    // after the null check. When the function returns, the writer's destructor finishes and closes
    // the file, and only then can ffmpeg read it whole.
    stream.release();
    const float* channels[2] = {s.left.data(), s.right.data()};
    return writer->writeFromFloatArrays (channels, 2, (int)s.left.size());
}

// ffmpeg's ebur128 filter reading a file: its integrated loudness, NaN when it cannot run.
double ffmpegIntegrated (const juce::File& wav, const rig::TempFolder& folder)
{
    const auto log = folder / (wav.getFileNameWithoutExtension() + ".r128.txt");
    juce::ChildProcess ffmpeg;
    const juce::StringArray args{"ffmpeg",
                                 "-nostats",
                                 "-hide_banner",
                                 "-i",
                                 wav.getFullPathName(),
                                 "-af",
                                 "ebur128=metadata=1,ametadata=print:key=lavfi.r128.I:file=" + log.getFullPathName(),
                                 "-f",
                                 "null",
                                 "-"};
    // Flags of 0 mean that no console output is captured; the reading comes back through the log
    // file alone. A run that fails to start, takes over two minutes or exits with an error gives
    // NaN.
    if (!ffmpeg.start (args, 0) || !ffmpeg.waitForProcessToFinish (120000) || ffmpeg.getExitCode() != 0)
        return std::nan ("");
    // The filter logs a running value for each stretch of audio, so the last line covers the whole
    // file. Trimming removes the final newline, which could otherwise leave a blank last line.
    // From "lavfi.r128.I=-14.0" the part after the equals sign gives -14.0.
    const auto lines = juce::StringArray::fromLines (log.loadFileAsString().trim());
    return lines.isEmpty() ? std::nan ("")
                           : lines[lines.size() - 1].fromLastOccurrenceOf ("=", false, false).getDoubleValue();
}
} // namespace

// The meter hears a sound as the program plays it: out of digital silence, in device blocks,
// and into silence again once it stops; after a Reset in the middle of another sound. It reads
// what ffmpeg's ebur128 reads from a file of the sound within 0.1 LU, short sounds included,
// where the 400 ms windows that reach into the silence around it would pull it down by more.
TEST (LoudnessMeter, ReadsASoundPlayedOutOfSilenceAsFfmpegReadsItsFile)
{
    if (!rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg";
    struct Case
    {
        const char* name;
        double rate;
        std::function<Signal (double rate)> make;
    };
    const Case cases[] = {
        {"song at 44.1 kHz", 44100.0, [] (double r) { return musiciansMix (r, 20.0, 1); }},
        {"song at 48 kHz", 48000.0, [] (double r) { return musiciansMix (r, 20.0, 2); }},
        {"3 s of pink noise", 48000.0,
         [] (double r)
         {
             Signal s;
             appendPink (s, r, 3.0, -24.0, 7);
             return s;
         }},
        {"2 s of song", 44100.0, [] (double r) { return musiciansMix (r, 2.0, 3); }},
        {"1.3 s tone", 48000.0,
         [] (double r)
         {
             Signal s;
             appendSine (s, r, 1.3, -18.0, 440.0);
             return s;
         }},
        {"quiet start, loud end", 44100.0,
         [] (double r)
         {
             Signal s;
             appendPink (s, r, 4.0, -40.0, 8);
             appendPink (s, r, 4.0, -16.0, 9);
             return s;
         }},
    };
    rig::TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sound = c.make (c.rate);
        // The log's path is built from this name and placed inside ffmpeg's filter string, where a
        // comma separates filters, so a comma in the case name must not reach it.
        const auto file = folder / (juce::String (c.name).replaceCharacters (" .,", "___") + ".wav");
        ASSERT_TRUE (writeFloatWav (file, sound, c.rate));
        const double theirs = ffmpegIntegrated (file, folder);
        ASSERT_FALSE (std::isnan (theirs)) << "ffmpeg did not read " << file.getFullPathName();

        for (bool afterReset : {false, true})
        {
            auto meter = std::make_unique<LoudnessMeter>();
            meter->prepare (c.rate);
            constexpr int device = 512;
            const std::vector<float> silence ((size_t)c.rate * 2, 0.0f);
            auto play = [&] (const float* l, const float* r, size_t frames)
            {
                for (size_t i = 0; i < frames; i += device)
                    meter->addBlock (l + i, r + i, (int)std::min<size_t> (device, frames - i));
            };
            if (afterReset)
            {
                Signal other;
                // At -10 dBFS this is louder than the sounds under test, so anything left of it
                // after the reset would show in the integrated reading.
                appendSine (other, c.rate, 2.5, -10.0, 200.0);
                play (other.left.data(), other.right.data(), other.left.size());
                // The request is carried out by the first block of the silence that follows,
                // before any of the sound arrives.
                meter->resetRequested.store (1);
            }
            // A lead of 0.37 s is not a whole number of 100 ms steps, so the sound doesn't start
            // on a step counted from the beginning of the silence.
            play (silence.data(), silence.data(), (size_t)(0.37 * c.rate));
            play (sound.left.data(), sound.right.data(), sound.left.size());
            play (silence.data(), silence.data(), silence.size());
            EXPECT_NEAR (meter->integratedLoudness(), theirs, 0.1) << (afterReset ? "after a Reset" : "from the start");
        }
    }
}

// Match as the program does it: the chain's own meter reads the mix played through the chain,
// the limiter's gain is pushed by what the reading lacks, and the mix is played again. ffmpeg's
// ebur128 reads the file of that second play within 0.1 LU of the target, at either rate, for a
// mono source (both sides alike) and a stereo one with quiet stretches the gates leave out.
TEST (LoudnessMeter, MatchLandsOnTheTargetAsFfmpegReadsTheOutput)
{
    if (!rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg";
    struct Case
    {
        const char* name;
        double rate;
        std::function<Signal (double rate)> make;
    };
    const Case cases[] = {
        {"song at 44.1 kHz", 44100.0, [] (double r) { return musiciansMix (r, 20.0, 4); }},
        {"mono pink noise at 48 kHz", 48000.0,
         [] (double r)
         {
             Signal s;
             appendPink (s, r, 10.0, -32.0, 11);
             // The generator makes two different sides, so the left is copied over the right to
             // get a true mono source.
             s.right = s.left;
             return s;
         }},
        {"loud, quiet and loud at 44.1 kHz", 44100.0,
         [] (double r)
         {
             Signal s;
             appendPink (s, r, 5.0, -28.0, 12);
             // This stretch lies 22 dB under the first, so the relative gate drops it. A gain
             // applied to everything alike moves the gate with the sound, which lets a single push
             // reach the target.
             appendPink (s, r, 5.0, -50.0, 13);
             appendSine (s, r, 4.0, -30.0, 3000.0);
             return s;
         }},
    };
    rig::TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sound = c.make (c.rate);
        auto chain = std::make_unique<MasterChain>();
        chain->prepare (c.rate);
        // The size matches the largest block that play hands to the chain.
        chain->allocateScratch (512);
        const auto play = [&] (Signal* out)
        {
            juce::AudioBuffer<float> block (2, 512);
            for (size_t i = 0; i < sound.left.size(); i += 512)
            {
                const int n = (int)std::min<size_t> (512, sound.left.size() - i);
                block.copyFrom (0, 0, sound.left.data() + i, n);
                block.copyFrom (1, 0, sound.right.data() + i, n);
                chain->process (block, 0, n, 120.0);
                if (out != nullptr)
                {
                    out->left.insert (out->left.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
                    out->right.insert (out->right.end(), block.getReadPointer (1), block.getReadPointer (1) + n);
                }
            }
            // These 10240 silent frames, over 0.2 s at either rate, carry the meter past the end
            // of the sound so that its last 100 ms step completes. They are not added to out, so
            // the file holds only as many frames as the source.
            for (int k = 0; k < 20; ++k)
            {
                block.clear();
                chain->process (block, 0, 512, 120.0);
            }
        };
        MasterSettings settings;
        chain->setSettings (settings);
        play (nullptr);
        const float target = -14.0f;
        // One decibel of gain raises the loudness by one LU, so the difference serves directly as
        // the limiter's gain: a reading of -20.5 would need 6.5 dB. The assertion after it demands
        // a source quieter than the target, since the test covers pushing up only.
        const float lacking = target - chain->meter.integratedLoudness();
        ASSERT_GT (lacking, 0.0f);
        settings.on = true;
        settings.slotCount = 1;
        settings.slots[0].kind = 4;
        settings.slots[0].values[0] = lacking; // the limiter's gain
        settings.slots[0].values[1] = -1.0f;   // its ceiling
        chain->setSettings (settings);
        // Without a reset the integrated value would mix the first play with the second. It has to
        // come after the first reading is taken, and the first block of the next play carries it
        // out.
        chain->meter.resetRequested.store (1);
        Signal out;
        play (&out);
        const auto file = folder / (juce::String (c.name).replaceCharacters (" .,", "___") + ".wav");
        ASSERT_TRUE (writeFloatWav (file, out, c.rate));
        const double theirs = ffmpegIntegrated (file, folder);
        ASSERT_FALSE (std::isnan (theirs));
        std::printf ("%-34s pushed %5.2f dB; ffmpeg reads %.3f LUFS, the meter %.3f\n", c.name, lacking, theirs,
                     chain->meter.integratedLoudness());
        EXPECT_NEAR (theirs, target, 0.1);
        // The tolerance is tighter than the one for the target: meter and ffmpeg judge the same
        // output, so what the limiter takes off the peaks affects both alike.
        EXPECT_NEAR (chain->meter.integratedLoudness(), theirs, 0.05);
    }
}
