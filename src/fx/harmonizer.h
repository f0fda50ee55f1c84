#pragma once

#include "fx/auto-tune-scale.h"
#include "fx/device-settings.h"
#include "fx/pitch-detector.h"
#include "fx/pitch-shifter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The MIDI tools' scale as the harmonizer reads it. One slot for the process, a static object
// built before any audio thread runs, so the audio thread never creates it.
struct ChordMapperSlot
{
    juce::SpinLock lock;
    ScaleRule scale{false, 0, 0xab5, 0}; // scale tool off, C, natural-major mask until published
};

ChordMapperSlot& sharedChordMapper() noexcept;

// Message thread: stores a new scale for the harmonizer (waits only for the audio thread's copy).
void publishChordMapperScale (const ScaleRule& scale) noexcept;

bool isHarmonizerActive (const HarmonizerSettings& settings) noexcept;

// Runtime of the harmonizer inside an FX unit.
struct HarmonizerState
{
    HarmonizerState();

    void prepare (double rate); // not on the audio thread
    void reset() noexcept;

    double sampleRate = 48000.0;
    PitchDetector detector;
    PitchShifter shifters[4];
    double shift[4]{};
    float tone[4]{};
    float pan[4]{};
    // The last shift and pan angle of each voice with what they gave: the ratio and the pan's
    // cosine and sine, worked out again only when the input moves.
    double ratioShift[4]{}, ratio[4]{1.0, 1.0, 1.0, 1.0};
    float panAngle[4]{}, panCos[4]{}, panSin[4]{};
    double detectedNote = -1.0;
    double grainSeconds = 0.035;
    std::vector<float> ring; // 8192 input samples, for the period refinement
    int ringIndex = 0;
    std::vector<double> scores; // scratch of refinePeriod, sized once
    std::vector<float> lined;   // scratch of refinePeriod: the ring newest first, sized once
    ScaleRule lastScale;        // kept when the slot is busy
};

// Audio thread: adds the voices to channels 0 and 1 of the block in place.
void processHarmonizer (HarmonizerState& state, juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                        const HarmonizerSettings& settings) noexcept;

// Normalised cross-correlation search around a period estimate (samples); audio thread.
double refinePeriod (HarmonizerState& state, double period) noexcept;
