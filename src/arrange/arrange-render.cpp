/*
 * Turns the arrangement model into sound in two ways: as a snapshot for the live player, or as a
 * finished buffer rendered at 48000 Hz. Both paths look clips up through playableClip, describe
 * them with regionSlot and sum them with addRegionFrames, so crop, timing and mono handling agree.
 * The offline path first settles the beat range, then mixes track by track through the tools. The
 * model is only read, and a snapshot shares the clips' audio buffers instead of copying samples.
 */
#include "arrange/arrange-render.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double renderRate = 48000.0;

double clampTempo (double tempo)
{
    return std::isfinite (tempo) ? std::clamp (tempo, 20.0, 300.0) : 120.0;
}

// The clip of a region when it can play: found, with audio frames, at 1000 Hz or more.
const ClipRecord* playableClip (const ClipLookup& lookup, const ArrangeRegion& region)
{
    // An empty lookup function counts as clip not found. The negated rate comparison also rejects
    // NaN, which keeps later divisions by the rate sound.
    const auto* clip = lookup ? lookup (region.clip) : nullptr;
    if (clip == nullptr || clip->audio == nullptr || clip->audio->getNumSamples() < 1 ||
        clip->audio->getNumChannels() < 1 || !(clip->sampleRate >= 1000.0))
        return nullptr;
    return clip;
}

// A region of a playable clip as the engine plays it.
ArrangeRegionSlot regionSlot (const ClipRecord& clip, const ArrangeRegion& region, int track)
{
    ArrangeRegionSlot s;
    s.active = true;
    s.buffer = clip.audio;
    s.rate = clip.sampleRate;
    s.startBeat = std::isfinite (region.beat) ? std::max (0.0, region.beat) : 0.0;
    // The crop must be settled before the length is taken from it: frames 24000 to 72000 at 48000
    // Hz give 1 second.
    arrangeCropRange (clip, s.cropStart, s.cropEnd);
    s.lengthSeconds = std::max (0.0, (s.cropEnd - s.cropStart) / s.rate);
    s.track = track;
    return s;
}
} // namespace

void arrangeCropRange (const ClipRecord& clip, int& cropStart, int& cropEnd)
{
    const int n = clip.audio != nullptr ? clip.audio->getNumSamples() : 0;
    if (n <= 0)
    {
        cropStart = cropEnd = 0;
        return;
    }
    // Leaves at least one frame inside the audio. With 1000 frames, a start of 1200 and an end of
    // -1 become 999 and 1000, a negative end meaning the end of the audio; a start of 500 with an
    // end of 300 becomes 500 and 501.
    cropStart = std::clamp (clip.cropStart, 0, n - 1);
    cropEnd = std::max (cropStart + 1, std::min (n, clip.cropEnd < 0 ? n : clip.cropEnd));
}

bool arrangementHasAudio (const ArrangeModel& model, const ClipLookup& lookup, int track)
{
    // A negative track asks about the whole arrangement. Mute, solo and volume play no part in the
    // answer.
    for (const auto& r : model.arrangeRegions)
        if ((track < 0 || r.track == track) && playableClip (lookup, r) != nullptr)
            return true;
    return false;
}

double arrangeBarBeats (int meterBeats, int meterUnit)
{
    // Bar length in quarter notes: 6/8 gives 6 * 4 / 8 = 3. Zero or negative meter values count as
    // 1.
    return std::max (meterBeats, 1) * 4.0 / std::max (meterUnit, 1);
}

int buildRegionSlots (const ArrangeModel& model, const ClipLookup& lookup,
                      std::array<ArrangeRegionSlot, ArrangeSnapshot::maxRegions>& slots)
{
    int count = 0;
    int perTrack[ArrangeModel::numTracks] = {};
    for (const auto& r : model.arrangeRegions)
    {
        if (count >= ArrangeSnapshot::maxRegions)
            break;
        const auto* clip = playableClip (lookup, r);
        if (clip == nullptr)
            continue;
        const int track = std::clamp (r.track, 0, ArrangeModel::numTracks - 1);
        // Regions beyond a track's 16 are dropped in list order, and unplayable ones use up no
        // place. Eight full tracks make exactly the 128 slots of a snapshot.
        if (perTrack[track] >= ArrangePlayer::maxRegionsPerTrack)
            continue;
        ++perTrack[track];
        slots[(size_t)count++] = regionSlot (*clip, r, track);
    }
    return count;
}

std::unique_ptr<const ArrangeSnapshot> makeArrangeSnapshot (const ArrangeModel& model, const ClipLookup& lookup)
{
    auto copy = std::make_unique<ArrangeSnapshot>();
    copy->slotCount = buildRegionSlots (model, lookup, copy->slots);
    copy->loopOn = model.arrangeLoop;
    // Turns a NaN, infinite or negative loop bound into 0, so the audio thread can compare beats
    // without checking them.
    const auto bound = [] (double beat) { return std::isfinite (beat) && beat > 0.0 ? beat : 0.0; };
    copy->loopFrom = bound (model.loopFrom);
    copy->loopTo = bound (model.loopTo);
    for (int t = 0; t < ArrangeModel::numTracks; ++t)
    {
        copy->plays[(size_t)t] = model.trackPlays (t);
        copy->monos[(size_t)t] = model.trackMono[(size_t)t];
        copy->tracks[(size_t)t] = model.trackTools[(size_t)t];
    }
    return copy;
}

void publishArrangement (const ArrangeModel& model, const ClipLookup& lookup, ArrangePlayer& player)
{
    player.publish (makeArrangeSnapshot (model, lookup));
    // Volumes are not part of the snapshot, so they are sent separately.
    player.setTrackGains (model.trackVolumes.data());
}

void arrangeRenderRange (const ArrangeModel& model, const ClipLookup& lookup, const ArrangeRenderRequest& request,
                         double& startBeat, double& endBeat)
{
    const double s = 60.0 / clampTempo (request.tempo);
    // The range is at least four bars, 16 beats in 4/4. At 120 BPM a 2-second region at beat 14
    // ends at 18 and stretches it to there.
    endBeat = arrangeBarBeats (request.meterBeats, request.meterUnit) * 4.0;
    for (const auto& r : model.arrangeRegions)
        if (const auto* clip = playableClip (lookup, r))
        {
            int cs = 0, ce = 0;
            arrangeCropRange (*clip, cs, ce);
            endBeat = std::max (endBeat, r.beat + (ce - cs) / clip->sampleRate / s);
        }
    startBeat = 0.0;
    // A loop that counts replaces the whole range, even when regions lie outside it.
    if (model.arrangeLoop && model.loopRangeCounts())
    {
        startBeat = model.loopFrom;
        endBeat = model.loopTo;
    }
}

bool renderArrangementOffline (const ArrangeModel& model, const ClipLookup& lookup, const ArrangeRenderRequest& request,
                               juce::AudioBuffer<float>& result, juce::String& error)
{
    const double tempo = clampTempo (request.tempo);
    const double s = 60.0 / tempo;
    double g = 0.0, e = 0.0;
    arrangeRenderRange (model, lookup, request, g, e);
    const double seconds = (e - g) * s;
    // Tested before anything is sized, so a refusal leaves result untouched. Written as a negation
    // so that a NaN length is refused too.
    if (!(seconds <= maxArrangeRenderSeconds))
    {
        error = "The arrangement is longer than 30 minutes. Set a shorter loop or move the regions closer.";
        return false;
    }
    // 16 beats at 120 BPM last 8 seconds, giving 384000 frames; a tiny range still gives one.
    const int n = std::max (1, (int)std::lround (seconds * renderRate));
    const bool oneTrack = request.target >= 0 && request.target < ArrangeModel::numTracks;
    const int channels = oneTrack && model.trackMono[(size_t)request.target] ? 1 : 2;
    result.setSize (channels, n);
    result.clear();

    juce::AudioBuffer<float> work (2, n);
    const double beatsPerFrame = 1.0 / (s * renderRate);
    for (int t = 0; t < ArrangeModel::numTracks; ++t)
    {
        // A single requested track is rendered even if muted or silenced by another's solo; the
        // full mix follows trackPlays. Volume near zero leaves either one silent.
        const bool take = oneTrack ? t == request.target : model.trackPlays (t);
        if (!take || model.trackVolumes[(size_t)t] <= 0.0005f)
            continue;
        const bool mono = model.trackMono[(size_t)t];
        work.clear();
        bool any = false;
        for (const auto& region : model.arrangeRegions)
        {
            const auto* clip = region.track == t ? playableClip (lookup, region) : nullptr;
            if (clip == nullptr)
                continue;
            // The call stands before the "or" so that it runs for each region; the other way
            // round, summing would stop after the first success.
            any = addRegionFrames (regionSlot (*clip, region, t), work.getWritePointer (0), work.getWritePointer (1), n,
                                   g, beatsPerFrame, s, mono) ||
                  any;
        }
        if (!any)
            continue;
        applyTrackToolsOffline (model, work, t, tempo);
        // The left side is enough for a one-channel result, because the mono step has already made
        // both sides equal.
        result.addFrom (0, 0, work, 0, 0, n);
        if (channels > 1)
            result.addFrom (1, 0, work, 1, 0, n);
    }
    return true;
}

void applyTrackToolsOffline (const ArrangeModel& model, juce::AudioBuffer<float>& buffer, int track, double tempo)
{
    if (track < 0 || track >= ArrangeModel::numTracks || buffer.getNumChannels() < 2)
        return;
    // Uses the same arp form as the live chains. The buffer has to be at 48000 Hz, since that rate
    // is passed on regardless of its origin.
    renderChainOffline (buffer, model.trackTools[(size_t)track], renderRate, tempo, ArpForm::gate);
    finishTrackFrames (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(),
                       model.trackMono[(size_t)track], model.trackVolumes[(size_t)track]);
}
