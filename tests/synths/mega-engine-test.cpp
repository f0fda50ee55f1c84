/*
 * Checks the Mega engine from two sides: the register writes it sends to its chips, caught by a
 * tap, and the sound and voice counts that come out. Most tests start from a patch with one
 * audible operator, play notes and pick the recorded writes by address. Patch, level and pitch
 * writes happen within the note-on, but a key-on appears only once a block is rendered, so a test
 * has to render before it looks for one. Clearing the record between calls shows what the next
 * call alone caused.
 */
#include "synth-test-support.h"
#include "synths/mega-engine.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct Write
{
    int chip, part, address, value;
};

// Keeps the writes in the order they were sent, which the pitch test relies on. push_back can
// allocate, so the allocation test runs without a tap.
struct RecordingTap : Mega::RegisterTap
{
    std::vector<Write> writes;
    void registerWritten (int chip, int part, int address, int value) override
    {
        writes.push_back ({chip, part, address, value});
    }
};

// Algorithm 7 with only operator index 0 audible: a plain sine at the note's pitch.
Mega::Settings singleSine()
{
    Mega::Settings s;
    s.algorithm = 7;
    s.feedback = 0;
    for (auto& op : s.operators)
    {
        op = {};
        // The total level is an attenuation: 127 is the quietest and 0 the loudest, so the loop
        // mutes all four operators before index 0 is opened again.
        op.tl = 127;
    }
    s.operators[0].tl = 0;
    s.operators[0].mul = 1;
    s.operators[0].rr = 15;
    s.voices = 6;
    return s.clamp();
}

// Renders in steps of at most 16 samples and returns the left channel; the right one is rendered
// because the engine needs a pair, then dropped.
std::vector<float> renderMono (Mega::Engine& engine, const Mega::Settings& s, int totalSamples, double rate)
{
    std::vector<float> left ((size_t)totalSamples, 0.0f), right ((size_t)totalSamples, 0.0f);
    for (int offset = 0; offset < totalSamples; offset += 16)
    {
        const int n = std::min (16, totalSamples - offset);
        engine.renderBlock ({left.data() + offset, right.data() + offset}, nullptr, n, rate, s);
    }
    return left;
}

// Compares the address alone, so writes to either chip or part are found together. That is why one
// LFO change gives two results in the first test.
std::vector<Write> writesTo (const std::vector<Write>& all, int address)
{
    std::vector<Write> found;
    for (const auto& w : all)
        if (w.address == address)
            found.push_back (w);
    return found;
}
} // namespace

TEST (MegaEngine, NoteWritesPatchLevelsAndFrequencyRegisters)
{
    Mega::Engine engine;
    RecordingTap tap;
    engine.setRegisterTap (&tap);
    auto s = singleSine();
    s.operators[1].dt = -2;
    s.operators[1].mul = 3;
    s.lfo = 4;
    s.ams = 2;
    s.fms = 5;

    engine.noteOn (69, 1.0f, 0, s);

    // LFO enable with frequency code lfo - 1, on both chips.
    const auto lfo = writesTo (tap.writes, 0x22);
    ASSERT_EQ (lfo.size(), 2u);
    EXPECT_EQ (lfo[0].value, 0x08 | 3);
    EXPECT_EQ (lfo[1].chip, 1);

    // Operator index 1 sits at register offset +8; detune -2 is code 6.
    const auto dtMul = writesTo (tap.writes, 0x38);
    ASSERT_FALSE (dtMul.empty());
    EXPECT_EQ (dtMul[0].value, (6 << 4) | 3);
    const auto panAmsFms = writesTo (tap.writes, 0xB4);
    ASSERT_FALSE (panAmsFms.empty());
    // Both output sides on, ams 2 and fms 5: 0xC0 | 0x20 | 0x05 = 0xE5.
    EXPECT_EQ (panAmsFms[0].value, 0xC0 | (2 << 4) | 5);

    // Note 69: block 4, F-number 1083, high byte written before low byte.
    tap.writes.clear();
    engine.noteOn (69, 1.0f, 0, s); // patch unchanged: only levels and pitch
    std::vector<Write> pitch;
    // The low two address bits select the channel, so masking with 0xFC finds the pitch pair on
    // whichever channel the note took: 0xA5 counts as 0xA4.
    for (const auto& w : tap.writes)
        if ((w.address & 0xFC) == 0xA0 || (w.address & 0xFC) == 0xA4)
            pitch.push_back (w);
    ASSERT_EQ (pitch.size(), 2u);
    EXPECT_EQ (pitch[0].address & 0xFC, 0xA4);
    // 1083 is 4 * 256 + 59, so the high byte is 32 + 4 = 36 and the low byte 59. The chip holds
    // the high byte back until the low one arrives, so the reverse order would pair the new low
    // byte with an old block.
    EXPECT_EQ (pitch[0].value, (4 << 3) | (1083 >> 8));
    EXPECT_EQ (pitch[1].value, 1083 & 0xFF);
    // The second note sounds on another channel, so this also shows that the first note-on had
    // already put the patch there.
    for (const auto& w : tap.writes)
        EXPECT_NE (w.address, 0x30 + (w.address & 3)) << "patch rewritten though unchanged";

    // The key-ons (a second note-on in poly takes a second voice) come at the next
    // chip sample, all four operators on, on channels 0 and 1.
    tap.writes.clear();
    float l[4]{}, r[4]{};
    engine.renderBlock ({l, r}, nullptr, 4, 48000.0, s);
    const auto keys = writesTo (tap.writes, 0x28);
    ASSERT_EQ (keys.size(), 2u);
    EXPECT_EQ (keys[0].value, 0xF0);
    EXPECT_EQ (keys[1].value, 0xF1);
}

TEST (MegaEngine, PitchBeyondRangeAndSmallChanges)
{
    Mega::Engine engine;
    RecordingTap tap;
    engine.setRegisterTap (&tap);
    auto s = singleSine();
    // Two octaves up makes the note 127 + 24 = 151, beyond what the registers can express. It is
    // held at block 7 and F-number 7 * 256 + 255 = 2047 instead of wrapping round to a low pitch.
    s.octave = 2;
    engine.noteOn (127, 1.0f, 0, s);
    const auto high = writesTo (tap.writes, 0xA4);
    const auto low = writesTo (tap.writes, 0xA0);
    ASSERT_FALSE (high.empty());
    EXPECT_EQ (high.back().value, (7 << 3) | 7);
    EXPECT_EQ (low.back().value, 0xFF);

    // A bend below 0.002 semitone writes no pitch register.
    engine.noteOn (60, 1.0f, 0, s);
    float l[16]{}, r[16]{};
    engine.renderBlock ({l, r}, nullptr, 16, 48000.0, s);
    tap.writes.clear();
    engine.pitchBend = 0.0009f; // 0.17 * 12 * 0.0009 = 0.0018 semitone
    engine.renderBlock ({l, r}, nullptr, 16, 48000.0, s);
    EXPECT_TRUE (writesTo (tap.writes, 0xA0).empty());
    // 0.17 * 12 * 0.01 = 0.0204 semitone, ten times the threshold.
    engine.pitchBend = 0.01f;
    engine.renderBlock ({l, r}, nullptr, 16, 48000.0, s);
    EXPECT_FALSE (writesTo (tap.writes, 0xA0).empty());
}

TEST (MegaEngine, VelocityAndKeyScalingOnlyAttenuate)
{
    Mega::Engine engine;
    RecordingTap tap;
    engine.setRegisterTap (&tap);
    auto s = singleSine();
    // Full velocity depth on both settings and a key velocity of 0 give the deepest cut: 96 steps
    // on top of level 10, or 106. Operator index 2 starts at level 0, so what it shows is the key
    // scaling alone.
    s.velocity = 1.0f;
    s.operators[0].vel = 10;
    s.operators[0].tl = 10;
    s.operators[2].ksl = 99;
    s.operators[2].tl = 0;
    engine.noteOn (60, 0.0f, 0, s);
    const auto op0 = writesTo (tap.writes, 0x40);
    ASSERT_FALSE (op0.empty());
    EXPECT_EQ (op0.back().value, 10 + 96);
    const auto op2 = writesTo (tap.writes, 0x44); // operator index 2 sits at +4
    ASSERT_FALSE (op2.empty());
    EXPECT_EQ (op2.back().value, 16); // one octave above 48: 99 * 8 / 50 = 15.84
}

TEST (MegaEngine, SingleOperatorOnNote69SoundsAt440Hz)
{
    if (!rig::hasProgram ("aubiopitch"))
        GTEST_SKIP() << "aubiopitch not installed";
    rig::TempFolder temp;
    Mega::Engine engine;
    const auto s = singleSine();
    engine.noteOn (69, 1.0f, 0, s);
    const double rate = 48000.0;
    const auto samples = renderMono (engine, s, (int)(rate * 2.0), rate);
    const auto wav = temp / "fm-a4.wav";
    ASSERT_TRUE (synthtest::writeMonoWav (wav, samples, rate));
    // Measures from 0.3 to 1.8 s, clear of the note's start and the end of the file. The 0.5 Hz
    // allowed below is about 2 cents.
    const double f = synthtest::aubioMedianPitch (wav, 0.3, 1.8, "yin");
    RecordProperty ("measuredHz", juce::String (f, 4).toStdString());
    EXPECT_NEAR (f, 440.0, 0.5);
}

TEST (MegaEngine, VoiceAllocationAndMonoLegato)
{
    auto s = singleSine();
    {
        Mega::Engine engine;
        // One more than the settings allow, passed without clamp(), so the engine has to hold the
        // limit of 12 by itself.
        s.voices = 13;
        for (int n = 0; n < 14; ++n)
            engine.noteOn (40 + n, 1.0f, 0, s);
        EXPECT_EQ (engine.soundingVoiceCount(), 12);
    }
    {
        // voices 0 plays as mono, legato when retrig is off: no new key-on.
        Mega::Engine engine;
        RecordingTap tap;
        engine.setRegisterTap (&tap);
        s.voices = 0;
        s.retrig = false;
        engine.noteOn (60, 1.0f, 0, s);
        float l[16]{}, r[16]{};
        engine.renderBlock ({l, r}, nullptr, 16, 48000.0, s);
        tap.writes.clear();
        engine.noteOn (64, 1.0f, 0, s);
        // A key-on would not show before a render, so without this block the empty result would
        // prove nothing.
        engine.renderBlock ({l, r}, nullptr, 16, 48000.0, s);
        EXPECT_TRUE (writesTo (tap.writes, 0x28).empty());
        EXPECT_EQ (engine.soundingVoiceCount(), 1);
        tap.writes.clear();
        engine.noteOff (64, s); // back to C, still no key event
        EXPECT_TRUE (writesTo (tap.writes, 0x28).empty());
        engine.noteOff (60, s);
        const auto keys = writesTo (tap.writes, 0x28);
        ASSERT_EQ (keys.size(), 1u);
        EXPECT_EQ (keys[0].value & 0xF0, 0);
    }
    {
        // Mono with retrig: each note keys off the held voice and takes another channel.
        Mega::Engine engine;
        s.voices = 1;
        s.retrig = true;
        engine.noteOn (60, 1.0f, 0, s);
        engine.noteOn (64, 1.0f, 0, s);
        EXPECT_EQ (engine.soundingVoiceCount(), 2);
    }
}

TEST (MegaEngine, ReleaseEndFollowsLowestCarrierRate)
{
    struct Case
    {
        int algorithm;
        int rr[4];
        double seconds;
    };
    // The times fit 0.01 * 2^((15 - rr) * 0.75) seconds, held between 0.05 and 12. Rate 15 gives
    // 0.01 and is raised to 0.05, rate 0 gives about 24 and is cut to 12, and rate 9 gives about
    // 0.23. In the third row the zeros belong to modulators and do not count.
    const Case cases[] = {
        {7, {15, 15, 15, 15}, 0.05},
        {7, {15, 15, 0, 15}, 12.0},
        {0, {0, 0, 0, 15}, 0.05}, // only operator index 3 is a carrier
        {4, {15, 9, 15, 15}, std::pow (2.0, 6 * 0.75) * 0.01},
    };
    const double rate = 1000.0 * 4; // fast to render; release counting is rate independent
    for (const auto& c : cases)
    {
        auto s = singleSine();
        s.algorithm = c.algorithm;
        for (int i = 0; i < 4; ++i)
            s.operators[(size_t)i].rr = c.rr[i];
        Mega::Engine engine;
        engine.noteOn (60, 1.0f, 0, s);
        engine.noteOff (60, s);
        std::vector<float> l (16), r (16);
        int rendered = 0;
        // The 20 second limit ends the loop if a voice never stops. Time moves in whole blocks, so
        // the check allows one block of error, 16 / 4000 = 4 ms.
        while (engine.soundingVoiceCount() > 0 && rendered < rate * 20)
        {
            engine.renderBlock ({l.data(), r.data()}, nullptr, 16, rate, s);
            rendered += 16;
        }
        EXPECT_NEAR (rendered / rate, c.seconds, 16.0 / rate + 1e-9) << "algorithm " << c.algorithm;
    }
}

TEST (MegaEngine, RollVoicesGoToPairTwoOnly)
{
    auto s = singleSine();
    Mega::Engine engine;
    // The third argument is the note's source: 0 is heard on the first output pair, 1 on the
    // second.
    engine.noteOn (69, 1.0f, 1, s);
    engine.modWheel = 1.0f;
    const int n = 4800;
    std::vector<float> l1 ((size_t)n), r1 ((size_t)n), l2 ((size_t)n), r2 ((size_t)n);
    const Mega::Engine::StereoPair pair2{l2.data(), r2.data()};
    for (int o = 0; o < n; o += 16)
        engine.renderBlock ({l1.data() + o, r1.data() + o}, &pair2, 16, 48000.0, s);
    (void)pair2;
    double e1 = 0, e2 = 0;
    for (int i = 0; i < n; ++i)
    {
        e1 += (double)l1[(size_t)i] * l1[(size_t)i];
        e2 += (double)l2[(size_t)i] * l2[(size_t)i];
    }
    // Exactly zero and not merely small: nothing of a roll voice may reach the keys' pair.
    EXPECT_EQ (e1, 0.0);
    EXPECT_GT (e2, 1.0);
}

TEST (MegaEngine, RenderAllocatesNothing)
{
    auto s = Mega::Settings::makeDefault (false);
    s.voices = 12;
    s.tone = 2;
    Mega::Engine engine;
    for (int n = 0; n < 12; ++n)
        engine.noteOn (48 + n, 0.8f, n % 2, s);
    std::vector<float> l (512), r (512), l2 (512), r2 (512);
    const Mega::Engine::StereoPair pair2{l2.data(), r2.data()};
    // Counting starts after the buffers and the twelve notes are set up but before the first
    // render, so anything the engine prepared lazily in its first block would be counted.
    synthtest::AllocationScope scope;
    for (int block = 0; block < 20; ++block)
    {
        s.glide = block % 2 ? 0.3f : 0.0f; // a play-setting change must not cost anything either
        for (int o = 0; o < 512; o += 16)
            engine.renderBlock ({l.data() + o, r.data() + o}, &pair2, 16, 48000.0, s);
        // All twelve voices are in use, so in the first round this note has to take one over, and
        // that path must not allocate either.
        engine.noteOn (70, 1.0f, 0, s);
        engine.noteOff (70, s);
    }
    EXPECT_EQ (scope.count(), 0);
}

TEST (MegaEngine, ReleaseNoteKeysOffOneSourceAndForgetsHeldNotes)
{
    auto s = singleSine();
    Mega::Engine engine;
    RecordingTap tap;
    engine.setRegisterTap (&tap);
    engine.noteOn (60, 1.0f, 1, s);
    engine.noteOn (64, 1.0f, 0, s);
    engine.noteOn (67, 1.0f, 1, s);
    tap.writes.clear();
    engine.releaseNote (1);
    const auto keys = writesTo (tap.writes, 0x28);
    // Two key-offs for three notes: note 64 came from source 0 and keeps sounding on channel 1.
    ASSERT_EQ (keys.size(), 2u);
    EXPECT_EQ (keys[0].value, 0x00); // voice 0, channel 0
    EXPECT_EQ (keys[1].value, 0x02); // voice 2, channel 2

    // Mono: after the stack was emptied, a note-off keys off instead of returning.
    s.voices = 1;
    s.retrig = false;
    Mega::Engine mono;
    mono.setRegisterTap (&tap);
    mono.noteOn (60, 1.0f, 0, s);
    mono.noteOn (64, 1.0f, 0, s);
    mono.releaseNote (1); // source 1 holds nothing, but the stack is emptied all the same
    tap.writes.clear();
    // With 60 still on the stack this would slide back to 60 without a key event, as in the legato
    // test. A key-off therefore proves that the stack was emptied.
    mono.noteOff (64, s);
    const auto off = writesTo (tap.writes, 0x28);
    ASSERT_EQ (off.size(), 1u);
    EXPECT_EQ (off[0].value & 0xF0, 0);
}
