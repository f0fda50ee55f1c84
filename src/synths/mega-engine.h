#pragma once

#include "synths/mega-settings.h"
#include "synths/opn2-chip.h"

#include <array>
#include <cstdint>

namespace Mega
{
// Receives every register write the engine makes (chip 0 or 1, part 0 or 1).
// Called on the thread that drives the engine, so it must not allocate or wait.
struct RegisterTap
{
    virtual ~RegisterTap() = default;
    virtual void registerWritten (int chip, int part, int address, int value) = 0;
};

// A 12-voice FM synth on two emulated OPN2 chips, resampled to the host rate.
// Not synchronised: the host calls everything from its audio render or under
// the lock that render takes.
class Engine
{
public:
    struct StereoPair
    {
        float* left = nullptr;
        float* right = nullptr;
    };

    Engine();

    void noteOn (int note, float velocity, int source, const Settings& settings);
    void noteOff (int note, const Settings& settings);
    void releaseNote (int source);
    void reset();

    // Audio thread: adds n samples into pair 1 (and pair 2 when given).
    void renderBlock (StereoPair pair1, const StereoPair* pair2, int numSamples, double sampleRate,
                      const Settings& settings);

    void setRegisterTap (RegisterTap* tap) noexcept { registerTap = tap; }

    // How many voices are audible (held or still releasing).
    int soundingVoiceCount() const;

    float pitchBend = 0.0f; // -1..1, written by the host before each block
    float modWheel = 0.0f;  // 0..1

    static constexpr int numVoices = 12;
    static constexpr double chipRate = Opn2Chip::sampleRate;

private:
    struct Chip
    {
        Opn2Chip fm;
    };

    struct Voice
    {
        int note = -1;
        int source = 0;
        float noteVelocity = 1.0f;
        uint32_t age = 0;
        bool active = false;
        bool sounding = false;
        bool keyOnPending = false;
        int releasedSamples = 0;
        double vibratoOffset = 0.0;
        double writtenPitch = -1000.0;
        double currentPitch = 60.0;
        double targetPitch = 60.0;
    };

    void initialiseChips();
    void writeChip (int chip, int part, int address, int value);
    void writeVoice (int v, int address, int value);
    void applySettings (const Settings& settings);
    int chooseVoice (int limit) const;
    void keyOff (int v);
    void writeLevels (int v, const Settings& settings);
    void setPitch (int v, const Settings& settings);
    void generate();
    void removeHeld (int note);
    static int keyCodeOf (int v) noexcept;

    std::array<Chip, 2> chips;
    std::array<Voice, numVoices> voiceSlots{};
    Settings applied;
    bool hasApplied = false;
    float history[4][4]{};
    float smoothed[4]{};
    float dcIn[4]{}, dcOut[4]{};
    double chipPhase = 0.0;
    double vibratoPhase = 0.0;
    bool lofi = false;
    uint32_t ageCounter = 0;
    int lastNote = -1;
    int held[16]{};
    int heldCount = 0;
    RegisterTap* registerTap = nullptr;
};
} // namespace Mega
