#pragma once

#include "fx/xy-filter-settings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// The performance filter played from the XY pad. Every parameter glides; a change of type,
// poles or colour crossfades over 20 ms from the old filter to the new one.
struct XyFilterUnit
{
    XyFilterUnit();

    void setSampleRate (double rate) noexcept;
    void reset() noexcept;

    // Audio thread: filters channels 0 and 1 in place.
    static void process (XyFilterUnit& unit, juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                         const XyFilterSettings& settings) noexcept;

    struct ChannelState
    {
        double ic1[2]{}, ic2[2]{}; // two state-variable stages
        double onePole = 0.0, onePole2 = 0.0;
        double tapeLow = 0.0, tubeIn = 0.0, tubeOut = 0.0, digitalHeld = 0.0;
    };
    struct Mode
    {
        int poles = -1, type = -1, colour = -1;
        bool operator== (const Mode& o) const noexcept
        {
            return poles == o.poles && type == o.type && colour == o.colour;
        }
    };

    double sampleRate = 48000.0;
    ChannelState state[2], outgoing[2];
    int crossfadeCounter = 0, crossfadeLength = 1;
    Mode current, previous;
    double cutoff = -1.0, resonance = -1.0;
    float mix = 0.0f;
    double lfoPhase = 0.0, lfoValue = 0.0, randomStep = 0.0;
    double wowPhase[2]{};
    int holdCounter = 0;
    uint64_t random = 0;

private:
    double nextRandom() noexcept;
    void followMode (const Mode& mode, double rate) noexcept;
    double lfoFactor (int shape, double lfoHz, double swing, double lfoCoefficient, double rate) noexcept;
    double wowFactor (double rate) noexcept;
};
