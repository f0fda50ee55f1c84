/*
 * Plays the arrangement live by turning each device block into beats and mixing the region audio
 * that falls there. The message thread hands over a snapshot, while gains, play state and position
 * travel as separate atomics, so moving a volume needs no new snapshot. render walks the block in
 * chunks no longer than the work buffer; renderChunk splits each at loop returns, then takes one
 * track at a time through region summing, device chain, mono and gain before adding it to the
 * output. The chains must be prepared before audio runs.
 */
#include "arrange/arrange-player.h"

#include <algorithm>
#include <cmath>

ArrangePlayer::ArrangePlayer()
{
    // The chains come first because prepare and publish below both dereference them. The empty
    // snapshot then gives render something to acquire before any arrangement exists.
    for (int t = 0; t < numTracks; ++t)
    {
        gains[(size_t)t].store (1.0f);
        trackPeaks[(size_t)t].store (0.0f);
        chains[(size_t)t] = std::make_unique<LiveDeviceChain> (ArpForm::gate, false);
    }
    prepare (48000.0, 8192);
    publish (std::make_unique<const ArrangeSnapshot>());
}

void ArrangePlayer::prepare (double rate, int blockSize)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    const int block = blockSize < 2 ? 1 : blockSize;
    // Rounds up to a multiple of four frames: a block of 441 asks for 444. A smaller request keeps
    // the larger buffer.
    const int samples = ((block + 3) / 4) * 4;
    if (workBuffer.getNumChannels() < 2 || workBuffer.getNumSamples() < samples)
        workBuffer.setSize (2, samples);
    for (auto& chain : chains)
        chain->prepare (sampleRate);
}

void ArrangePlayer::publish (std::unique_ptr<const ArrangeSnapshot> next)
{
    if (next == nullptr)
        return;
    // Runs before the handover so that the units a tool needs exist when the audio thread first
    // sees the snapshot; render itself must not allocate.
    for (int t = 0; t < numTracks; ++t)
        chains[(size_t)t]->allocateFor (next->tracks[(size_t)t]);
    snapshots.publish (std::move (next));
}

void ArrangePlayer::setTrackGains (const float* given)
{
    if (given == nullptr)
        return;
    for (int t = 0; t < numTracks; ++t)
    {
        // A NaN or infinite gain becomes 1 rather than reaching the mix; 2.5 becomes 2.
        const float g = std::isfinite (given[t]) ? std::clamp (given[t], 0.0f, 2.0f) : 1.0f;
        gains[(size_t)t].exchange (g);
    }
}

bool ArrangePlayer::stop() noexcept
{
    const bool was = playing.exchange (false);
    position.exchange (0.0);
    return was;
}

void ArrangePlayer::setPosition (double beats) noexcept
{
    position.exchange (std::isfinite (beats) && beats > 0.0 ? beats : 0.0);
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
            // Frames left before the loop end, rounded up. At 120 BPM and 48000 Hz a beat is 24000
            // frames, so from beat 3.99 with the loop end at 4 the first segment gets 240 frames,
            // and a 512-frame chunk continues with 272 at the loop start. The tiny subtraction
            // keeps rounding noise from adding a frame, and the minimum of 1 keeps the outer loop
            // advancing.
            const double toEnd = (to - beat) / beatsPerFrame;
            length = std::clamp ((int)std::ceil (toEnd - 1.0e-9), 1, length);
        }
        segments[count++] = {offset, length, beat};
        beat += length * beatsPerFrame;
        offset += length;
    }
    // When the segment table is full, the remaining frames still count as elapsed time.
    if (offset < frames)
        beat += (frames - offset) * beatsPerFrame;
    if (loop && beat >= to)
        beat = from;
    return count;
}
} // namespace

void ArrangePlayer::render (juce::AudioBuffer<float>& out, int startSample, int n, double rate, double tempo) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    // Acquired before the play check, so a stopped player also takes up the newest snapshot.
    const auto* copy = snapshots.acquire();
    if (!playing.load() || copy == nullptr)
    {
        for (auto& p : trackPeaks)
            p.store (0.0f);
        return;
    }
    platform::soundRest::holdAwake(); // the arrangement's empty stretches play on the blocks' time
    if (n < 1)
        return;
    if (!(rate > 1000.0))
        rate = 48000.0;
    tempo = std::isfinite (tempo) ? std::clamp (tempo, 20.0, 300.0) : 120.0;

    double startBeat = position.load();
    if (!std::isfinite (startBeat) || startBeat < 0.0)
        startBeat = 0.0;
    double beat = startBeat;

    float peaks[numTracks] = {};
    // A block larger than the work buffer is split instead of growing it here: with 8192 frames of
    // room, 10000 become 8192 and 1808. beat and peaks carry over from chunk to chunk.
    const int chunk = std::max (1, workBuffer.getNumSamples());
    for (int done = 0; done < n;)
    {
        const int m = std::min (chunk, n - done);
        renderChunk (*copy, out, startSample + done, m, rate, tempo, beat, peaks);
        done += m;
    }
    for (int t = 0; t < numTracks; ++t)
        trackPeaks[(size_t)t].store (peaks[t]);

    // A stop or a new start beat from the message thread during the block wins.
    position.compare_exchange_strong (startBeat, beat);
}

void ArrangePlayer::renderChunk (const ArrangeSnapshot& copy, juce::AudioBuffer<float>& out, int outStart, int n,
                                 double rate, double tempo, double& beat, float* peaks) noexcept
{
    const double beatsPerFrame = tempo / 60.0 / rate;
    const double secondsPerBeat = 60.0 / tempo;
    const double from = copy.loopFrom, to = copy.loopTo;
    Segment segments[maxSegments];
    // The plan is made once per chunk and moves beat forward once; the tracks then share it, which
    // keeps them in step across a loop return.
    const int count = planSegments (segments, n, beat, beatsPerFrame, copy.loopOn && loopCounts (from, to), from, to);

    const auto& slots = copy.slots;
    const int slotCount = std::clamp (copy.slotCount, 0, maxRegions);
    bool hasSlots[numTracks] = {};
    for (int i = 0; i < slotCount; ++i)
        if (slots[(size_t)i].active && slots[(size_t)i].buffer != nullptr)
            hasSlots[std::clamp (slots[(size_t)i].track, 0, numTracks - 1)] = true;

    const int outChannels = out.getNumChannels();
    float* l = workBuffer.getWritePointer (0);
    float* r = workBuffer.getWritePointer (1);
    for (int t = 0; t < numTracks; ++t)
    {
        const float gain = gains[(size_t)t].load();
        // A track skipped here does not run its chain either. A track with slots runs it even
        // where no region sounds, so effects can ring on through gaps.
        if (!hasSlots[t] || !copy.plays[(size_t)t] || gain <= 0.0005f)
            continue;
        const bool mono = copy.monos[(size_t)t];

        workBuffer.clear (0, 0, n);
        workBuffer.clear (1, 0, n);
        for (int s = 0; s < count; ++s)
            for (int i = 0; i < slotCount; ++i)
                if (std::clamp (slots[(size_t)i].track, 0, numTracks - 1) == t)
                    addRegionFrames (slots[(size_t)i], l + segments[s].offset, r + segments[s].offset,
                                     segments[s].frames, segments[s].firstBeat, beatsPerFrame, secondsPerBeat, mono);

        // The chain gets the whole chunk in one call, so a loop return inside it is not a break
        // for the effects.
        chains[(size_t)t]->process (workBuffer, 0, n, copy.tracks[(size_t)t], tempo);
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
    // Tempo changes the beats a region covers, not its speed: 2 seconds span 4 beats at 120 BPM
    // and 2 beats at 60.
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
        // Seconds since the region's start, turned into a source index by the slot's own rate.
        // With 44100 Hz audio on a 48000 Hz output, frame 2 gives 1.8375 and reads index 1, while
        // frame 160 reads index 147.
        const double x = (firstBeat + j * beatsPerFrame - slot.startBeat) * secondsPerBeat;
        if (x < 0.0)
            continue;
        // A frame that lands on a whole index by rounding counts as it.
        const int k = slot.cropStart + (int)(x * slot.rate + 1.0e-6);
        // The index only grows with j, so nothing later in this segment can be inside the crop.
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
    // Averaged again although the regions were summed to mono, because the tools in between may
    // have made the sides differ.
    if (mono)
        for (int j = 0; j < n; ++j)
            l[j] = r[j] = 0.5f * (l[j] + r[j]);
    if (std::fabs (gain - 1.0f) > 0.0005f)
    {
        juce::FloatVectorOperations::multiply (l, gain, n);
        juce::FloatVectorOperations::multiply (r, gain, n);
    }
}
