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
    followSnapshot (*loop);

    Block b{*loop, loop->recordBuffer.get(), played, output};
    // A take finished here and not yet published as a layer plays as the next one.
    const bool extra = finished && b.recordBuffer != nullptr && loop->layerCount < maxLayers;
    b.layerCount = loop->layerCount + (extra ? 1 : 0);
    b.armed = take != 0 && !finished && b.recordBuffer != nullptr;
    b.playing = loop->playing || started;
    if (b.armed != armedSeen)
    {
        armedSeen = b.armed;
        Recording::set (Recording::looper, b.armed); // waiting for its layer or recording it
    }
    if (b.armed || b.playing)
        platform::soundRest::holdAwake(); // a loop that plays or waits to record counts time, heard or not

    if (loop->loopLength <= 0 || length <= 0)
    {
        outputGain = layerGain.load(); // nothing plays: no glide to make
        peak.store (0.0f);
        positionFraction.store (0.0f);
        positionShown.store (0);
        rewindSeen.store (rewind, std::memory_order_release);
        return;
    }
    if (position >= loop->loopLength)
        position = 0;

    const int src = source.load();
    b.wait = waitForSound.load();
    b.playedChannels = std::min (2, played.getNumChannels());
    b.playedLength = played.getNumSamples();
    b.usePlayed = src != 1 && b.playedChannels > 0;
    b.mic0 = src != 0 && input != nullptr ? input[0] : nullptr;
    b.mic1 = src != 0 && input != nullptr ? (input[1] != nullptr ? input[1] : input[0]) : nullptr;
    b.micLength = b.mic0 != nullptr || b.mic1 != nullptr ? std::max (0, inputLength) : 0;
    b.outChannels = std::min (2, output.getNumChannels());
    const int n = std::min (length, output.getNumSamples());
    // A new layer gain glides from the last one over this block, so a fader move does not click.
    b.length = n;
    b.gainFrom = outputGain;
    b.gainTo = layerGain.load();
    b.gainStep = n > 0 ? (b.gainTo - b.gainFrom) / (float)n : 0.0f;

    for (int i = 0; i < n; ++i)
    {
        if (b.armed && !recording)
            startTakeIfDue (b, i);
        if (b.layerCount == 0 && !recording)
            continue;
        if (recording && position < b.recordBuffer->getNumSamples())
            recordSample (b, i);
        if (b.playing)
            playLayers (b, i);
        if (b.playing || recording)
            ++position;
        if (position >= loop->loopLength)
            wrap (b);
    }
    outputGain = b.gainTo;
    peak.store (b.largest);
    positionShown.store (position);
    positionFraction.store ((float)position / (float)std::max (loop->loopLength, 1));
    rewindSeen.store (rewind, std::memory_order_release);
}

void LooperPlayer::followSnapshot (const LoopSnapshot& loop) noexcept
{
    if (loop.rewind != rewind)
    {
        rewind = loop.rewind;
        position = 0;
    }
    if (loop.take != take)
    {
        // A new take armed, or the old one dropped or kept as a layer: it starts from nothing.
        take = loop.take;
        recording = started = finished = false;
        recordedSamples = 0;
        if (take != 0)
            tell (take, TakePhase::waiting);
    }
}

float LooperPlayer::Block::playedAt (int channel, int i) const noexcept
{
    if (!usePlayed || i >= playedLength)
        return 0.0f;
    return played.getSample (std::min (channel, playedChannels - 1), i);
}

const juce::AudioBuffer<float>* LooperPlayer::Block::layerAt (int s) const noexcept
{
    return s < loop.layerCount ? loop.layers[(size_t)s].get() : recordBuffer;
}

// The armed take starts: the first layer when sound comes (or at once), the others at the top.
void LooperPlayer::startTakeIfDue (Block& b, int i) noexcept
{
    bool start = false;
    if (b.layerCount == 0)
    {
        if (b.wait)
        {
            float level = std::max (std::abs (b.playedAt (0, i)), std::abs (b.playedAt (1, i)));
            if (b.mic0 != nullptr && i < b.micLength)
                level = std::max (level, std::abs (b.mic0[i]));
            start = level > 0.01f;
        }
        else
            start = true;
        if (start)
        {
            position = 0;
            b.playing = started = true;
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

void LooperPlayer::recordSample (Block& b, int i) noexcept
{
    float l = b.playedAt (0, i), r = b.playedAt (1, i);
    if (i < b.micLength)
    {
        if (b.mic0 != nullptr)
            l += b.mic0[i];
        if (b.mic1 != nullptr)
            r += b.mic1[i];
    }
    b.recordBuffer->setSample (0, position, l);
    b.recordBuffer->setSample (1, position, r);
    ++recordedSamples;
}

void LooperPlayer::playLayers (Block& b, int i) noexcept
{
    const float gain = i + 1 < b.length ? b.gainFrom + b.gainStep * (float)(i + 1) : b.gainTo;
    for (int s = 0; s < b.layerCount; ++s)
    {
        const auto* layer = b.layerAt (s);
        const bool muted = s < b.loop.layerCount && b.loop.muted[(size_t)s];
        if (layer == nullptr || muted || layer->getNumSamples() <= position)
            continue;
        const int layerChannels = layer->getNumChannels();
        for (int c = 0; c < b.outChannels; ++c)
        {
            const float v = gain * layer->getSample (std::min (c, layerChannels - 1), position);
            b.output.addSample (c, i, v);
            b.largest = std::max (b.largest, std::abs (v));
        }
    }
}

// Back at the top: a take one loop long is kept, and plays from here as the next layer.
void LooperPlayer::wrap (Block& b) noexcept
{
    position = 0;
    if (recording && recordedSamples >= b.loop.loopLength && b.layerCount < maxLayers)
    {
        // The model publishes it as a layer.
        recording = b.armed = false;
        finished = true;
        ++b.layerCount;
        layersFinished.fetch_add (1);
        tell (take, TakePhase::finished);
    }
}
