#pragma once

#include "audio/beat-player.h"

// The looper's beat on the message thread: the beat at the output rate, play, loop and level,
// each change published to its player. Message thread.
class LooperBeat
{
public:
    LooperBeat() { publish(); }

    BeatPlayer& getPlayer() noexcept { return player; }

    // A new beat (empty for none) with play, loop, level 0..1.9953 and restart; keeps the
    // musical position unless restart is asked.
    void setBeat (SharedAudioBuffer beat, bool play, bool loop, float level, bool restart);
    // Play goes on from where the beat stands, from its start once it has ended.
    void setPlaying (bool play);
    void setLoop (bool loop);
    void setLevel (float level);
    void setSourceTempo (int bpm) noexcept { player.setSourceTempo (bpm); }

    // As the next block will have it: what was asked until the audio thread has acted on it.
    bool isPlaying() const noexcept;
    int64_t getPosition() const noexcept;
    int64_t getLength() const noexcept { return state.beat != nullptr ? state.beat->getNumSamples() : 0; }
    float getPeak() const noexcept { return player.getPeak(); }

private:
    void publish();
    void seekTo (double samples)
    {
        state.position = samples;
        ++state.seek;
    }

    BeatPlayer player;
    BeatSnapshot state; // what the player is handed next
};
