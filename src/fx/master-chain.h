#pragma once

#include "fx/cookbook-biquad.h"
#include "fx/drive-unit.h"
#include "fx/dynamics-unit.h"
#include "fx/limiter-unit.h"
#include "fx/loudness-meter.h"
#include "fx/master-chain-settings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class FxUnit;
struct FxSettings;

// The runtime of one block position; holds the state of every kind so a position can change
// kind without allocating.
struct ChainSlotUnit
{
    void prepare (double rate);
    void reset() noexcept;

    // Audio thread: runs one non-FX block; returns its gain reduction in dB (Limiter only).
    float process (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                   juce::AudioBuffer<float>& scratch) noexcept;

    CookbookBiquad eq[3];
    DynamicsUnit dynamics;
    CookbookBiquad crossover[12];
    DynamicsUnit bands[3];
    LimiterUnit limiter;
    DriveColorUnit color;
    float widthState = 0.0f;
    float gateEnv = 0.0f;
    float gateGain = 0.0f;
    int gateHold = 0;
    double rate = 48000.0;

private:
    void runEq (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    void runDynamics (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n,
                      juce::AudioBuffer<float>& scratch) noexcept;
    void runMultiband (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n,
                       juce::AudioBuffer<float>& scratch) noexcept;
    void runGate (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    void runColor (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    void runWidth (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    float runLimiter (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
};

// The FX device settings an FX block stands for.
FxSettings makeChainFxSettings (const ChainSlot& slot);

// The master chain on the finished stereo mix: imager, up to eight blocks, then the loudness meter.
class MasterChain
{
public:
    MasterChain();
    ~MasterChain();

    // The meter's readings come first; beside them the chain's own gain reduction in dB.
    LoudnessMeter meter;
    std::atomic<float> gainReduction{0.0f};
    // Off for a chain of an offline render, whose meter no one reads. Set before processing.
    bool metered = true;

    // Message thread, before playback.
    void prepare (double rate);
    void allocateScratch (int blockSize);

    // Message thread: creates the FX units new FX blocks need, then hands the settings over.
    void setSettings (const MasterSettings& settings);
    void ensureFxUnits (const MasterSettings& settings) { setSettings (settings); }

    // Audio thread: channels 0 and 1 of the block in place.
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double bpm) noexcept;

    // Audio thread: the imager on two channels.
    void applyImager (float* left, float* right, int count) noexcept;

    static bool imagerActive (const ImagerSettings& im) noexcept;

private:
    std::vector<float> stereoLine;
    int stereoPos = 0;
    float highPass1 = 0.0f, highPass2 = 0.0f;

    std::atomic<int> lockWord{0};
    MasterSettings incoming;
    MasterSettings active;
    bool pending = false;
    bool prepared = false;
    double rate = 48000.0;

    ChainSlotUnit slotUnits[8];
    std::unique_ptr<FxUnit> fxOwners[8];
    std::atomic<FxUnit*> fxUnits[8];
    juce::AudioBuffer<float> scratch;
};
