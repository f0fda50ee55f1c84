/*
 * Holds the beat's wanted state and hands the player a fresh snapshot after each change. Play
 * changes also raise a serial, and position changes go through seekTo(). The getters compare these
 * counters with what the player has seen and answer from the state until it has caught up.
 */
#include "audio/looper-beat.h"

#include "platform/sound-rest.h"

#include <cmath>

void LooperBeat::publish()
{
    player.publish (std::make_unique<const BeatSnapshot> (state));
    if (state.playing)
        platform::soundRest::wake();
}

bool LooperBeat::isPlaying() const noexcept
{
    return player.getPlaySerialSeen() == state.playSerial ? player.isPlaying() : state.playing;
}

int64_t LooperBeat::getPosition() const noexcept
{
    if (player.getSeekSeen() != state.seek)
        return getLength() > 0 ? juce::jlimit<int64_t> (0, getLength() - 1, (int64_t)state.position) : 0;
    return player.getPosition();
}

void LooperBeat::setBeat (SharedAudioBuffer newBeat, bool play, bool shouldLoop, float newLevel, bool restart)
{
    const int64_t oldLength = getLength();
    const int64_t newLength = newBeat != nullptr ? newBeat->getNumSamples() : 0;
    double newPosition = 0.0;
    // Keeps the relative place: frame 24000 of 48000 becomes 48000 of 96000, capped at the last
    // frame. This must come before state.beat is replaced, while getPosition() still refers to the
    // old beat.
    if (!restart && oldLength > 0 && newLength > 0)
        newPosition = std::fmax (
            0.0, std::fmin ((double)getPosition() * (double)newLength / (double)oldLength, (double)(newLength - 1)));
    state.beat = std::move (newBeat); // the old one goes with the snapshots that held it, on this thread
    state.loop = shouldLoop;
    state.level = std::isfinite (newLevel) ? juce::jlimit (0.0f, 1.9953f, newLevel) : 0.8f;
    state.playing = play && newLength > 0;
    ++state.playSerial;
    seekTo (newPosition);
    publish();
}

void LooperBeat::setPlaying (bool play)
{
    const int64_t length = getLength();
    // Without frames a play request becomes a stop. Otherwise hasEnded() counts only once the
    // player has seen the latest seek.
    if (length < 1)
        play = false;
    else if (play && player.getSeekSeen() == state.seek && player.hasEnded())
        seekTo (0.0); // the beat ran off its end: Play starts it again
    state.playing = play;
    ++state.playSerial;
    publish();
}

void LooperBeat::setLoop (bool shouldLoop)
{
    state.loop = shouldLoop;
    publish();
}

void LooperBeat::setLevel (float newLevel)
{
    // A NaN or infinite level keeps the current one, where setBeat() falls back to 0.8.
    state.level = std::isfinite (newLevel) ? juce::jlimit (0.0f, 1.9953f, newLevel) : state.level;
    publish();
}
