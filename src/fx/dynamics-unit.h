#pragma once

#include "fx/cookbook-biquad.h"
#include "fx/device-settings.h"
#include "fx/offline-stage.h"

#include <juce_audio_basics/juce_audio_basics.h>

// A de-esser followed by a compressor.
class DynamicsUnit
{
public:
    // Sets the rate, zeroes the compressor's detector and marks the unit prepared.
    void prepare (double rate) noexcept;

    // Zeroes envelopes, reductions and filter memories.
    void reset() noexcept;

    // Audio thread: returns the block's largest compressor gain reduction in dB.
    float process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const CompSettings& comp,
                   const DeEssSettings& deEss) noexcept;

    static void renderOffline (juce::AudioBuffer<float>& buffer, double rate, const CompSettings& comp,
                               const DeEssSettings& deEss);
    // The same as a stage of an offline chain; null when both are off.
    static std::unique_ptr<OfflineStage> offlineStage (double rate, const CompSettings& comp,
                                                       const DeEssSettings& deEss);

    // The target reduction in dB of a level `over` dB above the threshold (6 dB soft knee).
    static float kneeReduction (float over, float ratio) noexcept;

    float deEssMeter = 0.0f; // largest de-esser reduction of the last block, dB

private:
    void runDeEsser (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                     const DeEssSettings& s) noexcept;

    double rate = 48000.0;
    float compEnv = 0.0f;
    float compReduction = 0.0f;
    bool prepared = false;
    CookbookBiquad deEssSection[2];
    double deEssDesignedHz = 0.0;
    float deEssEnv = 0.0f;
    float deEssReduction = 0.0f;
};
