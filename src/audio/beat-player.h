#pragma once

#include "app/shared-audio.h"
#include "audio/buffer-retire-queue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// Plays the looper's beat (one audio loop) at tempo / source tempo with linear interpolation.
// Setters run on the message thread under the beat lock; render runs on the audio thread and
// holds its own reference to the beat, which it retires (never frees) when a new beat arrives.
class BeatPlayer
{
public:
    explicit BeatPlayer (BufferRetireQueue& retireQueue) : retired (retireQueue) {}

    // A new beat (empty for none) with play, loop, level 0..1.9953 and restart; keeps the
    // musical position unless restart is asked.
    void setBeat (SharedAudioBuffer beat, bool play, bool loop, float level, bool restart);
    void setPlaying (bool play);
    void setLoop (bool loop);
    void setLevel (float level);
    void setSourceTempo (int bpm) noexcept { sourceTempo.store (juce::jlimit (20, 300, bpm)); }

    bool isPlaying() const noexcept { return playingShown.load(); }
    int64_t getPosition() const noexcept { return positionShown.load(); }
    int64_t getLength() const noexcept { return lengthShown.load(); }
    float getPeak() const noexcept { return peak.load(); }

    // Audio thread: adds the beat to the first channels of the target (at most 8).
    void render (juce::AudioBuffer<float>& target, int numSamples, double tempo) noexcept;

private:
    BufferRetireQueue& retired;

    juce::SpinLock lock;
    SharedAudioBuffer beat;
    uint32_t generation = 0;
    double position = 0.0;
    bool loop = true;
    float level = 0.8f;
    bool playing = false;

    std::atomic<int> sourceTempo{120};
    std::atomic<bool> playingShown{false};
    std::atomic<int64_t> positionShown{0}, lengthShown{0};
    std::atomic<float> peak{0.0f};

    // Audio thread only: its own reference and the generation it belongs to.
    SharedAudioBuffer audioBeat;
    uint32_t audioGeneration = 0;
};
