/*
 * Gathers recorded frames from a ring into one growing buffer and places finished takes as regions
 * on armed tracks. A drain reads the ring's content as two runs, appends each, and commits the
 * read only after the copies are made. The first frames samples of the buffer are the take; its
 * length beyond them is spare room. Taking the frames out resets the count but keeps the buffer
 * for the next pass.
 */
#include "arrange/armed-take.h"

#include <algorithm>

void ArmedTake::begin (int recordingChannels)
{
    const int wanted = std::clamp (recordingChannels, 1, 2);
    // Leftover frames or another channel count replace the buffer; an emptied one of the right
    // width keeps its memory.
    if (audio.getNumChannels() != wanted || frames != 0)
        audio = juce::AudioBuffer<float> (wanted, 0);
    channels = wanted;
    frames = 0;
}

void ArmedTake::release()
{
    audio = juce::AudioBuffer<float>();
    frames = 0;
}

void ArmedTake::makeRoom (int needed)
{
    if (audio.getNumSamples() >= needed && audio.getNumChannels() == channels)
        return;
    // With 10000 frames held and 512 more needed, this makes 10512 + 10000 = 20512 samples, so
    // reallocations get rarer as the take grows.
    const int size = needed + std::max (4096, frames);
    audio.setSize (channels, size, true, true, false);
}

void ArmedTake::append (const float* const* source, int numChannels, int count)
{
    if (count < 1)
        return;
    makeRoom (frames + count);
    for (int ch = 0; ch < channels; ++ch)
    {
        // The index stops at the source's last channel, so a mono source fills both channels of a
        // stereo take.
        const float* from = numChannels > 0 && source != nullptr ? source[std::min (ch, numChannels - 1)] : nullptr;
        if (from != nullptr)
            audio.copyFrom (ch, frames, from, count);
        else
            audio.clear (ch, frames, count);
    }
    frames += count;
}

int ArmedTake::drain (TakeRing& ring)
{
    const int fill = ring.getFill();
    if (fill < 1)
        return 0;
    TakeRing::Run runs[2];
    ring.readRuns (fill, runs[0], runs[1]);
    for (const auto& run : runs)
    {
        if (run.count < 1)
            continue;
        const float* pieces[2] = {ring.getReadChannel (0) + run.start, ring.getReadChannel (1) + run.start};
        append (pieces, channels, run.count);
    }
    ring.commitRead (fill);
    return fill;
}

juce::AudioBuffer<float> ArmedTake::takeFrames()
{
    juce::AudioBuffer<float> out (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        out.copyFrom (ch, 0, audio, ch, 0, frames);
    frames = 0;
    return out;
}

bool armedLoopPassEnded (double lastBeat, double position, double base) noexcept
{
    // With base 8, a step from 15.9 to 8.1 passes both tests; a step from 8.1 to 8.0 passes
    // neither.
    return lastBeat > base + 0.2 && lastBeat > position + 0.5;
}

bool armedTracksHaveRoom (const ArrangeModel& model)
{
    for (int t = 0; t < ArrangeModel::numTracks; ++t)
        if (model.trackArm[(size_t)t] && model.regionCount (t) < ArrangeModel::maxRegionsPerTrack)
            return true;
    return false;
}

int placeArmedRegions (ArrangeModel& model, const juce::String& clipId, const juce::String& name, double beat)
{
    int made = 0;
    for (int t = 0; t < ArrangeModel::numTracks; ++t)
    {
        if (!model.trackArm[(size_t)t] || model.regionCount (t) >= ArrangeModel::maxRegionsPerTrack)
            continue;
        ArrangeRegion region;
        region.id = newArrangeRegionId();
        region.clip = clipId;
        region.name = name;
        region.track = t;
        region.beat = std::max (0.0, beat);
        model.arrangeRegions.push_back (region);
        ++made;
    }
    return made;
}
