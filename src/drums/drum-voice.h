#pragma once

#include "drums/drum-pattern.h"

#include <juce_audio_basics/juce_audio_basics.h>

// One playing sound of a pad: its read position, envelope, gate, fades and filters. The player
// keeps two a pad (the main voice and the tail that fades an old sound out); the bounce keeps one.
// Nothing here allocates or waits.
struct DrumVoice
{
    static constexpr int maxChannels = 8;

    SharedAudioBuffer buffer;
    double position = 0.0, increment = 1.0, end = 0.0;
    float gain = 1.0f, velocity = 1.0f, level = 1.0f, sustain = 1.0f, releaseStartLevel = 0.0f;
    double attackLength = 0.0, decayLength = 0.0, releaseLength = 0.0;
    double attackCount = 0.0, decayCount = 0.0, releaseCount = 0.0;
    double elapsed = 0.0, noteLength = 0.0;
    int stage = 2; // 0 attack, 1 decay, 2 sustain
    bool backwards = false, releasing = false, active = false, fromSequencer = false;
    // A looped live hit: at the region's end the voice starts it again on the very next sample,
    // with its envelope and fades anew, until a release or stop lets it end.
    bool loops = false;
    int loopFirst = 0;        // the region's first frame
    double noteRelease = 0.0; // the note's own release length, which a new repeat takes again
    double gateCountdown = 0.0, fadeInLength = 0.0, rendered = 0.0;
    float pan = 0.0f;
    bool mono = false;
    float lowCutHz = 0.0f, highCutHz = 0.0f;
    double rate = 48000.0;
    float lowState[2][2] = {}, highState[2][2] = {};
    // Filter coefficients, kept for the frequencies and rate they were made for.
    float lowA = 0.0f, highA = 0.0f, lowAHz = -1.0f, highAHz = -1.0f;
    double coefficientRate = 0.0;

    // Everything back to idle but the buffer, which only its owner may let go.
    void resetKeepingBuffer() noexcept;

    // Sets the voice up to play a buffer of the pad (which the caller has put in `buffer`);
    // false when there is nothing to play.
    bool prepare (const DrumPadTone& pad, const juce::AudioBuffer<float>& source, double sourceRate, double outputRate,
                  float velocity) noexcept;
    // The envelope's lengths for the note; keepStage refits a sounding voice to a changed pad.
    void fitEnvelope (const DrumPadTone& pad, bool keepStage) noexcept;
    // A sounding voice follows live edits of its pad (level, pan, filters, envelope).
    void followPad (const DrumPadTone& pad, double outputRate) noexcept;
    // Fades the voice out from its present level over `samples`; a looped voice ends after it.
    void startRelease (double samples) noexcept;
    // The next repeat of a looped voice, from the region's start (the part of a sample it ran
    // past the end carried over).
    void restartLoop() noexcept;
    // Adds samples [from, to) of the voice into the channels at the two levels (as stored, 0..2).
    void renderRun (float* const* channels, int channelCount, int from, int to, float drumLevel, float sequenceLevel,
                    float& peak) noexcept;
};

// A pad's sound at its own rate, from its region with its envelope, filters and balance (no
// velocity, gate, fades or levels): what a pad export writes.
juce::AudioBuffer<float> renderDrumPadOffline (const DrumPadSound& pad);
