/*
 * Turns a clip and its edit values into finished audio and a job that a save or export can work
 * on. The crop is taken first, then pitch, length, fades, envelope, volume, width and pan are
 * applied in that order, and each step works on the samples the one before it left. The export
 * choices and device settings are resolved from the context into the job, so the device stage
 * reads the job alone. That stage has three routes: a new buffer, a pipeline that fills the
 * caller's buffer, or the job's own samples when no one else holds them.
 */
#include "clips/clip-render.h"

#include "clips/clip-effect-fields.h"

#include "fx/device-chain.h"
#include "fx/stereo-spread.h"

#include <algorithm>
#include <cmath>

double clipPitchRatio (const ClipRecord& clip)
{
    const double ratio = std::pow (2.0, ((double)clip.fine / 100.0 + (double)clip.pitch) / 12.0);
    // A fine value that is not a number, or a pitch that overflows the power or takes it to zero,
    // gives 1, because lengths and fades are later divided by this ratio. Pitch 12 with fine 0
    // gives 2, pitch -12 gives 0.5.
    return std::isfinite (ratio) && ratio > 0.0 ? ratio : 1.0;
}

bool clipHasPitch (const ClipRecord& clip)
{
    // A fine value under half a cent is ignored only while pitch is 0. With pitch 1 and fine 0.4
    // the clip has pitch, and clipPitchRatio counts the 0.4 too.
    return clip.pitch != 0 || std::abs (clip.fine) >= 0.5f;
}

juce::AudioBuffer<float> resampleBySpeed (const juce::AudioBuffer<float>& buffer, double ratio)
{
    const int length = buffer.getNumSamples(), channels = buffer.getNumChannels();
    // Written as !(ratio > 0.0) so that a ratio that is not a number also takes the plain copy.
    if (length < 2 || channels < 1 || !(ratio > 0.0) || std::abs (ratio - 1.0) < 0.0001)
        return juce::AudioBuffer<float> (buffer);

    // 48000 samples give 24000 at ratio 2 and 96000 at ratio 0.5; a huge ratio still leaves one
    // sample.
    const int outLength = std::max (1, (int)std::lround ((double)length / ratio));
    juce::AudioBuffer<float> out (channels, outLength);
    for (int c = 0; c < channels; ++c)
    {
        const float* src = buffer.getReadPointer (c);
        float* dst = out.getWritePointer (c);
        for (int j = 0; j < outLength; ++j)
        {
            const double p = (double)j * ratio;
            // Both indexes stop at the last sample. With 5 samples at ratio 0.5, output 9 reads
            // position 4.5, where both are 4, so the last value is held instead of reading past
            // the end.
            const int i0 = std::clamp ((int)std::floor (p), 0, length - 1);
            const int i1 = std::min (i0 + 1, length - 1);
            const float t = (float)(p - std::floor (p));
            dst[j] = src[i0] + (src[i1] - src[i0]) * t;
        }
    }
    return out;
}

void panBuffer (juce::AudioBuffer<float>& buffer, float pan)
{
    // The finite test comes first because clamping does not repair a value that is not a number;
    // such a pan counts as centre.
    pan = std::isfinite (pan) ? std::clamp (pan, -1.0f, 1.0f) : 0.0f;
    const int n = buffer.getNumSamples();
    if (std::abs (pan) < 0.0005f || n < 1 || buffer.getNumChannels() < 1)
        return;
    if (buffer.getNumChannels() == 1)
    {
        // Existing samples are kept while the second channel is added, and the copy then fills it.
        buffer.setSize (2, n, true, false, false);
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
    }
    // One side is lowered and the other stays at full gain: pan 0.5 gives left 0.5 and right 1.
    // Channels past the second are not touched.
    buffer.applyGain (0, 0, n, std::min (1.0f - pan, 1.0f));
    buffer.applyGain (1, 0, n, std::min (1.0f + pan, 1.0f));
}

namespace
{
// Multiplies every channel at one sample.
void scaleFrame (juce::AudioBuffer<float>& b, int j, float g)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        b.getWritePointer (c)[j] *= g;
}

void applyFades (juce::AudioBuffer<float>& b, const ClipRecord& clip, double ratio)
{
    const int n = b.getNumSamples();
    // Fade lengths count samples from before the speed change, so they shrink or grow with the
    // sound: 1000 samples at ratio 2 become 500. Neither can be longer than the buffer.
    const int e = std::clamp ((int)std::lround ((double)clip.fadeIn / ratio), 0, n);
    const int f = std::clamp ((int)std::lround ((double)clip.fadeOut / ratio), 0, n);
    if (e < 1 && f < 1)
        return;
    for (int j = 0; j < n; ++j)
    {
        // Samples left, this one included, so the last sample has 1. A fade-out of 4 gives 1,
        // 0.75, 0.5, 0.25 at the end. Where the two fades overlap, the lower gain is used, not
        // their product.
        const int i = n - j;
        const float in = j < e ? (float)(j + 1) / (float)e : 1.0f;
        float g = in;
        if (f >= i && f > 0)
        {
            const float out = (float)i / (float)f;
            if (out < in)
                g = out;
        }
        if (g < 1.0f)
            scaleFrame (b, j, g);
    }
}

void applyEnvelope (juce::AudioBuffer<float>& b, const ClipRecord& clip)
{
    // Decay is not tested, since with full sustain it has no level to fall to. The limits match
    // those in clipWritesUnchanged and must change together with them.
    if (!(clip.editAttack > 0.0005f || clip.editRelease > 0.0005f || clip.editSustain < 0.999f))
        return;
    const double rate = clip.sampleRate > 0.0 ? clip.sampleRate : 48000.0;
    const double a = (double)std::lround (clip.editAttack * rate);
    const double d = (double)std::lround (clip.editDecay * rate);
    const double r = (double)std::lround (clip.editRelease * rate);
    const double sustain = clip.editSustain;
    const int n = b.getNumSamples();
    for (int j = 0; j < n; ++j)
    {
        double level = sustain;
        // With attack 4, decay 4 and sustain 0.5 the levels run 0.25, 0.5, 0.75, 1, then 1, 0.875,
        // 0.75, 0.625, then stay at 0.5.
        if (a > 0.0 && j < a)
            level = (j + 1.0) / a;
        else if (d > 0.0 && j < a + d)
            level = 1.0 - (j - a) * (1.0 - sustain) / d;
        // Release scales whatever level the sample has, so it also works on a sound that ends
        // during its attack or decay.
        if (r > 0.0 && (double)(n - j) < r)
            level *= std::max (0.0, (double)(n - j) / r);
        if (level < 0.9999)
            scaleFrame (b, j, (float)level);
    }
}

} // namespace

SharedAudioBuffer renderClipEditsAudio (const ClipRecord& clip)
{
    if (clip.audio == nullptr)
        return {};
    auto cropped = copyClipRange (clip);
    juce::AudioBuffer<float> b (std::move (*cropped));

    const bool pitched = clipHasPitch (clip);
    // The ratio stays 1 for an unpitched clip, which leaves the fade lengths as they are.
    const double ratio = pitched ? clipPitchRatio (clip) : 1.0;
    if (pitched)
        b = resampleBySpeed (b, ratio);

    // Cut before the fades and the envelope, so that the fade-out and release end at the new end.
    // 48000 samples at 0.5 keep the first 24000; a value below 0.05 counts as 0.05.
    if (clip.editLength < 0.999f)
    {
        const float fraction = std::clamp (clip.editLength, 0.05f, 1.0f);
        const int keep = std::max (1, (int)std::lround ((double)b.getNumSamples() * fraction));
        if (keep < b.getNumSamples())
            b.setSize (b.getNumChannels(), keep, true, false, false);
    }

    applyFades (b, clip, ratio);
    applyEnvelope (b, clip);

    if (clip.editVolume < 0.999f)
        b.applyGain (std::max (0.0f, clip.editVolume));

    if (std::abs (clip.editWidth - 1.0f) >= 0.001f)
    {
        // A mono clip is folded before the width is applied: left 0.8 and right 0.2 become 0.5 in
        // both.
        if (clip.mono && b.getNumChannels() >= 2)
        {
            const int n = b.getNumSamples();
            b.addFrom (0, 0, b, 1, 0, n);
            b.applyGain (0, 0, n, 0.5f);
            b.copyFrom (1, 0, b, 0, 0, n);
        }
        applySpreadOffline (b, clip.sampleRate, clip.editWidth);
    }

    panBuffer (b, clip.editPan);
    return makeSharedBufferFrom (std::move (b));
}

ClipArpSettings clipArpFor (const ClipRecord& clip, const ClipRenderContext& context)
{
    auto arp = context.clipArp ? context.clipArp (clip.id) : ClipArpSettings{};
    // Forced off so that the result does not hang on the default of the settings type.
    if (!context.clipArp)
        arp.on = false;
    return arp;
}

bool clipWritesUnchanged (const ClipRecord& clip, const ClipRenderContext& context)
{
    // These limits mirror the ones in renderClipEditsAudio and its helpers. A new edit value must
    // be tested here too, or an edited clip would be written with its captured bytes. A device
    // that is on counts even if the context would switch it off for a bus slot.
    return !clip.hasAudioRange() && !clipHasPitch (clip) && clip.editVolume >= 0.999f && clip.editLength >= 0.999f &&
           std::abs (clip.editPan) < 0.0005f && std::abs (clip.editWidth - 1.0f) < 0.001f && clip.fadeIn < 1 &&
           clip.fadeOut < 1 && clip.editAttack <= 0.0005f && clip.editRelease <= 0.0005f &&
           clip.editSustain >= 0.999f && activeDevices (clipDeviceSettings (clip)) == 0 &&
           !clipArpFor (clip, context).on && !(clip.devices.eq.on && (clip.eqLow >= 20.0f || clip.eqHigh >= 1000.0f));
}

ClipJob renderClipWithEdits (const ClipRecord& clip, const ClipRenderContext& context)
{
    auto job = makeClipEditsJob (clip, context);
    job.audio = renderClipEditsAudio (clip);
    return job;
}

ClipJob makeClipEditsJob (const ClipRecord& clip, const ClipRenderContext& context)
{
    ClipJob job;
    if (clip.audio != nullptr && clipWritesUnchanged (clip, context))
        job.capturedMp3 = clip.capturedMp3;

    job.sampleRate = clip.sampleRate;
    job.name = clip.name;
    job.description = clip.description;
    job.pageUrl = clip.pageUrl;
    job.fileTags = clip.fileTags;
    job.speakerMask = clip.speakerMask;

    const int f = context.formatChoiceId;
    // Choice 4 gives format 3; a choice outside 2 to 6 gives 0.
    job.formatIndex = (uint8_t)(f >= 2 && f <= 6 ? f - 1 : 0);
    job.bitDepth = context.bitDepthChoiceId == 16 || context.bitDepthChoiceId == 32 ? context.bitDepthChoiceId : 24;
    job.outputRate = context.rateChoiceId < 2 ? 0.0 : (double)context.rateChoiceId;

    job.normalize = clip.normalize;
    // A clip widened past 1.001 drops its mono flag, so that the job does not ask for mono on a
    // sound that was just spread.
    job.mono = clip.mono && clip.editWidth <= 1.001f;
    job.spread = clip.spread;
    job.dither = std::clamp (clip.dither, 0, 3);
    job.eqCurve = clip.eqCurve;

    // The chain the preview plays, its arpeggio included; a device that stands in a bus insert
    // slot is off in every clip render (its values kept).
    job.devices = clipDeviceSettings (clip);
    // Set before the loop, so that the switch-offs act on the final settings and are not
    // overwritten.
    job.devices.arp = clipArpFor (clip, context);
    for (const auto device : chainOrder)
        if ((context.devicesInBusSlots & deviceBit (device)) != 0)
            switchDeviceOff (device, job.devices);
    job.sessionBpm = context.sessionBpm;
    job.saveFolder = context.saveFolder;
    return job;
}

bool jobRunsDevices (const ClipJob& job)
{
    return activeDevices (job.devices) != 0;
}

namespace
{
double jobRate (const ClipJob& job)
{
    // A rate of 1000 or less, zero included, is taken as 48000, the same for each route through
    // the devices.
    return job.sampleRate > 1000.0 ? job.sampleRate : 48000.0;
}
} // namespace

SharedAudioBuffer renderJobThroughDevices (const ClipJob& job)
{
    if (job.audio == nullptr)
        return {};
    const auto& source = *job.audio;
    const int n = source.getNumSamples();
    // With nothing to run on a sound of two or more channels the result is the sound itself:
    // handed on without a copy of every sample.
    if (n < 1 || (!jobRunsDevices (job) && source.getNumChannels() >= 2))
        return job.audio;
    // The units run on channels 0 and 1.
    juce::AudioBuffer<float> b (juce::jmax (2, source.getNumChannels()), n);
    adviseLargeBuffer (b);
    // A mono source feeds both channels, since the source index stops at its last channel.
    for (int c = 0; c < b.getNumChannels(); ++c)
        b.copyFrom (c, 0, source, juce::jmin (c, source.getNumChannels() - 1), 0, n);
    renderChainOffline (b, job.devices, jobRate (job), job.sessionBpm, ArpForm::clipSource);
    return makeSharedBufferFrom (std::move (b));
}

std::unique_ptr<OfflinePipeline> startJobDevices (const ClipJob& job, juce::AudioBuffer<float>& into,
                                                  OfflineStages& after)
{
    if (job.audio == nullptr)
        return nullptr;
    return startChainOffline (*job.audio, into, job.devices, jobRate (job), job.sessionBpm, ArpForm::clipSource, after);
}

SharedAudioBuffer renderOwnedJobThroughDevices (ClipJob&& job)
{
    // A sound of two or more channels that nothing else holds is rendered in its own samples:
    // no second buffer to fill (and fault in) and no copy.
    if (job.audio == nullptr || job.audio.use_count() != 1 || job.audio->getNumChannels() < 2 ||
        job.audio->getNumSamples() < 1)
        return renderJobThroughDevices (job);
    // The sound is taken only here, after the sole-owner test; the route above leaves it in the
    // job. The calls below read the job's settings, not its audio, so they still work after the
    // move.
    auto audio = std::move (job.audio);
    if (jobRunsDevices (job))
        renderChainOffline (*audio, job.devices, jobRate (job), job.sessionBpm, ArpForm::clipSource);
    return audio;
}
