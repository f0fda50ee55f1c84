/*
 * Plays notes on seeded Sh101 engines and measures the rendered samples: pitch, voice allocation,
 * release, resonance, glide, repeatability and memory use. Tests that need a clean signal start
 * from plainSaw and change just the settings in question. An engine keeps its notes from one
 * render to the next, so the order of noteOn, render and noteOff sets the timing, and the number
 * of samples rendered between two calls is the time between them. Levels are read in dB, and pitch
 * mostly from zero crossings once the onset has passed.
 */
#include "synth-test-support.h"
#include "synths/sh101-engine.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// A bare sawtooth through a wide-open filter with a flat envelope, drift off.
Sh101::Settings plainSaw()
{
    Sh101::Settings s;
    s.sawLevel = 1.0f;
    s.pulseLevel = s.subLevel = s.noiseLevel = 0.0f;
    s.cutoff = 1.0f;
    s.resonance = 0.0f;
    s.envAmount = 0.0f;
    s.keyTrack = 0.0f;
    s.attack = 0.0f;
    s.sustain = 1.0f;
    s.drift = 0.0f;
    // Mode 1 plays polyphonically; the mono tests set 0.
    s.voiceMode = 1;
    s.unison = 1;
    return s;
}

struct Render
{
    std::vector<float> left, right;
};

// Renders in blocks, the last one shorter if need be: 1000 samples become 512 and 488. No second
// output pair is passed, so notes from source 1 stay out of the result.
Render render (Sh101::Engine& engine, const Sh101::Settings& s, int samples, int block = 512)
{
    Render r{std::vector<float> ((size_t)samples), std::vector<float> ((size_t)samples)};
    for (int o = 0; o < samples; o += block)
        engine.render ({r.left.data() + o, r.right.data() + o}, nullptr, std::min (block, samples - o), rate, s);
    return r;
}

double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double)x[i] * x[i];
    // The small term keeps the logarithm finite and puts digital silence at exactly -300 dB, a
    // value the routing test compares with. The range must not be empty.
    return 10.0 * std::log10 (sum / (double)(to - from) + 1e-30);
}

// Power at one frequency over a stretch, by Goertzel.
double powerAt (const std::vector<float>& x, size_t from, size_t to, double hz)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The power is not scaled by the length of the stretch, so only stretches of equal length can
    // be compared.
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}
} // namespace

TEST (Sh101Engine, SawOnNote69SoundsAt440Hz)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        Sh101::Engine engine (seed);
        const auto s = plainSaw();
        engine.noteOn (69, 1.0f, 0, s);
        const auto out = render (engine, s, (int)(rate * 3.0));
        const double f = synthtest::zeroCrossingFrequency (out.left, rate, (size_t)(rate * 0.5), out.left.size());
        // 1.2 cents at 440 Hz is about 0.3 Hz. The first half second is left out of the
        // measurement.
        const double cents = 1200.0 * std::log2 (f / 440.0);
        EXPECT_LT (std::abs (cents), 1.2) << "seed " << seed << ": " << f << " Hz";

        if (seed == 1u && rig::hasProgram ("aubiopitch"))
        {
            rig::TempFolder temp;
            ASSERT_TRUE (synthtest::writeMonoWav (temp / "saw.wav", out.left, rate));
            EXPECT_NEAR (synthtest::aubioMedianPitch (temp / "saw.wav", 0.5, 2.8, "yin"), 440.0, 0.5);
        }
    }
}

TEST (Sh101Engine, PolyVoiceLimits)
{
    struct Case
    {
        int voices, unison, notes;
    };
    // The notes that fit are the voices divided by the unison size, rounded down: 16 / 3 gives 5.
    // A setting of 0 voices still plays one note, and the last case stops at 12 because only 12
    // notes are sent.
    for (const auto c : {Case{16, 3, 5}, Case{16, 8, 2}, Case{0, 1, 1}, Case{8, 1, 8}, Case{16, 1, 12}})
    {
        Sh101::Engine engine (7);
        auto s = plainSaw();
        s.voices = c.voices;
        s.unison = c.unison;
        for (int n = 0; n < 12; ++n)
        {
            engine.noteOn (40 + n, 1.0f, 0, s);
            render (engine, s, 64);
        }
        EXPECT_EQ (engine.gatedNoteCount(), c.notes) << "voices " << c.voices << " unison " << c.unison;
    }

    // Three voices: a fourth note first releases the oldest held note.
    Sh101::Engine engine (7);
    auto s = plainSaw();
    s.voices = 3;
    for (int note : {60, 62, 64, 65})
    {
        engine.noteOn (note, 1.0f, 0, s);
        render (engine, s, 64);
    }
    EXPECT_FALSE (engine.isNoteGated (60));
    for (int note : {62, 64, 65})
        EXPECT_TRUE (engine.isNoteGated (note)) << note;
}

TEST (Sh101Engine, MonoReturnsToTheOlderHeldNote)
{
    Sh101::Engine engine (3);
    auto s = plainSaw();
    s.voiceMode = 0;
    engine.noteOn (60, 1.0f, 0, s);
    engine.noteOn (67, 1.0f, 0, s);
    EXPECT_TRUE (engine.isNoteGated (67));
    // Both keys are down, but in mono mode only the note now sounding counts as gated.
    EXPECT_EQ (engine.gatedNoteCount(), 1);
    engine.noteOff (67, s);
    EXPECT_TRUE (engine.isNoteGated (60));
    const auto out = render (engine, s, (int)rate);
    const double f = synthtest::zeroCrossingFrequency (out.left, rate, (size_t)(rate * 0.3), out.left.size());
    EXPECT_NEAR (1200.0 * std::log2 (f / 261.6256), 0.0, 1.5);
    engine.noteOff (60, s);
    EXPECT_EQ (engine.gatedNoteCount(), 0);
}

TEST (Sh101Engine, ReleaseFollowsTheDecayCurve)
{
    for (float release : {0.3f, 0.5f, 0.7f})
    {
        Sh101::Engine engine (11);
        auto s = plainSaw();
        s.release = release;
        engine.noteOn (57, 1.0f, 0, s);
        auto held = render (engine, s, (int)(rate * 0.3));
        engine.noteOff (57, s);
        const double T = Sh101::decaySeconds (release);
        // Six T plus 0.1 s outlasts the 4.75 T after which the voice ends, so the final check
        // finds it gone.
        const auto tail = render (engine, s, (int)(rate * (T * 6.0 + 0.1)));

        // The level falls by 1.6 / T nepers per second: 24 dB take 1.727 T.
        std::vector<float> all = held.left;
        all.insert (all.end(), tail.left.begin(), tail.left.end());
        auto levels = synthtest::windowedLevels (all, 240); // 5 ms
        // Window 40 lies 0.2 s into the held note, where the level is steady.
        const double sustained = levels[levels.size() > 50 ? 40 : 0];
        for (auto& l : levels)
            l -= sustained;
        // The held part is 14400 samples, or 60 windows of 240, so window 60 is the first after
        // key off. Timing from -6 to -30 dB spans the 24 dB of the formula and leaves out the
        // start of the release.
        const double measured =
            synthtest::timeBetweenLevels (std::vector<double> (levels.begin() + 60, levels.end()), 0.005, -6.0, -30.0);
        EXPECT_NEAR (measured / (1.727 * T), 1.0, 0.1) << "release " << release;
        // The voice ends once the envelope falls below 0.0005 (about 4.75 T).
        EXPECT_EQ (engine.activeVoiceCount(), 0) << "release " << release;
    }
}

TEST (Sh101Engine, GateModeStopsSoonAfterKeyUp)
{
    Sh101::Engine engine (5);
    auto s = plainSaw();
    s.vcaMode = 1;
    s.release = 0.8f; // the level envelope still runs for seconds
    engine.noteOn (60, 1.0f, 0, s);
    const auto held = render (engine, s, (int)(rate * 0.2), 16);
    engine.noteOff (60, s);
    const auto tail = render (engine, s, (int)(rate * 0.06), 16);
    const double before = rmsDb (held.left, (size_t)(rate * 0.1), held.left.size());
    // The first 4 ms must still be within 20 dB of the held level, so the gate closes with a short
    // fade and not a hard cut; by 30 ms the sound must be 60 dB down.
    EXPECT_GT (rmsDb (tail.left, 0, (size_t)(rate * 0.004)) - before, -20.0);
    EXPECT_LT (rmsDb (tail.left, (size_t)(rate * 0.03), (size_t)(rate * 0.05)) - before, -60.0);
    EXPECT_EQ (engine.activeVoiceCount(), 1); // freed only when the level envelope ends as well
}

TEST (Sh101Engine, ResonancePeaksAtTheCutoff)
{
    auto s = plainSaw();
    s.sawLevel = 0.0f;
    s.noiseLevel = 1.0f;
    s.cutoff = 0.6f;
    const double fc = Sh101::baseCutoffHz (0.6); // about 1.19 kHz
    std::vector<double> grid;
    // Steps of half a semitone over two octaves on either side of the cutoff.
    for (double f = fc / 4.0; f < fc * 4.0; f *= std::pow (2.0, 1.0 / 24.0))
        grid.push_back (f);

    auto spectrum = [&] (float resonance)
    {
        s.resonance = resonance;
        // The same seed gives both runs the same noise, so subtracting the two spectra leaves the
        // effect of resonance.
        Sh101::Engine engine (9);
        engine.noteOn (60, 1.0f, 0, s);
        const auto out = render (engine, s, (int)(rate * 2.0));
        std::vector<double> p;
        for (double f : grid)
        {
            double sum = 0.0;
            // Adding up eighteen stretches of 0.1 s, from 0.2 to 2.0 s, evens out the randomness
            // of the noise.
            for (size_t start = (size_t)(rate * 0.2); start + 4800 <= out.left.size(); start += 4800)
                sum += powerAt (out.left, start, start + 4800, f);
            p.push_back (10.0 * std::log10 (sum + 1e-30));
        }
        return p;
    };

    const auto resonant = spectrum (0.85f);
    const auto flat = spectrum (0.0f);
    size_t best = 0;
    for (size_t i = 0; i < grid.size(); ++i)
        if (resonant[i] - flat[i] > resonant[best] - flat[best])
            best = i;
    // 0.2 octaves allows the peak to be about 15 % off the cutoff.
    EXPECT_NEAR (std::log2 (grid[best] / fc), 0.0, 0.2) << "peak at " << grid[best] << " Hz";
    EXPECT_GT (resonant[best] - flat[best], 10.0);
}

TEST (Sh101Engine, SameSeedGivesIdenticalOutput)
{
    auto s = Sh101::Settings::factoryPreset (44); // unison, spread and drift: every random source in play
    s.noiseLevel = 0.3f;
    s.lfoWave = 3;
    auto play = [&] (uint32_t seed)
    {
        Sh101::Engine engine (seed);
        engine.noteOn (50, 0.7f, 0, s);
        engine.noteOn (57, 0.9f, 0, s);
        // Both block sizes are uneven, but equal for all three runs, so the seed is the only
        // difference between them.
        auto out = render (engine, s, 24000, 333);
        engine.noteOff (50, s);
        const auto tail = render (engine, s, 12000, 77);
        out.left.insert (out.left.end(), tail.left.begin(), tail.left.end());
        return out.left;
    };
    const auto a = play (1234), b = play (1234), c = play (4321);
    ASSERT_EQ (a.size(), b.size());
    EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (float)), 0);
    EXPECT_NE (std::memcmp (a.data(), c.data(), a.size() * sizeof (float)), 0);
}

TEST (Sh101Engine, RollVoicesWaitForPairTwo)
{
    Sh101::Engine engine (2);
    const auto s = plainSaw();
    engine.noteOn (60, 1.0f, 1, s);
    const auto without = render (engine, s, 4800);
    // The note belongs to source 1, which sounds only on the second pair. Without that pair the
    // main outputs stay silent and the note waits, to be heard once the pair is passed below.
    EXPECT_EQ (rmsDb (without.left, 0, without.left.size()), -300.0);
    std::vector<float> l (480), r (480), l2 (480), r2 (480);
    const Sh101::Engine::StereoPair pair2{l2.data(), nullptr}; // right pointer may be absent
    engine.render ({l.data(), r.data()}, &pair2, 480, rate, s);
    EXPECT_EQ (rmsDb (l, 0, l.size()), -300.0);
    EXPECT_GT (rmsDb (l2, 0, l2.size()), -30.0);
}

TEST (Sh101Engine, RenderAllocatesNothing)
{
    Sh101::Engine engine (8);
    auto s = Sh101::Settings::factoryPreset (43);
    s.voices = 16;
    s.unison = 1;
    auto mono = Sh101::Settings::factoryPreset (41);
    std::vector<float> l (512), r (512);
    // Counting starts after the engine, presets and buffers exist, since building them may
    // allocate. From here on, only noteOn and render run, first with 16 single voices and then
    // with the mono preset.
    synthtest::AllocationScope scope;
    for (int n = 0; n < 16; ++n)
        engine.noteOn (40 + n, 0.8f, 0, s);
    for (int block = 0; block < 20; ++block)
        engine.render ({l.data(), r.data()}, nullptr, 512, rate, s);
    for (int n = 0; n < 40; ++n) // mono held notes have their room already
        engine.noteOn (30 + n, 0.8f, 0, mono);
    engine.render ({l.data(), r.data()}, nullptr, 512, rate, mono);
    EXPECT_EQ (scope.count(), 0);
}

TEST (Sh101Engine, AutoPortamentoGlidesOnlyWhenLegato)
{
    auto s = plainSaw();
    s.voiceMode = 0;
    s.portaMode = 2;
    s.portaTime = 0.5f; // 0.5 s shown, a 0.175 s time constant
    auto earlyPitch = [&] (bool legato)
    {
        Sh101::Engine engine (4);
        engine.noteOn (60, 1.0f, 0, s);
        render (engine, s, (int)(rate * 0.2));
        // Lifting the first key before the second goes down is the only thing that makes the note
        // detached; 50 ms pass between the two.
        if (!legato)
        {
            engine.noteOff (60, s);
            render (engine, s, (int)(rate * 0.05));
        }
        engine.noteOn (72, 1.0f, 0, s);
        const auto out = render (engine, s, (int)(rate * 0.06));
        return synthtest::zeroCrossingFrequency (out.left, rate, (size_t)(rate * 0.01), (size_t)(rate * 0.05));
    };
    EXPECT_NEAR (earlyPitch (false), 523.25, 3.0); // a detached note jumps
    const double gliding = earlyPitch (true);      // a legato note is still on its way up
    // Note 60 is 261.6 Hz and note 72 is 523.25 Hz, so these bounds show that the pitch has left
    // the first note but is far from the second.
    EXPECT_GT (gliding, 280.0);
    EXPECT_LT (gliding, 450.0);
}
