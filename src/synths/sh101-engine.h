#pragma once

#include "synths/sh101-settings.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Sh101
{
// A 16-voice virtual-analog synth: saw, pulse, sub and noise into a 24 dB ladder,
// two envelopes, one shared LFO, mono and poly modes with unison. Controls run
// once per sub-block of at most 16 samples. Not synchronised: the host calls
// everything from its audio render or under the lock that render takes.
class Engine
{
public:
    struct StereoPair
    {
        float* left = nullptr;
        float* right = nullptr; // may be absent
    };

    // Seeds the voices' fixed trims and generators at random.
    Engine();
    // The same seed gives the same voices and so bit-identical output.
    explicit Engine (uint32_t seed);

    void noteOn (int note, float velocity, int source, const Settings& settings);
    void noteOff (int note, const Settings& settings);

    // Empties the mono held list and lets every voice of the source release.
    void releaseSource (int source);
    // Every voice quiet at once (no release) and the mono held list emptied.
    void silence();

    // Audio thread: adds n samples into pair 1 (and pair 2 when given).
    void render (StereoPair pair1, const StereoPair* pair2, int numSamples, double sampleRate,
                 const Settings& settings);

    int activeVoiceCount() const;
    int gatedNoteCount() const; // distinct notes of held voices
    bool isNoteGated (int note) const;

    float pitchBend = 0.0f; // -1..1, written by the host before each block
    float modWheel = 0.0f;  // 0..1

    static constexpr int numVoices = 16;

private:
    struct Envelope
    {
        float level = 0.0f;
        int stage = 0; // 0 idle, 1 attack, 2 decay and sustain, 3 release
    };

    struct Voice
    {
        bool active = false;
        bool gate = false;
        int note = -1;
        int source = 0;
        int age = 0;
        float noteVelocity = 1.0f;
        double currentPitch = 60.0;
        double targetPitch = 60.0;
        double unisonDetune = 0.0;
        float pan = 0.0f;
        double oscPhase = 0.0;
        int subCount = 0;
        float subState = 1.0f;
        Envelope ampEnvelope;
        Envelope filterEnvelope;
        float gateLevel = 0.0f;
        float ladder[4]{0.0f, 0.0f, 0.0f, 0.0f};
        uint32_t noiseSeed = 1;
        uint32_t driftSeed = 1;
        float driftPitch = 0.0f, driftCutoff = 0.0f;
        float driftPitchTarget = 0.0f, driftCutoffTarget = 0.0f;
        int driftCountdown = 0;
        float pitchTrim = 0.0f;
        float cutoffTrim = 0.0f;
        float dcIn = 0.0f, dcOut = 0.0f;
        float lastInput = 0.0f;
    };

    void startVoice (Voice& v, int note, int source, double unisonPosition, const double* glideStart,
                     bool restartEnvelopes, const Settings& s);
    void startMonoVoices (int note, int source, bool legato, const Settings& settings);
    float stepLfo (int samples, const Settings& settings);
    float stepEnvelope (Envelope& env, double rate, float a, float d, float s, float r, int samples) const;

    // One sounding voice's sub-block on its way through the ladder.
    struct LadderLane
    {
        Voice* voice = nullptr;
        float* left = nullptr;
        float* right = nullptr;
        float g = 0.0f, G = 0.0f, k = 0.0f, outScale = 0.0f;
        float leftGain = 0.0f, rightGain = 0.0f;
        float input[16]{};
        float output[16]{};
    };

    // Steps the voice's controls and oscillators over the sub-block into its lane; false when the
    // voice has ended.
    bool prepareVoice (Voice& v, int samples, float lfo, const Settings& settings, LadderLane& lane);
    void driftAndGlide (Voice& v, int samples, const Settings& settings);
    void renderOscillators (Voice& v, int samples, float step, float width, const Settings& settings, LadderLane& lane);
    static void runLadders (LadderLane* const* lanes, int count, int samples);
    template <int width> static void runLadderLanes (LadderLane* const* lanes, int count, int samples);

    std::array<Voice, numVoices> voiceSlots{};
    std::array<LadderLane, numVoices> lanes{};
    std::vector<int> heldNotes; // mono held notes, oldest first; room for every note reserved up front
    double sampleRate = 48000.0;
    double lfoPhase = 0.0;
    bool lfoWrapped = false;
    float holdValue = 0.0f;
    float noiseValue = 0.0f;
    uint32_t randomState = 0x2468ACE1u;
    int lastNote = -1;
    float lastVelocity = 1.0f;
};
} // namespace Sh101
