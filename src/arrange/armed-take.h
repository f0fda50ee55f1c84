#pragma once

#include "arrange/arrange-model.h"
#include "audio/take-ring.h"

#include <juce_audio_basics/juce_audio_basics.h>

// A take into the armed tracks as it is collected on the message thread: the frames moved out
// of the recorder's ring, the beat the take started at and the position seen at the last tick.
// Its buffer grows geometrically and keeps its memory from one loop pass to the next.
class ArmedTake
{
public:
    // A new take of the recording's channel count (1 or 2 are kept).
    void begin (int recordingChannels);
    // Lets the buffer's memory go (between takes).
    void release();

    // Moves everything the ring holds to the end of the take. Returns the frames moved.
    int drain (TakeRing& ring);
    // Appends count frames of the given channels (a null channel is silence).
    void append (const float* const* channels, int numChannels, int count);

    // The frames collected so far, as a buffer of its own; the take starts again at 0 frames
    // and keeps its memory.
    juce::AudioBuffer<float> takeFrames();

    int getFrames() const noexcept { return frames; }
    int getChannels() const noexcept { return channels; }
    int getCapacity() const noexcept { return audio.getNumSamples(); }
    void dropFrames() noexcept { frames = 0; }

    double startBeat = 0.0; // arrangement beat the current pass started at
    double lastBeat = 0.0;  // the engine's position at the previous tick

private:
    void makeRoom (int needed);

    juce::AudioBuffer<float> audio;
    int channels = 1, frames = 0;
};

// The position stepped back by more than half a beat past the pass's base: a loop pass ended.
bool armedLoopPassEnded (double lastBeat, double position, double base) noexcept;

// Whether any armed track holds fewer than 16 regions.
bool armedTracksHaveRoom (const ArrangeModel& model);

// One region of the clip at the beat on every armed track with room, tracks in order.
// Returns the number of regions made.
int placeArmedRegions (ArrangeModel& model, const juce::String& clipId, const juce::String& name, double beat);
