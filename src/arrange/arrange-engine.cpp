#include "arrange/arrange-engine.h"

#include <algorithm>
#include <cmath>

ArrangementEngine::ArrangementEngine()
{
    for (int t = 0; t < numTracks; ++t)
    {
        gains[t].exchange (1.0f);
        trackPlays[t].exchange (true);
        monoFlags[t].exchange (false);
        trackPeaks[t].exchange (0.0f);
        chains[(size_t)t] = std::make_unique<LiveDeviceChain> (ArpForm::gate, false);
    }
    prepare (48000.0, 8192);
}

void ArrangementEngine::prepare (double rate, int blockSize)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    const int block = blockSize < 2 ? 1 : blockSize;
    const int samples = ((block + 3) / 4) * 4;
    if (workBuffer.getNumChannels() < 2 || workBuffer.getNumSamples() < samples)
        workBuffer.setSize (2, samples);
    for (auto& chain : chains)
        chain->prepare (sampleRate);
}

void ArrangementEngine::setRegions (const RegionSlot* given, int count)
{
    // The new copy is built here, swapped in under the lock, and the old references leave with
    // this local array after the lock is released.
    RegionSlot incoming[maxRegions];
    const int n = given == nullptr ? 0 : std::clamp (count, 0, maxRegions);
    for (int i = 0; i < n; ++i)
        incoming[i] = given[i];

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        for (int i = 0; i < maxRegions; ++i)
            std::swap (slots[i], incoming[i]);
        slotCount = n;
    }
}

void ArrangementEngine::setTrackGains (const float* given)
{
    if (given == nullptr)
        return;
    for (int t = 0; t < numTracks; ++t)
    {
        const float g = std::isfinite (given[t]) ? std::clamp (given[t], 0.0f, 2.0f) : 1.0f;
        gains[t].exchange (g);
    }
}

void ArrangementEngine::setTracks (const DeviceSettings* given)
{
    if (given == nullptr)
        return;
    for (int t = 0; t < numTracks; ++t)
        chains[(size_t)t]->allocateFor (given[t]);
    const juce::SpinLock::ScopedLockType sl (lock);
    for (int t = 0; t < numTracks; ++t)
        tracks[t] = given[t];
}

bool ArrangementEngine::stop() noexcept
{
    const bool was = playing.exchange (false);
    position.exchange (0.0);
    return was;
}

void ArrangementEngine::setPosition (double beats) noexcept
{
    position.exchange (std::isfinite (beats) && beats > 0.0 ? beats : 0.0);
}

void ArrangementEngine::setLoopRange (double from, double to) noexcept
{
    loopFrom.exchange (std::isfinite (from) && from > 0.0 ? from : 0.0);
    loopTo.exchange (std::isfinite (to) && to > 0.0 ? to : 0.0);
}

void ArrangementEngine::setPlayFlags (const bool* plays, const bool* monos) noexcept
{
    for (int t = 0; t < numTracks; ++t)
    {
        if (plays != nullptr)
            trackPlays[t].exchange (plays[t]);
        if (monos != nullptr)
            monoFlags[t].exchange (monos[t]);
    }
}

namespace
{
struct Segment
{
    int offset = 0, frames = 0;
    double firstBeat = 0.0;
};
constexpr int maxSegments = 64;

// Splits a chunk at every return of the loop; beat moves to where the chunk ends.
int planSegments (Segment (&segments)[maxSegments], int frames, double& beat, double beatsPerFrame, bool loop,
                  double from, double to) noexcept
{
    int count = 0, offset = 0;
    while (offset < frames && count < maxSegments)
    {
        if (loop && beat >= to)
            beat = from;
        int length = frames - offset;
        if (loop)
        {
            const double toEnd = (to - beat) / beatsPerFrame;
            length = std::clamp ((int)std::ceil (toEnd - 1.0e-9), 1, length);
        }
        segments[count++] = {offset, length, beat};
        beat += length * beatsPerFrame;
        offset += length;
    }
    if (offset < frames)
        beat += (frames - offset) * beatsPerFrame;
    if (loop && beat >= to)
        beat = from;
    return count;
}
} // namespace

void ArrangementEngine::render (juce::AudioBuffer<float>& out, int startSample, int n, double rate,
                                double tempo) noexcept
{
    if (!playing.load())
    {
        for (auto& p : trackPeaks)
            p.store (0.0f);
        return;
    }
    if (n < 1)
        return;
    if (!(rate > 1000.0))
        rate = 48000.0;
    tempo = std::isfinite (tempo) ? std::clamp (tempo, 20.0, 300.0) : 120.0;

    double startBeat = position.load();
    if (!std::isfinite (startBeat) || startBeat < 0.0)
        startBeat = 0.0;
    double beat = startBeat;
    const double beatsPerFrame = tempo / 60.0 / rate;

    float peaks[numTracks] = {};
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (sl.isLocked())
    {
        for (int t = 0; t < numTracks; ++t)
            tracksAudio[t] = tracks[t];
        const int chunk = std::max (1, workBuffer.getNumSamples());
        for (int done = 0; done < n;)
        {
            const int m = std::min (chunk, n - done);
            renderChunk (out, startSample + done, m, rate, tempo, beat, peaks);
            done += m;
        }
        for (int t = 0; t < numTracks; ++t)
            trackPeaks[t].store (peaks[t]);
    }
    else
    {
        Segment segments[maxSegments];
        const double from = loopFrom.load(), to = loopTo.load();
        planSegments (segments, n, beat, beatsPerFrame, loopOn.load() && loopCounts (from, to), from, to);
    }

    // A stop or a new start beat from the message thread during the block wins.
    position.compare_exchange_strong (startBeat, beat);
}

void ArrangementEngine::renderChunk (juce::AudioBuffer<float>& out, int outStart, int n, double rate, double tempo,
                                     double& beat, float* peaks) noexcept
{
    const double beatsPerFrame = tempo / 60.0 / rate;
    const double secondsPerBeat = 60.0 / tempo;
    const double from = loopFrom.load(), to = loopTo.load();
    Segment segments[maxSegments];
    const int count = planSegments (segments, n, beat, beatsPerFrame, loopOn.load() && loopCounts (from, to), from, to);

    bool hasSlots[numTracks] = {};
    for (int i = 0; i < slotCount; ++i)
        if (slots[i].active && slots[i].buffer != nullptr)
            hasSlots[std::clamp (slots[i].track, 0, numTracks - 1)] = true;

    const int outChannels = out.getNumChannels();
    float* l = workBuffer.getWritePointer (0);
    float* r = workBuffer.getWritePointer (1);
    for (int t = 0; t < numTracks; ++t)
    {
        const float gain = gains[t].load();
        if (!hasSlots[t] || !trackPlays[t].load() || gain <= 0.0005f)
            continue;
        const bool mono = monoFlags[t].load();

        workBuffer.clear (0, 0, n);
        workBuffer.clear (1, 0, n);
        for (int s = 0; s < count; ++s)
            for (int i = 0; i < slotCount; ++i)
                if (std::clamp (slots[i].track, 0, numTracks - 1) == t)
                    addRegionFrames (slots[i], l + segments[s].offset, r + segments[s].offset, segments[s].frames,
                                     segments[s].firstBeat, beatsPerFrame, secondsPerBeat, mono);

        chains[(size_t)t]->process (workBuffer, 0, n, tracksAudio[t], tempo);
        finishTrackFrames (l, r, n, mono, gain);

        float peak = peaks[t];
        for (int j = 0; j < n; ++j)
            peak = std::max (peak, std::max (std::fabs (l[j]), std::fabs (r[j])));
        peaks[t] = peak;

        if (outChannels > 0)
            juce::FloatVectorOperations::add (out.getWritePointer (0, outStart), l, n);
        if (outChannels > 1)
            juce::FloatVectorOperations::add (out.getWritePointer (1, outStart), r, n);
    }
}

bool addRegionFrames (const ArrangeRegionSlot& slot, float* l, float* r, int frames, double firstBeat,
                      double beatsPerFrame, double secondsPerBeat, bool mono) noexcept
{
    if (!slot.active || slot.buffer == nullptr || slot.buffer->getNumChannels() < 1)
        return false;
    const double endBeat = slot.startBeat + slot.lengthSeconds / secondsPerBeat;
    const double lastBeat = firstBeat + frames * beatsPerFrame;
    if (lastBeat < slot.startBeat || firstBeat >= endBeat)
        return true;
    const auto& audio = *slot.buffer;
    const int end = std::min (slot.cropEnd, audio.getNumSamples());
    const float* srcL = audio.getReadPointer (0);
    const float* srcR = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0);
    for (int j = 0; j < frames; ++j)
    {
        const double x = (firstBeat + j * beatsPerFrame - slot.startBeat) * secondsPerBeat;
        if (x < 0.0)
            continue;
        // A frame that lands on a whole index by rounding counts as it.
        const int k = slot.cropStart + (int)(x * slot.rate + 1.0e-6);
        if (k >= end)
            break;
        if (k < slot.cropStart || k < 0)
            continue;
        if (mono)
        {
            const float m = 0.5f * (srcL[k] + srcR[k]);
            l[j] += m;
            r[j] += m;
        }
        else
        {
            l[j] += srcL[k];
            r[j] += srcR[k];
        }
    }
    return true;
}

void finishTrackFrames (float* l, float* r, int n, bool mono, float gain) noexcept
{
    if (mono)
        for (int j = 0; j < n; ++j)
            l[j] = r[j] = 0.5f * (l[j] + r[j]);
    if (std::fabs (gain - 1.0f) > 0.0005f)
    {
        juce::FloatVectorOperations::multiply (l, gain, n);
        juce::FloatVectorOperations::multiply (r, gain, n);
    }
}
