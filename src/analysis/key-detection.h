#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The musical key of a sample range, from the pitch classes of its spectral peaks.
// Pure and reentrant; the caller keeps the buffer alive during the call.

struct PitchClassProfile
{
    std::array<double, 12> chroma{};        // whole range, index 0 = C
    std::array<double, 12> openingChroma{}; // the opening of the range
    // The share of chroma and openingChroma that every used frame holds (a drone, a pedal
    // note): each frame's weight of a class up to the least that all but the lowest twentieth
    // of the frames give it; over a drone, its other classes than root and fifth (its
    // overtones) up to their usual level a frame.
    std::array<double, 12> heldChroma{};
    std::array<double, 12> openingHeldChroma{};
    // How many pitch classes a tune above the held part moves through: the classes that lead
    // what a frame holds beyond the held part, in enough frames to be notes. A lone note, a
    // chord or a drone alone leads with one.
    int movingClasses = 0;
    // The class of a drone held under the tune, -1 for none: the lowest strong class of nearly
    // every frame, sounding in nearly every frame at a steady level. A chord tone that a pad
    // holds while a bass moves below it, or that leaves for a chord without it, is none.
    int droneClass = -1;
    double tuningConfidence = 0.0; // 0..1
    double tuningOffset = 0.0;     // semitones, -0.5..0.5
    int peakCount = 0;             // peaks in the frames used
    int frameCount = 0;            // frames used
    bool valid = false;
};

// The 24 key names: index k < 12 the major key on pitch class k, 12 + k the minor key.
extern const char* const keyNames[24];

PitchClassProfile analysePitchClasses (const juce::AudioBuffer<float>& buffer, double sampleRate, int startSample,
                                       int endSample, double tuningHz, int maxFrames);

// One of keyNames, or empty when the evidence is weak.
juce::String detectKey (const juce::AudioBuffer<float>& buffer, double sampleRate, int startSample, int endSample,
                        double tuningHz, int maxFrames);

// detectKey over at most 96 frames.
juce::String detectKeyDefault (const juce::AudioBuffer<float>& buffer, double sampleRate, int startSample,
                               int endSample, double tuningHz);

// Pearson correlation of weights[i] with profile[(i - tonic) mod 12]; 0 for a flat side.
double profileCorrelation (const double* weights, const double* profile, int tonic);

// "Am" -> 9 and minor; "F#" -> 6. The pitch class is -1 for a text that names no key.
struct ParsedKey
{
    int pitchClass = -1;
    bool minor = false;
};
ParsedKey parseKeyName (const juce::String& text);
