#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A YM2612 (OPN2) style FM chip: six four-operator channels, driven only through
// its register map. One clock() call is one chip sample (master clock / 144).
// Plain state, no allocation; every member function may run on the audio thread.
class Opn2Chip
{
public:
    static constexpr double masterClock = 7670453.0;
    static constexpr double sampleRate = masterClock / 144.0;

    Opn2Chip();

    // Clears every register and silences all channels.
    void reset();

    // port 0 = part I address, 1 = part I data, 2 = part II address, 3 = part II data.
    void write (int port, uint8_t value);

    // Advances LFO, envelopes and phases by one chip sample and computes the outputs.
    void clock();

    // Bit c set while channel c has an operator that is not fully silent.
    uint32_t activeChannelMask() const;

    // Adds channel ch's last output (14-bit signed) shifted right and clipped to
    // -clip..clip-1 into the pair, honouring the channel's left/right enables.
    void addChannelOutput (int ch, int32_t& left, int32_t& right, int rightShift, int clip) const;

    // The last register value written to an address of part 0 or 1.
    uint8_t readRegister (int part, int reg) const { return regs[(size_t)(part & 1)][(size_t)(reg & 0xFF)]; }

    // Envelope attenuation 0 (loud) .. 1023 (silent) of channel ch, operator slot 0..3 (S1..S4).
    int envelopeLevel (int ch, int slot) const;

private:
    enum class EnvState : uint8_t
    {
        attack,
        decay,
        sustain,
        release
    };

    struct Operator
    {
        uint8_t dt = 0, mul = 0, tl = 0, rs = 0, ar = 0, am = 0, d1r = 0, d2r = 0, sl = 0, rr = 0, ssg = 0;
        uint32_t phase = 0;
        uint32_t phaseInc = 0;
        int level = 1023;
        EnvState state = EnvState::release;
        bool keyOn = false;
        bool ssgInvert = false;
        bool ssgHeld = false;
        int out = 0;
    };

    struct Channel
    {
        std::array<Operator, 4> op; // S1, S2, S3, S4
        int fnum = 0, block = 0, keyCode = 0;
        uint8_t feedback = 0, algorithm = 0, ams = 0, fms = 0;
        bool left = true, right = true;
        int feedbackHistory[2]{0, 0};
        int output = 0;
    };

    void writeRegister (int part, int address, uint8_t value);
    void writeKeyOnOff (uint8_t value);
    void updatePhaseIncrements (Channel& ch, int fnum);
    void keyOnOperator (Channel& ch, Operator& op);
    void keyOffOperator (Operator& op);
    int envelopeRate (const Channel& ch, const Operator& op, int rate) const;
    void stepEnvelope (Channel& ch, Operator& op);
    void handleSsg (Operator& op);
    int operatorOutput (Operator& op, int modulation, int amAttenuation) const;
    void computeChannel (Channel& ch);

    std::array<Channel, 6> channels;
    std::array<std::array<uint8_t, 256>, 2> regs{};
    uint8_t address[2]{0, 0};
    uint8_t fnumLatch[2]{0, 0};
    bool lfoEnabled = false;
    int lfoFrequency = 0;
    int lfoDivider = 0;
    int lfoCounter = 0; // 0..127, one cycle
    int egDivider = 0;
    uint32_t egCounter = 0;
};
