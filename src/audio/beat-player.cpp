/*
 * Mixes a beat into the output by stepping a fractional position through its samples. Each block
 * takes the newest snapshot, but adopts its position and play state only when their serials differ
 * from the last ones acted on, so publishing a new level alone neither moves nor restarts the
 * beat. The outcome then goes to the atomics.
 */
#include "audio/beat-player.h"

#include <cmath>

BeatPlayer::BeatPlayer()
{
    publish (std::make_unique<const BeatSnapshot>());
}

// Audio thread.
void BeatPlayer::render (juce::AudioBuffer<float>& target, int n, double tempo) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    const auto* now = snapshots.acquire();
    if (now == nullptr)
        return;
    if (now->seek != seek)
    {
        seek = now->seek;
        position = now->position;
        ended = false;
    }
    if (now->playSerial != playSerial)
    {
        playSerial = now->playSerial;
        playing = now->playing;
    }

    const int source = sourceTempo.load();
    // Beat samples read per output sample: tempo 90 over a source of 120 gives 0.75, which lowers
    // the pitch too.
    const double r = source >= 20 ? juce::jlimit (20.0, 300.0, tempo) / source : 1.0;
    const auto* beat = now->beat.get();
    const int L = beat != nullptr ? beat->getNumSamples() : 0;
    const auto tell = [this, L]
    {
        positionShown.store (L > 0 ? juce::jlimit<int64_t> (0, L - 1, (int64_t)position) : 0);
        playingShown.store (playing);
        endedShown.store (ended);
        // The serials go last, with release order: a reader that sees one also sees the state
        // stored before it.
        playSerialSeen.store (playSerial, std::memory_order_release);
        seekSeen.store (seek, std::memory_order_release);
    };
    if (!playing || L < 1)
    {
        peak.store (0.0f);
        tell();
        return;
    }

    const bool looping = now->loop;
    const float lvl = now->level;
    const int channels = std::min (8, target.getNumChannels());
    double endPos = position;
    float largest = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const float* s = beat->getReadPointer (c % beat->getNumChannels());
        float* out = target.getWritePointer (c);
        // Every channel starts from the same position and takes the same steps, so the end kept
        // from the last channel holds for all.
        double p = position;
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
    peak.store (largest);
    position = endPos;
    if (ended)
        playing = false;
    tell();
}
