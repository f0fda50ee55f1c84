#include "arrange/looper-engine.h"

void LooperEngine::publish()
{
    auto next = std::make_unique<LoopSnapshot>();
    next->layers = layers;
    next->muted = muted;
    next->layerCount = layerCount;
    next->loopLength = loopLength;
    next->playing = playing;
    next->recordBuffer = recordBuffer;
    next->take = take;
    next->rewind = rewind;
    player.publish (std::move (next));
}

void LooperEngine::heardFromPlayer()
{
    if (take == 0)
        return;
    const auto report = player.getTakeReport();
    if (report.take != take || report.phase != LooperPlayer::TakePhase::finished || layerCount >= maxLayers)
        return;
    layers[(size_t)layerCount] = std::move (recordBuffer);
    muted[(size_t)layerCount] = false;
    ++layerCount;
    take = 0;
    playing = true;
    publish();
}

int LooperEngine::getState()
{
    heardFromPlayer();
    if (take != 0)
    {
        const auto report = player.getTakeReport();
        return report.take == take && report.phase == LooperPlayer::TakePhase::recording ? recordingState : waiting;
    }
    if (layerCount > 0)
        return playing ? playingState : stopped;
    return empty;
}

int LooperEngine::getLayerCount()
{
    heardFromPlayer();
    return layerCount;
}

int LooperEngine::getPosition() const noexcept
{
    return loopLength > 0 && player.getRewindSeen() == rewind ? player.getPosition() : 0;
}

float LooperEngine::getPositionFraction() const noexcept
{
    return loopLength > 0 && player.getRewindSeen() == rewind ? player.getPositionFraction() : 0.0f;
}

bool LooperEngine::armLayer (int lengthInSamples)
{
    heardFromPlayer();
    if (layerCount >= maxLayers || take != 0)
        return false;
    const int length = layerCount > 0 ? loopLength : std::max (256, lengthInSamples);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, length);
    buffer->clear();
    recordBuffer = std::move (buffer);
    take = ++lastTake;
    if (layerCount == 0)
    {
        loopLength = length;
        sendToTop();
    }
    else
        playing = true; // the loop plays while the new layer waits
    publish();
    return true;
}

int LooperEngine::stopRecording()
{
    const int before = getState();
    take = 0;
    recordBuffer.reset(); // freed with the snapshots that held it, on this thread
    if (layerCount == 0)
    {
        loopLength = 0;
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
        removed[(size_t)i] = std::move (layers[(size_t)i]);
        muted[(size_t)i] = false;
    }
    layerCount = loopLength = 0;
    take = 0;
    recordBuffer.reset();
    playing = false;
    sendToTop();
    publish();
}

std::vector<SharedAudioBuffer> LooperEngine::heardLayers()
{
    heardFromPlayer();
    std::vector<SharedAudioBuffer> heard;
    for (int i = 0; i < layerCount; ++i)
        if (!muted[(size_t)i])
            heard.push_back (layers[(size_t)i]);
    return heard;
}

void mixLoopLayers (const std::vector<SharedAudioBuffer>& layers, int length, juce::AudioBuffer<float>& out)
{
    if (out.getNumChannels() != 2 || out.getNumSamples() != length)
        out.setSize (2, length);
    out.clear();
    for (const auto& layer : layers)
    {
        const int samples = std::min (layer->getNumSamples(), length);
        for (int c = 0; c < 2; ++c)
            out.addFrom (c, 0, *layer, std::min (c, layer->getNumChannels() - 1), 0, samples);
    }
}

bool LooperEngine::mixLayers (juce::AudioBuffer<float>& out)
{
    const auto heard = heardLayers();
    const int length = layerCount > 0 ? loopLength : 0;
    if (length <= 0)
        return false;
    mixLoopLayers (heard, length, out);
    return true;
}

bool LooperEngine::playOrStop()
{
    const int now = getState();
    const bool play = now == empty || now == stopped;
    if (!play || layerCount == 0)
        sendToTop();
    if (layerCount > 0 || now == recordingState)
    {
        playing = play;
        if (!play)
        {
            take = 0;
            recordBuffer.reset();
        }
    }
    if (layerCount == 0)
    {
        loopLength = 0; // an empty looper holds no loop length
        take = 0;
        recordBuffer.reset();
    }
    publish();
    return play;
}

SharedAudioBuffer LooperEngine::removeNewestLayer()
{
    heardFromPlayer();
    SharedAudioBuffer removed;
    if (layerCount > 0)
    {
        --layerCount;
        removed = std::move (layers[(size_t)layerCount]);
        muted[(size_t)layerCount] = false;
        if (layerCount == 0)
        {
            loopLength = 0;
            playing = false;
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
    muted[(size_t)layer] = !muted[(size_t)layer];
    publish();
    return muted[(size_t)layer];
}

void LooperEngine::setLayerMuted (int layer, bool on)
{
    if (layer < 0 || layer >= maxLayers || muted[(size_t)layer] == on)
        return;
    muted[(size_t)layer] = on;
    publish();
}

bool LooperEngine::isLayerMuted (int layer) const noexcept
{
    return layer >= 0 && layer < maxLayers && muted[(size_t)layer];
}
