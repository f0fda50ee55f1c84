#include "arrange/looper-player.h"

#include <cmath>

LooperPlayer::LooperPlayer()
{
    publish (std::make_unique<const LoopSnapshot>());
}

LooperPlayer::TakeReport LooperPlayer::getTakeReport() const noexcept
{
    const auto word = takeReport.load (std::memory_order_acquire);
    return {(uint32_t)(word >> 2), (TakePhase)(word & 3)};
}

void LooperPlayer::process (const juce::AudioBuffer<float>& played, const float* const* input, int inputLength,
                            juce::AudioBuffer<float>& output, int length) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    const auto* loop = snapshots.acquire();
    if (loop == nullptr)
        return;

    if (loop->rewind != rewind)
    {
        rewind = loop->rewind;
        position = 0;
    }
    if (loop->take != take)
    {
        // A new take armed, or the old one dropped or kept as a layer: it starts from nothing.
        take = loop->take;
        recording = started = finished = false;
        recordedSamples = 0;
        if (take != 0)
            tell (take, TakePhase::waiting);
    }

    const int loopLength = loop->loopLength;
    auto* recordBuffer = loop->recordBuffer.get();
    // A take finished here and not yet published as a layer plays as the next one.
    const bool extra = finished && recordBuffer != nullptr && loop->layerCount < maxLayers;
    int layerCount = loop->layerCount + (extra ? 1 : 0);
    bool armed = take != 0 && !finished && recordBuffer != nullptr;
    bool playing = loop->playing || started;
    if (armed != armedSeen)
    {
        armedSeen = armed;
        Recording::set (Recording::looper, armed); // waiting for its layer or recording it
    }
    if (armed || playing)
        platform::soundRest::holdAwake(); // a loop that plays or waits to record counts time, heard or not

    if (loopLength <= 0 || length <= 0)
    {
        outputGain = layerGain.load(); // nothing plays: no glide to make
        peak.store (0.0f);
        positionFraction.store (0.0f);
        positionShown.store (0);
        rewindSeen.store (rewind, std::memory_order_release);
        return;
    }
    if (position >= loopLength)
        position = 0;

    const int src = source.load();
    const bool wait = waitForSound.load();
    const int playedChannels = std::min (2, played.getNumChannels());
    const int playedLength = played.getNumSamples();
    const bool usePlayed = src != 1 && playedChannels > 0;
    const float* mic0 = src != 0 && input != nullptr ? input[0] : nullptr;
    const float* mic1 = src != 0 && input != nullptr ? (input[1] != nullptr ? input[1] : input[0]) : nullptr;
    const int micLength = mic0 != nullptr || mic1 != nullptr ? std::max (0, inputLength) : 0;
    const int outChannels = std::min (2, output.getNumChannels());
    const int n = std::min (length, output.getNumSamples());
    float largest = 0.0f;
    // A new layer gain glides from the last one over this block, so a fader move does not click.
    const float gainFrom = outputGain, gainTo = layerGain.load();
    const float gainStep = n > 0 ? (gainTo - gainFrom) / (float)n : 0.0f;

    auto playedAt = [&] (int channel, int i) noexcept
    {
        if (!usePlayed || i >= playedLength)
            return 0.0f;
        return played.getSample (std::min (channel, playedChannels - 1), i);
    };
    auto layerAt = [&] (int s) noexcept -> const juce::AudioBuffer<float>*
    { return s < loop->layerCount ? loop->layers[(size_t)s].get() : recordBuffer; };

    for (int i = 0; i < n; ++i)
    {
        if (armed && !recording)
        {
            bool start = false;
            if (layerCount == 0)
            {
                if (wait)
                {
                    float level = std::max (std::abs (playedAt (0, i)), std::abs (playedAt (1, i)));
                    if (mic0 != nullptr && i < micLength)
                        level = std::max (level, std::abs (mic0[i]));
                    start = level > 0.01f;
                }
                else
                    start = true;
                if (start)
                {
                    position = 0;
                    playing = started = true;
                }
            }
            else
                start = position == 0;
            if (start)
            {
                recording = true;
                recordedSamples = 0;
                tell (take, TakePhase::recording);
            }
        }
        if (layerCount == 0 && !recording)
            continue;

        if (recording && position < recordBuffer->getNumSamples())
        {
            float l = playedAt (0, i), r = playedAt (1, i);
            if (i < micLength)
            {
                if (mic0 != nullptr)
                    l += mic0[i];
                if (mic1 != nullptr)
                    r += mic1[i];
            }
            recordBuffer->setSample (0, position, l);
            recordBuffer->setSample (1, position, r);
            ++recordedSamples;
        }

        const float gain = i + 1 < n ? gainFrom + gainStep * (float)(i + 1) : gainTo;
        if (playing)
            for (int s = 0; s < layerCount; ++s)
            {
                const auto* layer = layerAt (s);
                const bool muted = s < loop->layerCount && loop->muted[(size_t)s];
                if (layer == nullptr || muted || layer->getNumSamples() <= position)
                    continue;
                const int layerChannels = layer->getNumChannels();
                for (int c = 0; c < outChannels; ++c)
                {
                    const float v = gain * layer->getSample (std::min (c, layerChannels - 1), position);
                    output.addSample (c, i, v);
                    largest = std::max (largest, std::abs (v));
                }
            }

        if (playing || recording)
            ++position;
        if (position >= loopLength)
        {
            position = 0;
            if (recording && recordedSamples >= loopLength && layerCount < maxLayers)
            {
                // Kept: it plays from here as the next layer; the model publishes it as one.
                recording = armed = false;
                finished = true;
                ++layerCount;
                layersFinished.fetch_add (1);
                tell (take, TakePhase::finished);
            }
        }
    }
    outputGain = gainTo;
    peak.store (largest);
    positionShown.store (position);
    positionFraction.store ((float)position / (float)std::max (loopLength, 1));
    rewindSeen.store (rewind, std::memory_order_release);
}
