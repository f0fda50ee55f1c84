#pragma once

#include "fx/crush-stage.h"
#include "fx/device-settings.h"
#include "fx/offline-stage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

int toSixStep (float x) noexcept; // Size control to a note-value index 0..5

// One glitch device: Stutter, Reverse, Crush or Gate. Only prepare() allocates.
struct GlitchUnit
{
    void prepare (double rate); // not on the audio thread
    void reset() noexcept;

    // Audio thread: one block of channels 0 and 1 in place. An unprepared unit does nothing.
    static void process (GlitchUnit& unit, juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                         const GlitchSettings& settings, double tempo) noexcept;

    static void renderOffline (juce::AudioBuffer<float>& buffer, double rate, const GlitchSettings& settings,
                               double tempo);
    // The same as a stage of an offline chain; null when the glitch is off or is Reverse, which
    // needs the whole sound at once (blendWithReverse).
    static std::unique_ptr<OfflineStage> offlineStage (double rate, const GlitchSettings& settings, double tempo);
    static bool isWholeSoundReverse (const GlitchSettings& settings) noexcept;
    static void blendWithReverse (juce::AudioBuffer<float>& buffer, float amount);

    CrushState crush;
    double sampleRate = 48000.0;
    bool prepared = false;
    bool liveBus = false; // slice reversal allowed (bus units only)
    int lastKind = 0;
    int stepIndex = 0;
    int position = 0;
    int sliceLength = 0;
    float gateEnvelope = 0.0f, gateGain = 0.0f;
    int holdCounter = 0;
    bool captured = false;
    std::vector<float> capture[2], previous[2];
    std::atomic<float> gateInputPeak{0.0f}, gateReduction{0.0f};

private:
    int computeSliceLength (float a, double tempo) const noexcept;
    void restartSliceIfChanged (int n) noexcept;
    void stutter (juce::AudioBuffer<float>& buffer, int start, int count, const GlitchSettings& s, int n) noexcept;
    void slicePlayer (juce::AudioBuffer<float>& buffer, int start, int count, float b, int n, bool reverse) noexcept;
    void gate (juce::AudioBuffer<float>& buffer, int start, int count, const GlitchSettings& s) noexcept;
    void publish (float peak, float reduction) noexcept;
};
