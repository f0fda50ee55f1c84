#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// "A4" for 69, "C4" for 60.
juce::String noteName (int midiNote);
// "A4", "A4 +20 ct", "A4 -3 ct"; empty at 1 Hz or less.
juce::String noteText (double hz, double concertA);
// A key name moved by semitones within its mode; other texts unchanged.
juce::String transposeKeyName (const juce::String& key, int semitones);

struct PitchReading
{
    juce::String name;
    int cents = 0;
    double midi = 0.0;
    bool valid = false;
};

// The tuner's wavelet pitch tracker on 4096-point frames at 44100 Hz, with the smoothing that
// carries the last pitch from one call to the next. Message thread.
class WaveletPitchTracker
{
public:
    static constexpr int frameSize = 4096;

    // The smoothed pitch in Hz of a 44100 Hz frame (changed in place), 0 for none.
    double computePitch (std::vector<double>& frame);
    void reset() noexcept
    {
        previous = -1.0;
        confidence = -1;
    }

    double previous = -1.0;
    int confidence = -1;

private:
    friend double trackPitch (std::vector<double>& frame);
    std::vector<int> histogram = std::vector<int> (frameSize), minima = std::vector<int> (frameSize),
                     maxima = std::vector<int> (frameSize);
};

void ensurePitchTracker();
void resetPitchTracker();
WaveletPitchTracker& pitchTracker();

// The raw pitch in Hz of a 4096-point 44100 Hz frame (changed in place), 0 for none.
double trackPitch (std::vector<double>& frame);
// A cumulative-mean-normalised difference estimate over a stretch, 0 for none.
double estimatePitchByDifference (const juce::AudioBuffer<float>& buffer, double rate, int start, int count);
// RMS of the channel mean over a stretch.
double mixRms (const juce::AudioBuffer<float>& buffer, int start, int count);

// The note of a stretch of sound against a concert A.
PitchReading readPitch (const juce::AudioBuffer<float>& buffer, double rate, int start, int end, double concertA);
