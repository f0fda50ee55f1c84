/*
 * Emulates a YM2612-style FM chip one sample at a time. Register writes are decoded at once into
 * channel and operator fields, which the next clock reads. A clock moves the LFO, steps the
 * envelopes on every third call, then computes each channel from the current phases and afterwards
 * advances those phases. An operator's sample is made by adding logarithms, sine plus envelope,
 * and turning the sum back with a power table. Mixing reads the output stored by the last clock,
 * so a clock has to come first.
 */
#include "synths/opn2-chip.h"

#include <algorithm>
#include <cmath>

namespace
{
// Adding attenuations in the log domain multiplies amplitudes, so an operator needs no
// multiplication by its envelope.
struct Tables
{
    // Quarter sine as attenuation in 1/256 octave steps, and 2^(-x/256) in 13 bits.
    std::array<uint16_t, 256> logSin{};
    std::array<uint16_t, 256> expo{};

    Tables()
    {
        for (size_t i = 0; i < 256; ++i)
        {
            // The half-step offset keeps the sine above 0, where the logarithm would be infinite:
            // entry 0 is 2137 and entry 255 is 0.
            const double s = std::sin (((double)i + 0.5) * 3.14159265358979323846 / 512.0);
            logSin[i] = (uint16_t)std::lround (-std::log2 (s) * 256.0);
            expo[i] = (uint16_t)std::lround (8191.0 * std::pow (2.0, -(double)i / 256.0));
        }
    }
};

const Tables tables;

// Phase increment offsets of detune 1..3 by key code 0..31.
constexpr uint8_t detuneTable[4][32] = {
    {0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Envelope steps per update for the four fine rates, eight updates in a row.
constexpr uint8_t slowSteps[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};
// Used from rate 48 up, where every update can move the level; the entry is shifted left by 0, 1
// or 2 as the rate climbs towards 60.
constexpr uint8_t fastSteps[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2},
    {1, 2, 2, 2, 1, 2, 2, 2},
};

// Chip samples per LFO step (128 steps per cycle) for frequency codes 0..7.
constexpr int lfoPeriods[8] = {108, 77, 71, 67, 62, 44, 8, 5};
// The tremolo triangle peaks at 126, so these shifts give depths of 0, 15, 63 and 126 envelope
// units.
constexpr int amsShift[4] = {8, 3, 1, 0};
// Peak vibrato in cents for FMS 0..7.
constexpr double pmCents[8] = {0.0, 3.4, 6.7, 10.0, 14.0, 20.0, 40.0, 80.0};

struct PmScale
{
    // fnum offset = fnum * scale * shape / 2^20, shape -7..7.
    std::array<int, 8> scale{};
    PmScale()
    {
        // Dividing by 7 makes the shape's peak of 7 reach the full cents: code 7 raises fnum 1083
        // by 51.
        for (size_t i = 0; i < 8; ++i)
            scale[i] = (int)std::lround ((std::pow (2.0, pmCents[i] / 1200.0) - 1.0) / 7.0 * 1048576.0);
    }
};
const PmScale pmScale;

constexpr int slotFromRegisterOrder[4] = {0, 2, 1, 3}; // register offsets +0, +4, +8, +12 are S1, S3, S2, S4

// Packs block and the top F-number bits into 0..31, the range of the detune table's columns. Fnum
// 1083 in block 4 has only its top bit set among the four tested, so the code is 16 + 2 + 0 = 18.
int keyCodeOf (int fnum, int block)
{
    const int f11 = (fnum >> 10) & 1, f10 = (fnum >> 9) & 1, f9 = (fnum >> 8) & 1, f8 = (fnum >> 7) & 1;
    const int n3 = f11 ? (f10 | f9 | f8) : (f10 & f9 & f8);
    return (block << 2) | (f11 << 1) | n3;
}
} // namespace

Opn2Chip::Opn2Chip()
{
    reset();
}

void Opn2Chip::reset()
{
    // Default operators are in release at level 1023, which clock() and activeChannelMask() both
    // count as silent.
    channels = {};
    for (auto& part : regs)
        part.fill (0);
    address[0] = address[1] = 0;
    fnumLatch[0] = fnumLatch[1] = 0;
    lfoEnabled = false;
    lfoFrequency = lfoDivider = lfoCounter = 0;
    egDivider = 0;
    egCounter = 0;
    // Both outputs on after reset, as the chip powers up.
    for (auto& ch : channels)
        ch.left = ch.right = true;
}

// Each part keeps its own selected address, so a data write goes to the last address chosen on the
// same part.
void Opn2Chip::write (int port, uint8_t value)
{
    const int part = (port >> 1) & 1;
    if ((port & 1) == 0)
        address[part] = value;
    else
        writeRegister (part, address[part], value);
}

void Opn2Chip::writeRegister (int part, int addr, uint8_t value)
{
    // Stored before decoding, so readRegister() also returns values for addresses that the decoder
    // ignores.
    regs[(size_t)part][(size_t)addr] = value;

    if (addr < 0x30)
    {
        if (part != 0)
            return;
        if (addr == 0x22)
        {
            lfoEnabled = (value & 8) != 0;
            lfoFrequency = value & 7;
            // Switching the LFO off rewinds it, so it begins a full cycle when it is switched on
            // again.
            if (!lfoEnabled)
                lfoCounter = lfoDivider = 0;
        }
        else if (addr == 0x28)
        {
            writeKeyOnOff (value);
        }
        return;
    }

    // The low two bits pick one of a part's three channels; the fourth value belongs to none.
    const int slot = addr & 3;
    if (slot == 3)
        return;
    auto& ch = channels[(size_t)(part * 3 + slot)];

    if (addr < 0xA0)
    {
        auto& op = ch.op[(size_t)slotFromRegisterOrder[(addr >> 2) & 3]];
        switch (addr & 0xF0)
        {
        case 0x30:
            op.dt = (value >> 4) & 7;
            op.mul = value & 15;
            updatePhaseIncrements (ch, ch.fnum);
            break;
        case 0x40:
            op.tl = value & 127;
            break;
        case 0x50:
            op.rs = value >> 6;
            op.ar = value & 31;
            break;
        case 0x60:
            op.am = value >> 7;
            op.d1r = value & 31;
            break;
        case 0x70:
            op.d2r = value & 31;
            break;
        case 0x80:
            op.sl = value >> 4;
            op.rr = value & 15;
            break;
        case 0x90:
            op.ssg = value & 15;
            break;
        default:
            break;
        }
        return;
    }

    switch (addr & 0xFC)
    {
    // The high bits only wait here, in a latch shared by the part's channels, and take effect with
    // the low byte. This keeps a half-written pitch from sounding, and requires the high byte to
    // be written first.
    case 0xA4:
        fnumLatch[part] = value & 0x3F;
        break;
    case 0xA0:
        // Latch 0x24 and low byte 0x3B give block 4 and fnum 4 * 256 + 59 = 1083.
        ch.block = (fnumLatch[part] >> 3) & 7;
        ch.fnum = ((fnumLatch[part] & 7) << 8) | value;
        ch.keyCode = keyCodeOf (ch.fnum, ch.block);
        updatePhaseIncrements (ch, ch.fnum);
        break;
    case 0xB0:
        ch.feedback = (value >> 3) & 7;
        ch.algorithm = value & 7;
        break;
    case 0xB4:
        ch.left = (value & 0x80) != 0;
        ch.right = (value & 0x40) != 0;
        ch.ams = (value >> 4) & 3;
        ch.fms = value & 7;
        // With FMS set to 0, clock() stops recomputing the increments, so the last vibrato offset
        // would stay in them without this call.
        updatePhaseIncrements (ch, ch.fnum);
        break;
    default:
        break;
    }
}

// Codes 0..2 and 4..6 map to channels 0..5, while 3 and 7 are ignored. Bits 4..7 are S1..S4 in
// plain order, unlike the operator registers.
void Opn2Chip::writeKeyOnOff (uint8_t value)
{
    const int code = value & 7;
    if ((code & 3) == 3)
        return;
    auto& ch = channels[(size_t)((code & 4) ? 3 + (code & 3) : code)];
    for (int s = 0; s < 4; ++s)
    {
        auto& op = ch.op[(size_t)s];
        if ((value >> (4 + s)) & 1)
            keyOnOperator (ch, op);
        else
            keyOffOperator (op);
    }
}

// Takes fnum as a parameter so that vibrato can pass a shifted one without touching the stored
// pitch. Fnum 1083 in block 4 gives base 8664; detune 1 adds 3 at key code 18, and multiplier 2
// makes 17334. Multiplier 0 means one half.
void Opn2Chip::updatePhaseIncrements (Channel& ch, int fnum)
{
    const int keyCode = keyCodeOf (fnum, ch.block);
    for (auto& op : ch.op)
    {
        int base = (fnum << ch.block) >> 1;
        const int d = detuneTable[op.dt & 3][keyCode];
        base = (op.dt & 4) ? base - d : base + d;
        // A detune below zero wraps within 17 bits instead of going negative.
        base &= 0x1FFFF;
        const uint32_t inc = op.mul == 0 ? (uint32_t)base >> 1 : (uint32_t)base * op.mul;
        op.phaseInc = inc & 0xFFFFF;
    }
}

// Higher notes get faster envelopes: rate 20 with rs 1 at key code 18 gives 40 + (18 >> 2) = 44.
// Rate 0 stays 0 whatever the key, which freezes the envelope.
int Opn2Chip::envelopeRate (const Channel& ch, const Operator& op, int rate) const
{
    if (rate == 0)
        return 0;
    return std::min (63, 2 * rate + (ch.keyCode >> (3 - op.rs)));
}

void Opn2Chip::keyOnOperator (Channel& ch, Operator& op)
{
    // A repeated key-on for a held operator changes nothing; it takes a key-off before the attack
    // can start again. The level is kept, so a new attack climbs from wherever the release had got
    // to.
    if (op.keyOn)
        return;
    op.keyOn = true;
    op.phase = 0;
    op.ssgInvert = false;
    op.ssgHeld = false;
    op.state = EnvState::attack;
    if (envelopeRate (ch, op, op.ar) >= 62)
    {
        op.level = 0;
        op.state = EnvState::decay;
    }
}

void Opn2Chip::keyOffOperator (Operator& op)
{
    if (!op.keyOn)
        return;
    op.keyOn = false;
    // The release ignores inversion, so the level as heard is written back first; otherwise the
    // loudness would jump at key-off.
    if ((op.ssg & 8) && (op.ssgInvert != ((op.ssg & 4) != 0)))
        op.level = (0x200 - op.level) & 0x3FF;
    op.ssgInvert = false;
    op.state = EnvState::release;
}

// Acts once an SSG envelope has decayed to 0x200 or beyond: bit 0 holds it there, bit 1 flips the
// inversion, and without hold a new attack begins.
void Opn2Chip::handleSsg (Operator& op)
{
    if (!(op.ssg & 8) || op.level < 0x200 || op.state == EnvState::release)
        return;
    const bool alternate = (op.ssg & 2) != 0;
    if (op.ssg & 1)
    {
        // This runs on every envelope update while held, so the flag limits the flip to one per
        // key-on.
        if (!op.ssgHeld)
        {
            if (alternate)
                op.ssgInvert = !op.ssgInvert;
            op.ssgHeld = true;
        }
        // Bit 2 and the flip cancel out here, so the output is not inverted and the hold is
        // silent. An inverted hold keeps its level, where 0x200 sounds as 0, the loudest.
        if (op.ssgInvert == ((op.ssg & 4) != 0))
            op.level = 0x3FF;
        return;
    }
    if (alternate)
        op.ssgInvert = !op.ssgInvert;
    else
        op.phase = 0;
    op.state = EnvState::attack;
}

void Opn2Chip::stepEnvelope (Channel& ch, Operator& op)
{
    handleSsg (op);

    if (op.state == EnvState::decay && op.level >= (op.sl == 15 ? 0x3E0 : op.sl << 5))
        op.state = EnvState::sustain;

    int rateValue = 0;
    switch (op.state)
    {
    case EnvState::attack:
        rateValue = op.ar;
        break;
    case EnvState::decay:
        rateValue = op.d1r;
        break;
    case EnvState::sustain:
        rateValue = op.d2r;
        break;
    case EnvState::release:
        // Widens the 4-bit release rate to the 5-bit scale and keeps it odd, so it is never 0 and
        // a release cannot freeze.
        rateValue = op.rr * 2 + 1;
        break;
    }
    const int rate = envelopeRate (ch, op, rateValue);
    if (rate == 0)
        return;

    int step = 0;
    if (rate < 48)
    {
        // Slow rates act only when the low bits of the shared counter are 0. Rate 20 has shift 6,
        // so it looks every 64 updates, and its row moves one unit on every other look.
        const int shift = std::max (0, 11 - rate / 4);
        if ((egCounter & ((1u << shift) - 1)) != 0)
            return;
        step = slowSteps[rate & 3][(egCounter >> shift) & 7];
    }
    else if (rate < 60)
    {
        step = fastSteps[rate & 3][egCounter & 7] << ((rate / 4) - 12);
    }
    else
    {
        step = 8;
    }
    if (step == 0)
        return;

    if (op.state == EnvState::attack)
    {
        // The complement makes the step proportional to the level, so the attack slows as it nears
        // 0: with step 8, 1023 goes to 511, then 255. The shift rounds down, so even level 0 moves
        // below zero and ends the attack.
        if (rate >= 62)
            op.level = 0;
        else
            op.level += (~op.level * step) >> 4;
        if (op.level <= 0)
        {
            op.level = 0;
            op.state = EnvState::decay;
        }
        return;
    }

    if (op.ssg & 8)
    {
        // SSG envelopes fall four times as fast and stop once at 0x200, where handleSsg() takes
        // over; in release they drop to silence instead.
        if (op.level < 0x200)
            op.level += step * 4;
        if (op.state == EnvState::release && op.level >= 0x200)
            op.level = 0x3FF;
    }
    else
    {
        op.level += step;
    }
    op.level = std::min (op.level, 0x3FF);
}

int Opn2Chip::operatorOutput (Operator& op, int modulation, int amAttenuation) const
{
    int envelope = op.level;
    if ((op.ssg & 8) && op.state != EnvState::release && (op.ssgInvert != ((op.ssg & 4) != 0)))
        envelope = (0x200 - envelope) & 0x3FF;
    // 64 units halve the amplitude, so a TL step of 8 units is an eighth of an octave. The cap at
    // 1023 holds the sum in the envelope's range.
    const int attenuation = std::min (0x3FF, envelope + (op.tl << 3) + (op.am ? amAttenuation : 0));

    // The top ten phase bits index one cycle; a negative modulation wraps correctly through the
    // unsigned sum and the mask. Bit 8 mirrors the quarter sine and bit 9 gives the sign.
    const int index = (int)((op.phase >> 10) + (uint32_t)modulation) & 0x3FF;
    const int quarter = (index & 0x100) ? (~index & 0xFF) : (index & 0xFF);
    const int logValue = tables.logSin[(size_t)quarter] + (attenuation << 2);
    const int shift = logValue >> 8;
    // The table holds 13-bit values, so a larger shift leaves nothing.
    const int magnitude = shift > 13 ? 0 : (tables.expo[(size_t)(logValue & 0xFF)] >> shift);
    op.out = (index & 0x200) ? -magnitude : magnitude;
    return op.out;
}

void Opn2Chip::computeChannel (Channel& ch)
{
    int am = 0;
    if (lfoEnabled)
    {
        const int tri = lfoCounter < 64 ? lfoCounter * 2 : (127 - lfoCounter) * 2;
        am = tri >> amsShift[ch.ams];
    }

    auto& s1 = ch.op[0];
    auto& s2 = ch.op[1];
    auto& s3 = ch.op[2];
    auto& s4 = ch.op[3];

    // The sum of S1's last two samples damps feedback oscillation. At most 16382, it becomes 2047
    // index steps at feedback 7, about two cycles, and 31 at feedback 1.
    const int fb = ch.feedback ? (ch.feedbackHistory[0] + ch.feedbackHistory[1]) >> (10 - ch.feedback) : 0;
    const int o1 = operatorOutput (s1, fb, am);
    ch.feedbackHistory[0] = ch.feedbackHistory[1];
    ch.feedbackHistory[1] = o1;

    int out = 0;
    // Modulators are halved before use, so a full-scale one swings the phase by about four cycles.
    // S1 was computed above because each algorithm uses its output.
    switch (ch.algorithm)
    {
    case 0:
    {
        const int o2 = operatorOutput (s2, o1 >> 1, am);
        const int o3 = operatorOutput (s3, o2 >> 1, am);
        out = operatorOutput (s4, o3 >> 1, am);
        break;
    }
    case 1:
    {
        const int o2 = operatorOutput (s2, 0, am);
        const int o3 = operatorOutput (s3, (o1 + o2) >> 1, am);
        out = operatorOutput (s4, o3 >> 1, am);
        break;
    }
    case 2:
    {
        const int o2 = operatorOutput (s2, 0, am);
        const int o3 = operatorOutput (s3, o2 >> 1, am);
        out = operatorOutput (s4, (o1 + o3) >> 1, am);
        break;
    }
    case 3:
    {
        const int o2 = operatorOutput (s2, o1 >> 1, am);
        const int o3 = operatorOutput (s3, 0, am);
        out = operatorOutput (s4, (o2 + o3) >> 1, am);
        break;
    }
    case 4:
    {
        const int o2 = operatorOutput (s2, o1 >> 1, am);
        const int o3 = operatorOutput (s3, 0, am);
        out = o2 + operatorOutput (s4, o3 >> 1, am);
        break;
    }
    case 5:
        out = operatorOutput (s2, o1 >> 1, am) + operatorOutput (s3, o1 >> 1, am) + operatorOutput (s4, o1 >> 1, am);
        break;
    case 6:
        out = operatorOutput (s2, o1 >> 1, am) + operatorOutput (s3, 0, am) + operatorOutput (s4, 0, am);
        break;
    default:
        out = o1 + operatorOutput (s2, 0, am) + operatorOutput (s3, 0, am) + operatorOutput (s4, 0, am);
        break;
    }
    // Algorithms that add several carriers can exceed 14 bits, so the sum clips here.
    ch.output = std::clamp (out, -8192, 8191);
}

void Opn2Chip::clock()
{
    if (lfoEnabled && ++lfoDivider >= lfoPeriods[lfoFrequency])
    {
        lfoDivider = 0;
        lfoCounter = (lfoCounter + 1) & 127;
    }

    if (++egDivider >= 3)
    {
        egDivider = 0;
        ++egCounter;
        for (auto& ch : channels)
            for (auto& op : ch.op)
                stepEnvelope (ch, op);
    }

    // Vibrato: a triangle over 32 steps per LFO cycle, applied to the F-number.
    int pmShape = 0;
    if (lfoEnabled)
    {
        const int step = lfoCounter >> 2;
        // Folds 32 steps into 0..7, 7..0 and the same below zero.
        const int q = step & 7;
        const int rising = (step & 8) ? 7 - q : q;
        pmShape = (step & 16) ? -rising : rising;
    }

    for (auto& ch : channels)
    {
        // Starts from the stored fnum each time, so offsets do not pile up; with the LFO off the
        // shape is 0 and the plain pitch returns.
        if (ch.fms != 0)
            updatePhaseIncrements (ch, ch.fnum + (int)(((int64_t)ch.fnum * pmScale.scale[ch.fms] * pmShape) >> 20));

        bool silent = true;
        for (const auto& op : ch.op)
            silent = silent && op.level >= 0x3FF && op.state == EnvState::release;
        if (silent)
            ch.output = 0;
        else
            computeChannel (ch);

        // Phases advance even for a silent channel, whose computation is skipped.
        for (auto& op : ch.op)
            op.phase = (op.phase + op.phaseInc) & 0xFFFFF;
    }
}

// An operator whose attack has not yet moved from 1023 still counts, because only the release
// state can be idle.
uint32_t Opn2Chip::activeChannelMask() const
{
    uint32_t mask = 0;
    for (size_t c = 0; c < channels.size(); ++c)
        for (const auto& op : channels[c].op)
            if (op.state != EnvState::release || op.level < 0x3FF)
                mask |= 1u << c;
    return mask;
}

void Opn2Chip::addChannelOutput (int ch, int32_t& left, int32_t& right, int rightShift, int clip) const
{
    const auto& channel = channels[(size_t)ch];
    // The shift comes before the clip: with shift 5 and clip 256, 8191 becomes 255 and -8192
    // becomes -256.
    const int value = std::clamp (channel.output >> rightShift, -clip, clip - 1);
    if (channel.left)
        left += value;
    if (channel.right)
        right += value;
}

int Opn2Chip::envelopeLevel (int ch, int slot) const
{
    return channels[(size_t)ch].op[(size_t)slot].level;
}
