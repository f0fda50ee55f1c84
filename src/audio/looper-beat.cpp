#include "audio/looper-beat.h"

#include <cmath>

void LooperBeat::publish()
{
    auto next = std::make_unique<BeatSnapshot>();
    next->beat = beat;
    next->loop = loop;
    next->level = level;
    next->playing = playing;
    next->playSerial = playSerial;
    next->position = position;
    next->seek = seek;
    player.publish (std::move (next));
}

bool LooperBeat::isPlaying() const noexcept
{
    return player.getPlaySerialSeen() == playSerial ? player.isPlaying() : playing;
}

int64_t LooperBeat::getPosition() const noexcept
{
    if (player.getSeekSeen() != seek)
        return getLength() > 0 ? juce::jlimit<int64_t> (0, getLength() - 1, (int64_t)position) : 0;
    return player.getPosition();
}

void LooperBeat::setBeat (SharedAudioBuffer newBeat, bool play, bool shouldLoop, float newLevel, bool restart)
{
    const int64_t oldLength = getLength();
    const int64_t newLength = newBeat != nullptr ? newBeat->getNumSamples() : 0;
    double newPosition = 0.0;
    if (!restart && oldLength > 0 && newLength > 0)
        newPosition = std::fmax (
            0.0, std::fmin ((double)getPosition() * (double)newLength / (double)oldLength, (double)(newLength - 1)));
    beat = std::move (newBeat); // the old one goes with the snapshots that held it, on this thread
    loop = shouldLoop;
    level = std::isfinite (newLevel) ? juce::jlimit (0.0f, 1.9953f, newLevel) : 0.8f;
    playing = play && newLength > 0;
    ++playSerial;
    seekTo (newPosition);
    publish();
}

void LooperBeat::setPlaying (bool play)
{
    const int64_t length = getLength();
    if (length < 1)
        play = false;
    else if (play && player.getSeekSeen() == seek && player.hasEnded())
        seekTo (0.0); // the beat ran off its end: Play starts it again
    playing = play;
    ++playSerial;
    publish();
}

void LooperBeat::setLoop (bool shouldLoop)
{
    loop = shouldLoop;
    publish();
}

void LooperBeat::setLevel (float newLevel)
{
    level = std::isfinite (newLevel) ? juce::jlimit (0.0f, 1.9953f, newLevel) : level;
    publish();
}
