#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>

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

// The Sampler's roll voices, as the keyboard synth plays them: they belong to the audio thread (the
// Sampler's player); a note from the message thread is queued for its next block, one from inside
// the synth's render starts at once. The synth pulls the roll voices once per stretch of samples
// between two roll events, never per sample.
class RollVoices
{
public:
    virtual ~RollVoices() = default;

    // Message thread: starts (on) or releases (off) a roll voice at the next block; notes outside
    // 0..127 do nothing.
    virtual void playRollNote (int note, float velocity, bool on) noexcept = 0;
    // Audio thread, inside a render: the same at once.
    virtual void playRollNoteFromRender (int note, float velocity, bool on) noexcept = 0;
    // Audio thread: adds the next n samples of the roll voices (mono) into out.
    virtual void renderRollVoices (float* out, int numSamples, double rate) noexcept = 0;
    // Every roll voice released (roll playback stopped): from the message thread at the next
    // block, from inside a render at once.
    virtual void releaseRollVoices() noexcept = 0;
    virtual void releaseRollVoicesFromRender() noexcept = 0;
};

// What the keyboard synth's model asks of the Sampler's model, which the piano roll plays.
// Message thread.
class RollSampler
{
public:
    virtual ~RollSampler() = default;

    // A sample of at least 2 frames at a rate of at least 1000 Hz is loaded.
    virtual bool hasSample() = 0;
    // The voices the roll plays: the Sampler's player.
    virtual RollVoices& getRollVoices() noexcept = 0;
    // An offline render of notes through the Sampler's sound as it is when taken: out becomes
    // stereo and holds the notes played at rate and bpm on the grid division, scaled by level.
    // False, with out emptied, when the pool job running it was asked to stop.
    using OfflineRender = std::function<bool (const RollNote* notes, int count, double rate, double bpm, int division,
                                              float level, juce::AudioBuffer<float>& out)>;
    // Takes the sound for an offline render; empty without a sample. The render reads nothing
    // that the Sampler, its panel or the audio thread change later, so a pool may run it.
    virtual OfflineRender takeOfflineRender() = 0;
};

// Where the notes the Sampler's keys and arpeggiator play are recorded into the roll.
class RollRecorder
{
public:
    virtual ~RollRecorder() = default;
    // Audio thread: a note went down or up now; waits for nothing.
    virtual void recordKeyToRoll (int note, bool down) noexcept = 0;
};
