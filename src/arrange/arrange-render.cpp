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
    const auto* clip = lookup ? lookup (region.clip) : nullptr;
    if (clip == nullptr || clip->audio == nullptr || clip->audio->getNumSamples() < 1 ||
        clip->audio->getNumChannels() < 1 || !(clip->sampleRate >= 1000.0))
        return nullptr;
    return clip;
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
    cropStart = std::clamp (clip.cropStart, 0, n - 1);
    cropEnd = std::max (cropStart + 1, std::min (n, clip.cropEnd < 0 ? n : clip.cropEnd));
}

bool arrangementHasAudio (const ArrangeModel& model, const ClipLookup& lookup, int track)
{
    for (const auto& r : model.arrangeRegions)
        if ((track < 0 || r.track == track) && playableClip (lookup, r) != nullptr)
            return true;
    return false;
}

double arrangeBarBeats (int meterBeats, int meterUnit)
{
    return std::max (meterBeats, 1) * 4.0 / std::max (meterUnit, 1);
}

int buildRegionSlots (const ArrangeModel& model, const ClipLookup& lookup,
                      ArrangementEngine::RegionSlot (&slots)[ArrangementEngine::maxRegions])
{
    int count = 0;
    int perTrack[ArrangeModel::numTracks] = {};
    for (const auto& r : model.arrangeRegions)
    {
        if (count >= ArrangementEngine::maxRegions)
            break;
        const auto* clip = playableClip (lookup, r);
        if (clip == nullptr)
            continue;
        const int track = std::clamp (r.track, 0, ArrangeModel::numTracks - 1);
        if (perTrack[track] >= ArrangementEngine::maxRegionsPerTrack)
            continue;
        ++perTrack[track];
        auto& s = slots[count++];
        s.active = true;
        s.buffer = clip->audio;
        s.rate = clip->sampleRate;
        s.startBeat = std::isfinite (r.beat) ? std::max (0.0, r.beat) : 0.0;
        arrangeCropRange (*clip, s.cropStart, s.cropEnd);
        s.lengthSeconds = std::max (0.0, (s.cropEnd - s.cropStart) / s.rate);
        s.track = track;
    }
    return count;
}

void syncArrangementToEngine (const ArrangeModel& model, const ClipLookup& lookup, ArrangementEngine& engine)
{
    {
        ArrangementEngine::RegionSlot slots[ArrangementEngine::maxRegions];
        const int count = buildRegionSlots (model, lookup, slots);
        engine.setRegions (slots, count);
    }
    engine.setTrackGains (model.trackVolumes.data());
    engine.loopOn.exchange (model.arrangeLoop);
    engine.setLoopRange (model.loopFrom, model.loopTo);
    bool plays[ArrangeModel::numTracks], monos[ArrangeModel::numTracks];
    for (int t = 0; t < ArrangeModel::numTracks; ++t)
    {
        plays[t] = model.trackPlays (t);
        monos[t] = model.trackMono[(size_t)t];
    }
    engine.setPlayFlags (plays, monos);
    engine.setTracks (model.trackTools.data());
}

void arrangeRenderRange (const ArrangeModel& model, const ClipLookup& lookup, const ArrangeRenderRequest& request,
                         double& startBeat, double& endBeat)
{
    const double s = 60.0 / clampTempo (request.tempo);
    endBeat = arrangeBarBeats (request.meterBeats, request.meterUnit) * 4.0;
    for (const auto& r : model.arrangeRegions)
        if (const auto* clip = playableClip (lookup, r))
        {
            int cs = 0, ce = 0;
            arrangeCropRange (*clip, cs, ce);
            endBeat = std::max (endBeat, r.beat + (ce - cs) / clip->sampleRate / s);
        }
    startBeat = 0.0;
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
    if (!(seconds <= maxArrangeRenderSeconds))
    {
        error = "The arrangement is longer than 30 minutes. Set a shorter loop or move the regions closer.";
        return false;
    }
    const int n = std::max (1, (int)std::lround (seconds * renderRate));
    const bool oneTrack = request.target >= 0 && request.target < ArrangeModel::numTracks;
    const int channels = oneTrack && model.trackMono[(size_t)request.target] ? 1 : 2;
    result.setSize (channels, n);
    result.clear();

    juce::AudioBuffer<float> work (2, n);
    for (int t = 0; t < ArrangeModel::numTracks; ++t)
    {
        const bool take = oneTrack ? t == request.target : model.trackPlays (t);
        if (!take || model.trackVolumes[(size_t)t] <= 0.0005f)
            continue;
        const bool mono = model.trackMono[(size_t)t];
        work.clear();
        bool any = false;
        float* l = work.getWritePointer (0);
        float* r = work.getWritePointer (1);
        for (const auto& region : model.arrangeRegions)
        {
            if (region.track != t)
                continue;
            const auto* clip = playableClip (lookup, region);
            if (clip == nullptr)
                continue;
            any = true;
            int cs = 0, ce = 0;
            arrangeCropRange (*clip, cs, ce);
            const auto& audio = *clip->audio;
            const float* srcL = audio.getReadPointer (0);
            const float* srcR = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0);
            const int end = std::min (ce, audio.getNumSamples());
            for (int j = 0; j < n; ++j)
            {
                const double x = (j / renderRate / s + g - region.beat) * s;
                if (x < 0.0)
                    continue;
                const int k = cs + (int)(x * clip->sampleRate + 1.0e-6); // as the real-time render rounds it
                if (k >= end)
                    break;
                if (k < cs)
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
        }
        if (!any)
            continue;
        applyTrackToolsOffline (model, work, t, tempo);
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
    const auto& tools = model.trackTools[(size_t)track];
    if (tools.arp.on)
        ArpGateUnit::renderOffline (buffer, renderRate, tools.arp, tempo);
    if (tools.eq.on)
        EqUnit::renderOffline (buffer, renderRate, tools.eq);
    if (tools.drive.driveOn)
        DriveColorUnit::renderOffline (buffer, renderRate, tools.drive);
    if (tools.comp.compOn)
        DynamicsUnit::renderOffline (buffer, renderRate, tools.comp, tools.deEss);
    if (tools.fx.anySlotOn())
        FxUnit::renderOffline (buffer, renderRate, tools.fx, tempo);
    if (tools.glitch.glitchOn)
        GlitchUnit::renderOffline (buffer, renderRate, tools.glitch, tempo);
    if (tools.limiter.limitOn)
        LimiterUnit::renderOffline (buffer, renderRate, tools.limiter);
    const int n = buffer.getNumSamples();
    if (model.trackMono[(size_t)track])
    {
        float* l = buffer.getWritePointer (0);
        float* r = buffer.getWritePointer (1);
        for (int j = 0; j < n; ++j)
            l[j] = r[j] = 0.5f * (l[j] + r[j]);
    }
    const float v = model.trackVolumes[(size_t)track];
    if (std::fabs (v - 1.0f) > 0.0005f)
        buffer.applyGain (v);
}
