#pragma once

#include "fx/auto-tune-scale.h"
#include "fx/auto-tune-settings.h"
#include "fx/pitch-detector.h"
#include "fx/pitch-shifter.h"

#include <atomic>

// The auto-tune's runtime: detects the sung pitch and shifts it to the nearest scale note.
struct AutoTuneUnit
{
    void prepare (double rate); // not on the audio thread
    void reset() noexcept;

    // Audio thread: inRight and outRight may be null.
    static void process (AutoTuneUnit& unit, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         int numSamples, const AutoTuneSettings& settings, const ScaleRule& scale) noexcept;

    double sampleRate = 48000.0;
    PitchDetector detector;
    PitchShifter shifter;
    double currentShift = 0.0, targetShift = 0.0; // semitones
    double grainSeconds = 0.008;
    int heldNote = -1;
    int holdCounter = 0;                                       // samples since the held note was taken
    std::atomic<float> detectedNote{-1.0f}, targetNote{-1.0f}; // MIDI numbers, -1 none

private:
    void updateTarget (const AutoTuneSettings& settings, const ScaleRule& scale, int transpose) noexcept;
};
