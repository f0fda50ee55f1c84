// Envelope timing of our OPN2 core against an independent YM2612 emulation: the same
// register stream is played by our chip and, as a VGM file, by libgme.
#include "synth-test-support.h"
#include "synths/opn2-chip.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

#if TUNDREL_HAVE_GME
#include <gme/gme.h>
#endif

#include <cmath>
#include <vector>

namespace
{
// Serves both as the unit of VGM time and as the rate libgme renders at, so a stream's length is
// also the reference's frame count.
constexpr double vgmRate = 44100.0;

struct Event
{
    int time; // in 44.1 kHz samples
    int part, address, value;
};

// Events must be appended in order of time: playOurs stops at the first event still in the future,
// and the wait in writeVgm never goes back. The length must not lie before the last event.
struct Stream
{
    std::vector<Event> events;
    int length = 0;

    void write (int time, int part, int address, int value) { events.push_back ({time, part, address, value}); }
};

// By default the note attacks at the fastest rate, holds full level without decay and releases at
// the fastest rate, so a test changes just the rates it measures.
struct Envelope
{
    int ar = 31, d1r = 0, sl = 0, d2r = 0, rr = 15, ssg = 0;
};

// Channel 0 as one audible operator (S1, algorithm 7) near 440 Hz; key on at 0.1 s, off after `hold` s.
Stream makeStream (const Envelope& e, double hold, double tail)
{
    Stream s;
    const int t0 = 0;
    // LFO off, channel 3 in normal mode with the timers stopped, DAC off, and channel 0 keyed off
    // before its operators are set up.
    s.write (t0, 0, 0x22, 0);
    s.write (t0, 0, 0x27, 0);
    s.write (t0, 0, 0x2B, 0);
    s.write (t0, 0, 0x28, 0);
    for (int slot = 0; slot < 4; ++slot)
    {
        const int o = slot * 4; // registers in S1, S3, S2, S4 order; only S1 (offset 0) sounds
        s.write (t0, 0, 0x30 + o, 0x01);
        // Algorithm 7 sends all four operators to the output, so the other three are muted by the
        // highest total level, 127, about 95 dB down.
        s.write (t0, 0, 0x40 + o, slot == 0 ? 0 : 127);
        s.write (t0, 0, 0x50 + o, slot == 0 ? e.ar : 31);
        s.write (t0, 0, 0x60 + o, slot == 0 ? e.d1r : 0);
        s.write (t0, 0, 0x70 + o, slot == 0 ? e.d2r : 0);
        s.write (t0, 0, 0x80 + o, slot == 0 ? (e.sl << 4 | e.rr) : 0x0F);
        s.write (t0, 0, 0x90 + o, slot == 0 ? e.ssg : 0);
    }
    s.write (t0, 0, 0xB0, 7);
    s.write (t0, 0, 0xB4, 0xC0);
    // The block and the high bits of the frequency go first, because the chip latches them until
    // the low byte arrives. 1083 is 0x43B, so 0xA4 gets 0x24 and 0xA0 gets 0x3B.
    s.write (t0, 0, 0xA4, (4 << 3) | (1083 >> 8));
    s.write (t0, 0, 0xA0, 1083 & 0xFF);
    const int on = (int)(0.1 * vgmRate);
    const int off = on + (int)(hold * vgmRate);
    // The upper four bits pick the operators and the lower ones the channel: 0x10 keys S1 alone.
    s.write (on, 0, 0x28, 0x10);
    s.write (off, 0, 0x28, 0x00);
    s.length = off + (int)(tail * vgmRate);
    return s;
}

std::vector<float> playOurs (const Stream& stream)
{
    Opn2Chip chip;
    const int total = (int)std::ceil (stream.length * Opn2Chip::sampleRate / vgmRate);
    std::vector<float> out ((size_t)total);
    size_t next = 0;
    for (int n = 0; n < total; ++n)
    {
        // An event takes effect before the first native sample at or after its time. Events due
        // together are written with no clock between them, so the whole setup is in place before
        // the first clock.
        while (next < stream.events.size() && stream.events[next].time * Opn2Chip::sampleRate / vgmRate <= n)
        {
            const auto& e = stream.events[next++];
            // Each part has an address port and a data port: 0 and 1 for part 0, 2 and 3 for part
            // 1.
            chip.write (e.part * 2, (uint8_t)e.address);
            chip.write (e.part * 2 + 1, (uint8_t)e.value);
        }
        chip.clock();
        int32_t l = 0, r = 0;
        chip.addChannelOutput (0, l, r, 0, 8192);
        out[(size_t)n] = (float)l / 8192.0f;
    }
    return out;
}

// Stores v with the low byte first, as VGM headers require. The vector must already hold the four
// bytes from `at`.
void put32 (std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

bool writeVgm (const juce::File& file, const Stream& stream)
{
    // Header fields left at zero mean "not present", so the file names no sound chip but the
    // YM2612.
    std::vector<uint8_t> b (0x40, 0);
    b[0] = 'V';
    b[1] = 'g';
    b[2] = 'm';
    b[3] = ' ';
    put32 (b, 0x08, 0x150);
    put32 (b, 0x18, (uint32_t)stream.length);
    put32 (b, 0x2C, (uint32_t)Opn2Chip::masterClock);
    // The data offset counts from its own position, 0x34, so 12 points at the first command at
    // 0x40.
    put32 (b, 0x34, 0x40 - 0x34);
    int now = 0;
    auto wait = [&] (int until)
    {
        while (now < until)
        {
            // A wait command carries 16 bits, so longer gaps are split: a 6 s hold is 264600
            // samples, sent as four waits of 65535 and one of 2460.
            const int step = std::min (65535, until - now);
            b.push_back (0x61);
            b.push_back ((uint8_t)(step & 0xFF));
            b.push_back ((uint8_t)(step >> 8));
            now += step;
        }
    };
    for (const auto& e : stream.events)
    {
        wait (e.time);
        b.push_back (e.part == 0 ? 0x52 : 0x53);
        b.push_back ((uint8_t)e.address);
        b.push_back ((uint8_t)e.value);
    }
    // Without this last wait the track would end at key off and the release would be lost.
    wait (stream.length);
    b.push_back (0x66);
    // The end offset counts from position 4 and can be filled in only when the last command has
    // been added.
    put32 (b, 0x04, (uint32_t)(b.size() - 4));
    return file.replaceWithData (b.data(), b.size());
}

#if TUNDREL_HAVE_GME
std::vector<float> playReference (const juce::File& vgm, int length)
{
    Music_Emu* emu = nullptr;
    if (gme_open_file (vgm.getFullPathName().toRawUTF8(), &emu, (int)vgmRate) != nullptr || emu == nullptr)
        return {};
    // Otherwise libgme may skip the 0.1 s of silence before key on, and every time measured from
    // the start would shift.
    gme_ignore_silence (emu, 1);
    gme_start_track (emu, 0);
    // gme_play counts single 16-bit values, left and right interleaved, hence twice the length.
    std::vector<short> pcm ((size_t)length * 2);
    gme_play (emu, (int)pcm.size(), pcm.data());
    gme_delete (emu);
    std::vector<float> mono ((size_t)length);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = pcm[2 * i] / 32768.0f;
    return mono;
}
#endif

// Levels in dB below the loudest window, 5 ms windows.
std::vector<double> relativeLevels (const std::vector<float>& x, double rate)
{
    // At 44.1 kHz the window is 220.5 samples, rounded to 221, or 5.011 ms. Reading it as 5 ms
    // stretches times by 0.2 %, well inside the 10 % the tests allow.
    auto levels = synthtest::windowedLevels (x, (size_t)std::lround (rate * 0.005));
    double peak = -400.0;
    for (double l : levels)
        peak = std::max (peak, l);
    // Taking each render's own peak as 0 dB cancels the different output scales of the two
    // emulations.
    for (auto& l : levels)
        l -= peak;
    return levels;
}

// Seconds from `fromTime` until the level first falls to `db` below the peak (or rises to it).
double firstTimeAt (const std::vector<double>& levels, double fromTime, double db, bool falling)
{
    // Times come in steps of one 5 ms window. A level never reached gives -1, which the tests'
    // check for a positive reference time catches.
    for (size_t i = (size_t)(fromTime / 0.005); i < levels.size(); ++i)
        if (falling ? levels[i] <= db : levels[i] >= db)
            return (double)i * 0.005 - fromTime;
    return -1.0;
}

// Mean spacing of the cycles of a repeating envelope: rises to -3 dB after a dip below -30 dB.
double repeatPeriod (const std::vector<double>& levels, double from, double to)
{
    std::vector<double> starts;
    bool armed = false;
    for (size_t i = (size_t)(from / 0.005); i < levels.size() && (double)i * 0.005 < to; ++i)
    {
        // Ripple near the top can't count twice, since a new start needs a dip below -30 dB first.
        // Starts at 0.5, 1.0 and 1.5 s give a period of 0.5 s.
        if (levels[i] < -30.0)
            armed = true;
        else if (armed && levels[i] >= -3.0)
        {
            starts.push_back ((double)i * 0.005);
            armed = false;
        }
    }
    if (starts.size() < 3)
        return -1.0;
    return (starts.back() - starts.front()) / (double)(starts.size() - 1);
}

class Opn2Reference : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if !TUNDREL_HAVE_GME
        GTEST_SKIP() << "libgme not available";
#endif
    }

    // Both renders as levels relative to their own peak.
    void play (const Stream& stream, std::vector<double>& ours, std::vector<double>& reference)
    {
        ours = relativeLevels (playOurs (stream), Opn2Chip::sampleRate);
#if TUNDREL_HAVE_GME
        const auto vgm = temp / "stream.vgm";
        // A failed assertion here leaves only this helper. The reference then stays empty, its
        // time comes out as -1, and the caller's own assertion ends the test.
        ASSERT_TRUE (writeVgm (vgm, stream));
        const auto ref = playReference (vgm, stream.length);
        ASSERT_FALSE (ref.empty());
        reference = relativeLevels (ref, vgmRate);
#endif
    }

    rig::TempFolder temp;
};
} // namespace

TEST_F (Opn2Reference, DecayTimesMatch)
{
    for (int d1r : {6, 9, 12, 15})
    {
        Envelope e;
        e.d1r = d1r;
        // The lowest sustain level keeps the first decay running past -30 dB; with a higher one
        // the level would stop there, as D2R is 0.
        e.sl = 15;
        std::vector<double> ours, reference;
        play (makeStream (e, 6.0, 0.1), ours, reference);
        const double a = firstTimeAt (ours, 0.1, -30.0, true);
        const double b = firstTimeAt (reference, 0.1, -30.0, true);
        ASSERT_GT (b, 0.0) << "D1R " << d1r;
        EXPECT_NEAR (a / b, 1.0, 0.1) << "D1R " << d1r << ": ours " << a << " s, reference " << b << " s";
    }
}

TEST_F (Opn2Reference, ReleaseTimesMatch)
{
    for (int rr : {3, 5, 7, 9})
    {
        Envelope e;
        e.rr = rr;
        const double hold = 0.3;
        std::vector<double> ours, reference;
        play (makeStream (e, hold, 6.0), ours, reference);
        // With no decay the note is still at its peak at key off, so the time counted from 0.4 s
        // is that of the release alone.
        const double a = firstTimeAt (ours, 0.1 + hold, -30.0, true);
        const double b = firstTimeAt (reference, 0.1 + hold, -30.0, true);
        ASSERT_GT (b, 0.0) << "RR " << rr;
        EXPECT_NEAR (a / b, 1.0, 0.1) << "RR " << rr << ": ours " << a << " s, reference " << b << " s";
    }
}

TEST_F (Opn2Reference, AttackTimesMatch)
{
    for (int ar : {8, 10, 12})
    {
        Envelope e;
        e.ar = ar;
        std::vector<double> ours, reference;
        play (makeStream (e, 3.0, 0.1), ours, reference);
        // The attack is timed up to 1 dB below the peak, and the level then holds because both
        // decay rates are 0.
        const double a = firstTimeAt (ours, 0.1, -1.0, false);
        const double b = firstTimeAt (reference, 0.1, -1.0, false);
        ASSERT_GT (b, 0.0) << "AR " << ar;
        EXPECT_NEAR (a / b, 1.0, 0.1) << "AR " << ar << ": ours " << a << " s, reference " << b << " s";
    }
}

TEST_F (Opn2Reference, RepeatingSsgShapesHaveTheSamePeriod)
{
    // SSG-EG on with shape 0 (repeated decay) and shape 2 (alternating down and up).
    for (int ssg : {8, 10})
    {
        for (int d1r : {10, 12})
        {
            Envelope e;
            e.d1r = d1r;
            e.sl = 15;
            e.ssg = ssg;
            std::vector<double> ours, reference;
            play (makeStream (e, 5.0, 0.1), ours, reference);
            const double a = repeatPeriod (ours, 0.1, 5.0);
            const double b = repeatPeriod (reference, 0.1, 5.0);
            ASSERT_GT (b, 0.0) << "SSG " << ssg << " D1R " << d1r;
            EXPECT_NEAR (a / b, 1.0, 0.1)
                << "SSG " << ssg << " D1R " << d1r << ": ours " << a << " s, reference " << b << " s";
        }
    }
}
