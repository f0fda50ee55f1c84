/*
 * Records and plays a loop built from layers that share one length and one play position. A
 * command arms an empty buffer, the audio callback fills it sample by sample for one full pass,
 * and the finished buffer moves into the next layer slot and is mixed with the others from then
 * on. The non-atomic state sits behind one spin lock: commands wait for it, the audio side just
 * tries it. New buffers are therefore allocated before the lock is taken, and dropped ones are
 * held until it is released.
 */
#include "master/looper-engine.h"

#include <cmath>

void LooperEngine::process (const juce::AudioBuffer<float>& rec, const float* const* input, int inputLength,
                            juce::AudioBuffer<float>& mix, int length) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    const juce::SpinLock::ScopedTryLockType held (lock);
    if (! held.isLocked())
        return; // a command is storing: this block keeps the previous state
    if (loopLength <= 0 || length <= 0)
    {
        level.store (0.0f);
        progress.store (0.0f);
        return;
    }
    const int src = source.load();
    const int recChannels = rec.getNumChannels();
    const int mixChannels = std::min (2, mix.getNumChannels());
    const bool useRec = src != 1 && recChannels > 0;
    const bool useInput = src != 0 && input != nullptr;
    float peak = 0.0f;
    const int loop = loopLength;

    for (int i = 0; i < length; ++i)
    {
        if (armed && ! recording)
        {
            bool start = false;
            if (layerCount == 0)
            {
                if (waitForSound)
                {
                    float p = 0.0f;
                    if (useRec)
                    {
                        p = std::abs (rec.getSample (0, i));
                        if (recChannels > 1)
                            p = std::max (p, std::abs (rec.getSample (1, i)));
                    }
                    if (useInput && i < inputLength && input[0] != nullptr)
                        p = std::max (p, std::abs (input[0][i]));
                    // The threshold is about -40 dBFS: a sample of 0.02 starts the loop, 0.005
                    // does not. Recording begins in this same pass, so the sample that crossed it
                    // becomes the first of the loop.
                    start = p > 0.01f;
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
            // With layers present, start is true just at the top of the loop. A layer armed at
            // position 30000 of 48000 waits out the other 18000 samples, so recorded equals the
            // loop length at the next wrap.
            if (start)
            {
                recording = true;
                recorded = 0;
                state.store (recordingState);
            }
        }
        // While the first layer waits there is nothing to play, and the position must stay put.
        if (layerCount == 0 && ! recording)
            continue;

        if (recording && pending != nullptr && position < pending->getNumSamples())
        {
            float l = useRec ? rec.getSample (0, i) : 0.0f;
            float r = useRec ? rec.getSample (recChannels > 1 ? 1 : 0, i) : 0.0f;
            // An input shorter than the block adds nothing past its end; the buffer still gets the
            // rec samples or silence there, so timing holds.
            if (useInput && i < inputLength)
            {
                if (input[0] != nullptr)
                    l += input[0][i];
                if (input[1] != nullptr)
                    r += input[1][i];
            }
            pending->setSample (0, position, l);
            pending->setSample (1, position, r);
            ++recorded;
        }

        if (playing && layerCount > 0)
            for (int s = 0; s < layerCount; ++s)
            {
                const auto& layer = layers[s];
                if (layer == nullptr || muted[s].load() != 0 || layer->getNumSamples() <= position)
                    continue;
                for (int c = 0; c < mixChannels; ++c)
                {
                    const float v = layer->getSample (juce::jmin (c, layer->getNumChannels() - 1), position) * layerGain;
                    mix.addSample (c, i, v);
                    // The level is the loudest single layer sample, not the loudest sum: two
                    // layers at 0.5 after the gain report 0.5.
                    peak = std::max (peak, std::abs (v));
                }
            }

        if (playing || recording)
            ++position;
        if (position >= loop)
        {
            position = 0;
            // A layer counts once a whole pass is in it. Moving the buffer into the slot needs no
            // allocation on this thread.
            if (recording && recorded >= loop && pending != nullptr && layerCount < maxLayers)
            {
                // The slot is empty below the count; anything left there goes to the message thread.
                if (layers[layerCount] != nullptr)
                    retire.retire (layers[layerCount]);
                layers[layerCount] = std::move (pending);
                // The flag can be set while the slot is empty, and clear() leaves it alone, so a
                // new layer is made audible here.
                muted[layerCount].store (0);
                ++layerCount;
                publishedLayers.store (layerCount);
                armed = recording = false;
                generation.fetch_add (1);
                state.store (playingState);
            }
        }
    }
    level.store (peak);
    progress.store ((float)position / (float)std::max (loop, 1));
}

bool LooperEngine::armLayer (int minSamples)
{
    int length = 0;
    {
        const juce::SpinLock::ScopedLockType held (lock);
        if (layerCount >= maxLayers || armed)
            return false;
        length = loopLength > 0 ? loopLength : std::max (256, minSamples);
    }
    auto buffer = makeSharedBuffer (2, length); // allocated here, never on the audio thread
    buffer->clear();
    const juce::SpinLock::ScopedLockType held (lock);
    // The lock was free during the allocation, so another layer may have been armed or finished
    // meanwhile; the same test has to pass again before any state changes.
    if (layerCount >= maxLayers || armed)
        return false;
    pending = std::move (buffer);
    if (layerCount == 0)
        loopLength = length;
    armed = true;
    if (layerCount > 0)
        playing = true;
    state.store (waiting);
    return true;
}

void LooperEngine::stopRecording()
{
    // Declared outside the locked scope so that the buffer is let go after the lock is released.
    SharedAudioBuffer dropped;
    {
        const juce::SpinLock::ScopedLockType held (lock);
        armed = recording = false;
        dropped = std::move (pending);
        if (layerCount > 0)
            state.store (playing ? playingState : stopped);
        else
        {
            // Without a finished layer the length is forgotten too, which lets the next armLayer
            // pick a new one.
            loopLength = position = 0;
            state.store (empty);
        }
    }
}

void LooperEngine::clear()
{
    SharedAudioBuffer gone[maxLayers + 1];
    {
        const juce::SpinLock::ScopedLockType held (lock);
        for (int i = 0; i < maxLayers; ++i)
            gone[i] = std::move (layers[i]);
        gone[maxLayers] = std::move (pending);
        layerCount = loopLength = position = recorded = 0;
        armed = recording = playing = false;
        publishedLayers.store (0);
        state.store (empty);
    }
    retire.drain();
}

void LooperEngine::setWaitForSound (bool on)
{
    const juce::SpinLock::ScopedLockType held (lock);
    waitForSound = on;
}

void LooperEngine::setLayerMuted (int layer, bool m) noexcept
{
    if (layer >= 0 && layer < maxLayers)
        muted[layer].store (m ? 1 : 0);
}

void LooperEngine::setLoopLength (int samples)
{
    const juce::SpinLock::ScopedLockType held (lock);
    if (layerCount == 0)
        loopLength = std::max (0, samples);
}
