/*
 * Edits one LoopSnapshot on the message thread and publishes a copy of it to the player after a
 * change. Arming puts an empty buffer and a new take number in the snapshot; the player fills the
 * buffer and reports under that number, and the next call that goes through heardFromPlayer()
 * turns the finished take into a layer. Buffers are shared between this state and the published
 * copies, so layers are kept and removed without copying audio.
 */
#include "arrange/looper-engine.h"

void LooperEngine::publish()
{
    player.publish (std::make_unique<const LoopSnapshot> (state));
}

void LooperEngine::heardFromPlayer()
{
    if (state.take == 0)
        return;
    const auto report = player.getTakeReport();
    // The numbers must match: a report left by an earlier take would otherwise turn the new, still
    // silent buffer into a layer.
    if (report.take != state.take || report.phase != LooperPlayer::TakePhase::finished || state.layerCount >= maxLayers)
        return;
    state.layers[(size_t)state.layerCount] = std::move (state.recordBuffer);
    state.muted[(size_t)state.layerCount] = false;
    ++state.layerCount;
    // The layer count goes up and the take to 0 in one snapshot, so the player swaps its extra
    // layer for the published one without a gap or a doubling.
    state.take = 0;
    state.playing = true;
    publish();
}

int LooperEngine::getState()
{
    heardFromPlayer();
    if (state.take != 0)
    {
        const auto report = player.getTakeReport();
        // Until the player has taken the new snapshot its report still carries an older number,
        // which reads as waiting.
        return report.take == state.take && report.phase == LooperPlayer::TakePhase::recording ? recordingState
                                                                                               : waiting;
    }
    if (state.layerCount > 0)
        return state.playing ? playingState : stopped;
    return empty;
}

int LooperEngine::getLayerCount()
{
    heardFromPlayer();
    return state.layerCount;
}

int LooperEngine::getPosition() const noexcept
{
    return state.loopLength > 0 && player.getRewindSeen() == state.rewind ? player.getPosition() : 0;
}

float LooperEngine::getPositionFraction() const noexcept
{
    return state.loopLength > 0 && player.getRewindSeen() == state.rewind ? player.getPositionFraction() : 0.0f;
}

bool LooperEngine::armLayer (int lengthInSamples)
{
    heardFromPlayer();
    if (state.layerCount >= maxLayers || state.take != 0)
        return false;
    // A first layer asked for at 100 samples gets 256; with a loop of 96000 samples, any request
    // gets 96000.
    const int length = state.layerCount > 0 ? state.loopLength : std::max (256, lengthInSamples);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, length);
    buffer->clear();
    state.recordBuffer = std::move (buffer);
    state.take = ++lastTake;
    if (state.layerCount == 0)
    {
        state.loopLength = length;
        sendToTop();
    }
    else
        state.playing = true; // the loop plays while the new layer waits
    publish();
    return true;
}

int LooperEngine::stopRecording()
{
    // Asked before the take is cleared, since getState() first keeps a take that has already
    // finished as a layer.
    const int before = getState();
    state.take = 0;
    state.recordBuffer.reset(); // freed with the snapshots that held it, on this thread
    if (state.layerCount == 0)
    {
        state.loopLength = 0;
        sendToTop();
    }
    publish();
    return before;
}

void LooperEngine::clear (LayerArray& removed)
{
    heardFromPlayer();
    for (int i = 0; i < maxLayers; ++i)
    {
        removed[(size_t)i] = std::move (state.layers[(size_t)i]);
        state.muted[(size_t)i] = false;
    }
    state.layerCount = state.loopLength = 0;
    state.take = 0;
    state.recordBuffer.reset();
    state.playing = false;
    sendToTop();
    publish();
}

std::vector<SharedAudioBuffer> LooperEngine::heardLayers()
{
    heardFromPlayer();
    std::vector<SharedAudioBuffer> heard;
    for (int i = 0; i < state.layerCount; ++i)
        if (!state.muted[(size_t)i])
            heard.push_back (state.layers[(size_t)i]);
    return heard;
}

void mixLoopLayers (const std::vector<SharedAudioBuffer>& layers, int length, juce::AudioBuffer<float>& out)
{
    if (out.getNumChannels() != 2 || out.getNumSamples() != length)
        out.setSize (2, length);
    out.clear();
    for (const auto& layer : layers)
    {
        // A longer layer is cut at length and a shorter one adds nothing past its end; a mono
        // layer feeds both sides, as min (1, 0) is channel 0.
        const int samples = std::min (layer->getNumSamples(), length);
        for (int c = 0; c < 2; ++c)
            out.addFrom (c, 0, *layer, std::min (c, layer->getNumChannels() - 1), 0, samples);
    }
}

bool LooperEngine::mixLayers (juce::AudioBuffer<float>& out)
{
    const auto heard = heardLayers();
    const int length = state.layerCount > 0 ? state.loopLength : 0;
    if (length <= 0)
        return false;
    mixLoopLayers (heard, length, out);
    return true;
}

bool LooperEngine::playOrStop()
{
    const int now = getState();
    // Waiting counts as running: with a layer armed over a playing loop, this drops the take and
    // stops the loop.
    const bool play = now == empty || now == stopped;
    if (!play || state.layerCount == 0)
        sendToTop();
    if (state.layerCount > 0 || now == recordingState)
    {
        state.playing = play;
        if (!play)
        {
            state.take = 0;
            state.recordBuffer.reset();
        }
    }
    if (state.layerCount == 0)
    {
        state.loopLength = 0; // an empty looper holds no loop length
        state.take = 0;
        state.recordBuffer.reset();
    }
    publish();
    return play;
}

SharedAudioBuffer LooperEngine::removeNewestLayer()
{
    heardFromPlayer();
    SharedAudioBuffer removed;
    if (state.layerCount > 0)
    {
        // Lowered first, so it indexes the newest layer: of 3 layers, slot 2 goes.
        --state.layerCount;
        removed = std::move (state.layers[(size_t)state.layerCount]);
        state.muted[(size_t)state.layerCount] = false;
        if (state.layerCount == 0)
        {
            state.loopLength = 0;
            state.playing = false;
            sendToTop();
        }
        publish();
    }
    return removed;
}

bool LooperEngine::toggleLayerMuted (int layer)
{
    if (layer < 0 || layer >= maxLayers)
        return false;
    state.muted[(size_t)layer] = !state.muted[(size_t)layer];
    publish();
    return state.muted[(size_t)layer];
}

void LooperEngine::setLayerMuted (int layer, bool on)
{
    if (layer < 0 || layer >= maxLayers || state.muted[(size_t)layer] == on)
        return;
    state.muted[(size_t)layer] = on;
    publish();
}

bool LooperEngine::isLayerMuted (int layer) const noexcept
{
    return layer >= 0 && layer < maxLayers && state.muted[(size_t)layer];
}
