#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

// Reading a melodic sample as notes or chords, with its tuning, key and scale. Plain functions,
// run on whichever thread calls them; they read only their inputs and the caller's stop flag.
namespace NoteGrab
{
struct Note
{
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    int pitch = 60;
    int velocity = 100; // 1..127
};

struct Chord
{
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    int root = 0; // pitch class, 0 = C
    int type = 0; // index into chordTypes
    int bass = -1;
};

struct KeyGuess
{
    int root = 0;
    bool minor = false;
    double score = 0.0;
};

struct Result
{
    bool ok = false;
    juce::String message;
    std::vector<Note> notes;
    std::vector<Chord> chords;
    double pitchClassWeights[12]{};
    std::vector<KeyGuess> keys;
    int pitchClassMask = 0;
    int scaleIndex = -1;
    double durationSeconds = 0.0;
    double tuningCents = 0.0;
    double tempoBpm = 0.0;

    static void clear (Result& result);
};

struct ChordType
{
    const char* suffix;
    int tones[4];
    int toneCount;
    double prior;
};
extern const ChordType chordTypes[7];

using StopFlag = std::atomic<std::uint8_t>;

// The analysis signal: mono, decimated below about 24 kHz, followed by zeros.
struct Signal
{
    std::vector<float> samples; // N values, then max(N + 8192, 8192) in all
    int length = 0;             // N
    double rate = 0.0;          // R'
};
Signal prepareSignal (const juce::AudioBuffer<float>& buffer, double sampleRate);
int decimationFactor (double sampleRate) noexcept;

std::vector<float> makeHannWindow (int n);
// The unnormalised forward complex transform in place; the length is a power of two.
void fft (std::vector<float>& re, std::vector<float>& im);

// The Hann-windowed frame of `size` samples starting at `start` (zero outside the signal),
// transformed; the magnitude of bin b afterwards.
struct WindowedFrame
{
    explicit WindowedFrame (int n);
    void run (const Signal& s, int start);
    double magnitude (int b) const;

    int size;
    std::vector<float> window, re, im;
};

double estimateTuning (const Signal& signal, const StopFlag& stop);
// The opening both finders share: a cleared result, the length check, the prepared signal and
// the tuning. False, with the result's message set, when the sound is too short or the read
// was stopped.
bool beginReading (const juce::AudioBuffer<float>& buffer, double sampleRate, const StopFlag& stop, Result& result,
                   Signal& signal);
double keyCorrelation (const double weights[12], const double profile[12], int root);
extern const double majorProfile[12];
extern const double minorProfile[12];
void estimateKeyAndScale (Result& result);
juce::String keyName (const KeyGuess& key);
juce::String chordName (const Chord& chord);

Result findNotes (const juce::AudioBuffer<float>& buffer, double sampleRate, float sensitivity, bool mono,
                  const StopFlag& stop);
Result findChords (const juce::AudioBuffer<float>& buffer, double sampleRate, float sensitivity, const StopFlag& stop);
} // namespace NoteGrab
