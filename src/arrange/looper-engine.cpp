#include "arrange/looper-engine.h"

#include <cmath>

void LooperEngine::process (const juce::AudioBuffer<float>& played, const float* const* input, int inputLength,
                            juce::AudioBuffer<float>& output, int length) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    const juce::SpinLock::ScopedTryLockType held (lock);
    if (!held.isLocked())
    {
        // A command is storing: the copy plays (and records) on, and is handed back next block.
        if (auto* done = run (copy, played, input, inputLength, output, length))
            copyFinished = done;
        copyAhead = true;
        return;
    }
    if (copyAhead)
        handBack();
    run (loop, played, input, inputLength, output, length);
    copyLoop();
}

void LooperEngine::handBack() noexcept
{
    copyAhead = false;
    auto* finished = std::exchange (copyFinished, nullptr);
    if (edits == copiedEdits)
    {
        // Nothing was commanded meanwhile: the copy is the loop, a block or more on.
        for (int i = 0; i < maxLayers; ++i)
            loop.layers[(size_t)i] = copy.layers[(size_t)i]; // the same buffers or ones the copy holds too
        loop.recordBuffer = copy.recordBuffer;
        loop.layerCount = copy.layerCount;
        loop.loopLength = copy.loopLength;
        loop.position = copy.position;
        loop.recordedSamples = copy.recordedSamples;
        loop.armed = copy.armed;
        loop.recording = copy.recording;
        loop.playing = copy.playing;
        return;
    }
    // A command came meanwhile and holds; the copy's place and its take carry on where they still fit.
    if (!positionSet && loop.loopLength > 0)
        loop.position = copy.position % loop.loopLength;
    if (finished != nullptr && loop.armed && loop.recordBuffer.get() == finished && loop.layerCount < maxLayers &&
        loop.layers[(size_t)loop.layerCount] == nullptr)
    {
        loop.layers[(size_t)loop.layerCount] = std::move (loop.recordBuffer);
        layerMuted[loop.layerCount].store (false);
        ++loop.layerCount;
        publishedLayerCount.store (loop.layerCount);
        loop.armed = loop.recording = false;
    }
    else if (loop.armed && loop.recordBuffer == copy.recordBuffer)
    {
        loop.recording = copy.recording;
        loop.recordedSamples = copy.recordedSamples;
    }
    state.store (loop.recording        ? recordingState
                 : loop.armed          ? waiting
                 : loop.layerCount > 0 ? (loop.playing ? playingState : stopped)
                                       : empty);
}

void LooperEngine::copyLoop() noexcept
{
    const auto take = [this] (SharedAudioBuffer& to, const SharedAudioBuffer& from)
    {
        if (to != from && (to == nullptr || retire.retire (to)))
            to = from;
    };
    for (int i = 0; i < maxLayers; ++i)
        take (copy.layers[(size_t)i], loop.layers[(size_t)i]);
    take (copy.recordBuffer, loop.recordBuffer);
    copy.layerCount = loop.layerCount;
    copy.loopLength = loop.loopLength;
    copy.position = loop.position;
    copy.recordedSamples = loop.recordedSamples;
    copy.armed = loop.armed;
    copy.recording = loop.recording;
    copy.playing = loop.playing;
    copiedEdits = edits;
    positionSet = false;
}

const juce::AudioBuffer<float>* LooperEngine::run (Loop& l, const juce::AudioBuffer<float>& played,
                                                   const float* const* input, int inputLength,
                                                   juce::AudioBuffer<float>& output, int length) noexcept
{
    auto& layers = l.layers;
    auto& recordBuffer = l.recordBuffer;
    auto& layerCount = l.layerCount;
    auto& loopLength = l.loopLength;
    auto& position = l.position;
    auto& recordedSamples = l.recordedSamples;
    auto& armed = l.armed;
    auto& recording = l.recording;
    auto& playing = l.playing;
    const juce::AudioBuffer<float>* finished = nullptr;
    if (loopLength <= 0 || length <= 0)
    {
        peak.store (0.0f);
        positionFraction.store (0.0f);
        return finished;
    }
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

    auto playedAt = [&] (int channel, int i) noexcept
    {
        if (!usePlayed || i >= playedLength)
            return 0.0f;
        return played.getSample (std::min (channel, playedChannels - 1), i);
    };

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
                    playing = true;
                }
            }
            else
                start = position == 0;
            if (start)
            {
                recording = true;
                recordedSamples = 0;
                state.store (recordingState);
            }
        }
        if (layerCount == 0 && !recording)
            continue;

        if (recording && recordBuffer != nullptr && position < recordBuffer->getNumSamples())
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

        if (playing)
            for (int s = 0; s < layerCount; ++s)
            {
                const auto& layer = layers[(size_t)s];
                if (layer == nullptr || layerMuted[s].load() || layer->getNumSamples() <= position)
                    continue;
                const int layerChannels = layer->getNumChannels();
                for (int c = 0; c < outChannels; ++c)
                {
                    const float v = outputGain * layer->getSample (std::min (c, layerChannels - 1), position);
                    output.addSample (c, i, v);
                    largest = std::max (largest, std::abs (v));
                }
            }

        if (playing || recording)
            ++position;
        if (position >= loopLength)
        {
            position = 0;
            if (recording && recordedSamples >= loopLength && recordBuffer != nullptr && layerCount < maxLayers)
            {
                auto& slot = layers[(size_t)layerCount];
                if (slot != nullptr)
                    retire.retire (slot);
                if (slot == nullptr)
                {
                    finished = recordBuffer.get();
                    slot = std::move (recordBuffer); // a pointer swap: nothing allocated or freed
                    layerMuted[layerCount].store (false);
                    ++layerCount;
                    publishedLayerCount.store (layerCount);
                    armed = recording = false;
                    layersAdded.fetch_add (1);
                    state.store (playingState);
                }
            }
        }
    }
    peak.store (largest);
    positionFraction.store ((float)position / (float)std::max (loopLength, 1));
    return finished;
}

bool LooperEngine::armLayer (int lengthInSamples)
{
    int length = 0;
    {
        const juce::SpinLock::ScopedLockType held (lock);
        if (loop.layerCount >= maxLayers || loop.armed || loop.recording)
            return false;
        length = loop.layerCount > 0 ? loop.loopLength : std::max (256, lengthInSamples);
    }
    // Made between the two holds: never inside the lock, never on the audio thread.
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, length);
    buffer->clear();
    SharedAudioBuffer previous;
    {
        const juce::SpinLock::ScopedLockType held (lock);
        if (loop.layerCount >= maxLayers || loop.armed || loop.recording ||
            (loop.layerCount > 0 && loop.loopLength != length))
            return false; // the new buffer goes when this returns, outside the lock
        previous = std::move (loop.recordBuffer);
        loop.recordBuffer = std::move (buffer);
        loop.armed = true;
        if (loop.layerCount == 0)
        {
            loop.loopLength = length;
            loop.position = 0;
        }
        else
            loop.playing = true; // the loop plays while the new layer waits
        edited (loop.layerCount == 0);
        state.store (waiting);
    }
    return true; // the replaced record buffer goes here, after the lock
}

int LooperEngine::stopRecording()
{
    const juce::SpinLock::ScopedLockType held (lock);
    const int before = state.load();
    loop.armed = loop.recording = false;
    edited (loop.layerCount == 0);
    if (loop.layerCount == 0)
    {
        loop.loopLength = loop.position = 0;
        state.store (empty);
    }
    else
        state.store (loop.playing ? playingState : stopped);
    return before;
}

void LooperEngine::clear (LayerArray& removed)
{
    const juce::SpinLock::ScopedLockType held (lock);
    for (int i = 0; i < maxLayers; ++i)
    {
        removed[(size_t)i] = std::move (loop.layers[(size_t)i]);
        layerMuted[i].store (false);
    }
    loop.layerCount = loop.loopLength = loop.position = 0;
    loop.armed = loop.recording = loop.playing = false;
    edited (true);
    publishedLayerCount.store (0);
    state.store (empty);
}

bool LooperEngine::mixLayers (juce::AudioBuffer<float>& out)
{
    LayerArray heard;
    int count = 0, length = 0;
    {
        const juce::SpinLock::ScopedLockType held (lock);
        for (int i = 0; i < loop.layerCount; ++i)
            if (!layerMuted[i].load())
                heard[(size_t)count++] = loop.layers[(size_t)i];
        length = loop.loopLength;
        if (loop.layerCount == 0)
            length = 0;
    }
    if (length <= 0)
        return false;
    if (out.getNumChannels() != 2 || out.getNumSamples() != length)
        out.setSize (2, length);
    out.clear();
    for (int k = 0; k < count; ++k)
    {
        const auto& layer = *heard[(size_t)k];
        const int samples = std::min (layer.getNumSamples(), length);
        for (int c = 0; c < 2; ++c)
            out.addFrom (c, 0, layer, std::min (c, layer.getNumChannels() - 1), 0, samples);
    }
    return true;
}

bool LooperEngine::playOrStop()
{
    const juce::SpinLock::ScopedLockType held (lock);
    const int now = state.load();
    const bool play = now == empty || now == stopped;
    edited (!play || loop.layerCount == 0);
    if (loop.layerCount > 0 || loop.recording)
    {
        loop.playing = play;
        if (!play)
        {
            loop.armed = loop.recording = false;
            loop.position = 0;
        }
    }
    if (loop.recording)
        state.store (recordingState);
    else if (loop.layerCount > 0)
        state.store (play ? playingState : stopped);
    else
    {
        loop.loopLength = loop.position = 0; // an empty looper holds no loop length
        state.store (empty);
    }
    return play;
}

SharedAudioBuffer LooperEngine::removeNewestLayer()
{
    SharedAudioBuffer removed;
    const juce::SpinLock::ScopedLockType held (lock);
    if (loop.layerCount > 0)
    {
        --loop.layerCount;
        removed = std::move (loop.layers[(size_t)loop.layerCount]);
        edited (loop.layerCount == 0);
        layerMuted[loop.layerCount].store (false);
        if (loop.layerCount == 0)
        {
            loop.loopLength = loop.position = 0;
            loop.playing = false;
            state.store (empty);
        }
    }
    publishedLayerCount.store (loop.layerCount);
    return removed; // freed by the caller's retire list, never here under the lock
}

bool LooperEngine::toggleLayerMuted (int layer) noexcept
{
    if (layer < 0 || layer >= maxLayers)
        return false;
    bool was = layerMuted[layer].load();
    while (!layerMuted[layer].compare_exchange_weak (was, !was))
    {
    }
    return !was;
}

void LooperEngine::setLayerMuted (int layer, bool muted) noexcept
{
    if (layer >= 0 && layer < maxLayers)
        layerMuted[layer].store (muted);
}

bool LooperEngine::isLayerMuted (int layer) const noexcept
{
    return layer >= 0 && layer < maxLayers && layerMuted[layer].load();
}

int LooperEngine::getLoopLength() const noexcept
{
    const juce::SpinLock::ScopedLockType held (lock);
    return loop.loopLength;
}

int LooperEngine::getPosition() const noexcept
{
    const juce::SpinLock::ScopedLockType held (lock);
    return loop.position;
}
