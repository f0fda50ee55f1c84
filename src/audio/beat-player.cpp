#include "audio/beat-player.h"

#include <cmath>

void BeatPlayer::setBeat (SharedAudioBuffer newBeat, bool play, bool shouldLoop, float newLevel, bool restart)
{
    SharedAudioBuffer old;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        const int64_t oldLength = beat != nullptr ? beat->getNumSamples() : 0;
        const int64_t newLength = newBeat != nullptr ? newBeat->getNumSamples() : 0;
        double newPosition = 0.0;
        if (!restart && oldLength > 0 && newLength > 0)
            newPosition =
                std::fmax (0.0, std::fmin (position * (double)newLength / (double)oldLength, (double)(newLength - 1)));
        old = std::move (beat); // dropped below, on this thread
        beat = std::move (newBeat);
        ++generation;
        loop = shouldLoop;
        level = std::isfinite (newLevel) ? juce::jlimit (0.0f, 1.9953f, newLevel) : 0.8f;
        position = newPosition;
        playing = play && newLength > 0;
        positionShown.store ((int64_t)newPosition);
        lengthShown.store (newLength);
        playingShown.store (playing);
    }
}

void BeatPlayer::setPlaying (bool play)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    const int64_t length = beat != nullptr ? beat->getNumSamples() : 0;
    if (length >= 1)
    {
        if (play && position >= (double)length)
            position = 0.0;
    }
    else
        play = false;
    playing = play;
    playingShown.store (playing);
    positionShown.store ((int64_t)position);
}

void BeatPlayer::setLoop (bool shouldLoop)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    loop = shouldLoop;
}

void BeatPlayer::setLevel (float newLevel)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    level = std::isfinite (newLevel) ? juce::jlimit (0.0f, 1.9953f, newLevel) : level;
}

// Audio thread.
void BeatPlayer::render (juce::AudioBuffer<float>& target, int n, double tempo) noexcept
{
    const int source = sourceTempo.load();
    const double r = source >= 20 ? juce::jlimit (20.0, 300.0, tempo) / source : 1.0;

    double pos = 0.0;
    bool looping = true, isPlaying = false;
    float lvl = 0.0f;
    uint32_t gen = 0;
    {
        // One try: the message thread holds the lock only to store a few values.
        const juce::SpinLock::ScopedTryLockType sl (lock);
        if (!sl.isLocked())
            return; // keep the previous state; try again next block
        if (gen = generation; gen != audioGeneration)
        {
            // A new beat: our old reference goes to the message thread; a full queue keeps it
            // and the new beat waits for a later block.
            if (!retired.retire (audioBeat))
                return;
            audioBeat = beat;
            audioGeneration = gen;
        }
        isPlaying = playing;
        pos = position;
        looping = loop;
        lvl = level;
    }
    if (!isPlaying || audioBeat == nullptr || audioBeat->getNumSamples() < 1)
    {
        peak.store (0.0f);
        return;
    }

    const auto& b = *audioBeat;
    const int L = b.getNumSamples();
    const int channels = std::min (8, target.getNumChannels());
    bool ended = false;
    double endPos = pos;
    float largest = 0.0f;
    {
        const juce::ScopedNoDenormals noDenormals;
        for (int c = 0; c < channels; ++c)
        {
            const float* s = b.getReadPointer (c % b.getNumChannels());
            float* out = target.getWritePointer (c);
            double p = pos;
            bool chEnded = false;
            for (int i = 0; i < n; ++i)
            {
                if (p >= (double)L)
                {
                    if (looping)
                        p = std::fmod (p, (double)L);
                    else
                    {
                        chEnded = true;
                        break;
                    }
                }
                const int i0 = juce::jlimit (0, L - 1, (int)std::floor (p));
                int i1 = i0 + 1;
                if (i1 >= L)
                    i1 = looping ? 0 : L - 1;
                const float v = lvl * (s[i0] + (float)(p - i0) * (s[i1] - s[i0]));
                out[i] += v;
                largest = std::fmax (largest, std::fabs (v));
                p += r;
            }
            endPos = p;
            ended = chEnded;
        }
    }
    peak.store (largest);

    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (sl.isLocked() && generation == gen)
    {
        position = endPos;
        const auto shown = juce::jlimit<int64_t> (0, L - 1, (int64_t)endPos);
        positionShown.store (shown);
        if (ended)
            playing = false;
        playingShown.store (playing);
    }
}
