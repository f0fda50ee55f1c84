#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// One note of the piano roll: steps from the roll's start, MIDI pitch and velocity.
struct RollNote
{
    int32_t start = 0;
    int32_t length = 1;
    int32_t pitch = 60;
    int32_t velocity = 108;

    bool sameNote (const RollNote& o) const noexcept
    {
        return start == o.start && length == o.length && pitch == o.pitch;
    }
};

// One point of the transpose lane.
struct TransposeDot
{
    double bar = 0.0;
    int32_t semitones = 0;
};

// What the keyboard synth asks of the Sampler, which the piano roll plays. The Sampler owns its
// voices and its spin lock; the synth may hold its own lock while it calls in (never the reverse),
// and pulls the roll voices once per stretch of samples between two roll events, never per sample.
// The Sampler reports the notes it plays only after releasing its own lock.
class RollSampler
{
public:
    virtual ~RollSampler() = default;

    // A sample of at least 2 frames at a rate of at least 1000 Hz is loaded.
    virtual bool hasSample() = 0;
    // Takes the Sampler's lock: starts (on) or releases (off) a roll voice; notes outside 0..127 do nothing.
    virtual void playRollNote (int note, float velocity, bool on) noexcept = 0;
    // Audio thread, under the caller's own lock: adds the next n samples of the roll voices (mono)
    // into out. When the Sampler's lock is busy the stretch stays silent and the voices keep their state.
    virtual void renderRollVoices (float* out, int numSamples, double rate) noexcept = 0;
    // Every roll voice released (roll playback stopped); takes the Sampler's lock.
    virtual void releaseRollVoices() noexcept = 0;
    // Offline render of the notes through the Sampler's sound; false, leaving out alone, without a sample.
    virtual bool renderNotes (const RollNote* notes, int count, double rate, double bpm, int division, float level,
                              juce::AudioBuffer<float>& out) = 0;
};
