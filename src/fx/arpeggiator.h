#pragma once

#include "fx/arpeggiator-pattern.h"
#include "fx/device-settings.h"
#include "fx/offline-stage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// Beats per step for the rate choice 0..5.
double arpStepBeats (int rate) noexcept;

// Whether a custom-pattern step is a rest (only for pattern 7).
bool isCustomArpRest (int pattern, int step) noexcept;

// The note of one arpeggio step over the given notes (notes[0] is the root); audio-thread safe.
int arpNoteAt (int pattern, int octaves, int step, uint32_t& randomState, const int* notes, int noteCount) noexcept;

// The arp device of a live bus: records the bus and replays it pitched in gated triad steps.
struct ArpGateUnit
{
    void prepare (double rate); // not on the audio thread
    void reset() noexcept;

    // Audio thread: channels 0 and 1 in place; an unprepared unit does nothing.
    static void process (ArpGateUnit& unit, juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                         const ClipArpSettings& settings, double tempo) noexcept;
    static void renderOffline (juce::AudioBuffer<float>& buffer, double rate, const ClipArpSettings& settings,
                               double tempo);
    // The same as a stage of an offline chain; null when the arpeggio is off.
    static std::unique_ptr<OfflineStage> offlineStage (double rate, const ClipArpSettings& settings, double tempo);

    double sampleRate = 48000.0;
    int ringLength = 0;
    int writeIndex = 0, fillCount = 0;
    double readPosition = 0.0;
    double counter = 0.0;
    double ratio = 1.0;
    uint32_t randomState = 1;
    int stepCount = 0;
    bool started = false, resting = false;
    std::vector<float> rings[2];
};

// The arp on the playing clip: every step retriggers the clip's region, pitched by its note.
struct ClipArpUnit
{
    void reset() noexcept { *this = ClipArpUnit(); }

    // Audio thread: adds the arpeggio into the output channels (the caller clears them first).
    static void process (ClipArpUnit& unit, float* const* outChannels, int numOutChannels, int numSamples,
                         double outRate, double tempo, const ClipArpSettings& settings,
                         const float* const* sourceChannels, int numSourceChannels, int sourceLength, int regionStart,
                         int regionEnd, double sourceRate, double speed) noexcept;

    double counter = 0.0;
    double position = 0.0;
    double increment = 0.0;
    int stepCount = 0;
    uint32_t randomState = 1;
    bool started = false, resting = false;
};
