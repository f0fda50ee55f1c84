#include "audio/output-stage-common.h"
#include "audio/output-stage.h"

#include "fx/arpeggiator.h"
#include "fx/clip-render.h"
#include "fx/stereo-spread.h"

#include <cmath>

using outputstage::Carrier;
using outputstage::carrierOf;
using outputstage::maxGain;
using outputstage::slotKinds;
using outputstage::SourceKind;

namespace
{
using XyTarget = OutputStage::XyTarget;

// What the XY pad's target runs on: the output, the clip, or the kind of the bus it names.
SourceKind xyTargetKind (int target) noexcept
{
    if (target == (int)XyTarget::clip)
        return SourceKind::clip;
    const int slot = target - (int)XyTarget::drumsBus;
    return slot >= 0 && slot < OutputStage::numBuses ? slotKinds[slot] : SourceKind::output;
}
} // namespace

// The previewed clip's low and high cut: inputs copied by one try of their lock (else the last
// copy), redesigned only when they or the rate changed.
void OutputStage::runClipToneFilters (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept
{
    {
        const juce::SpinLock::ScopedTryLockType sl (toneLock);
        if (sl.isLocked())
            toneInputsAudio = toneInputs;
    }
    if (toneInputsAudio.generation != toneGenerationAudio || toneRateAudio != plan.rate)
    {
        const auto designed =
            designToneFilters (plan.rate, toneInputsAudio.lowHz, toneInputsAudio.highHz, toneInputsAudio.slope);
        if (toneFiltersNeedReset (toneFiltersAudio, designed))
            toneStates.clear();
        toneFiltersAudio = designed;
        toneGenerationAudio = toneInputsAudio.generation;
        toneRateAudio = plan.rate;
    }
    if (toneClearRequest.exchange (0) != 0)
        toneStates.clear();
    if (!plan.playing || !toneFiltersActive (toneFiltersAudio))
        return;
    float* channels[2] = {info.buffer->getWritePointer (0, plan.start),
                          plan.channels > 1 ? info.buffer->getWritePointer (1, plan.start) : nullptr};
    applyToneFilters (toneFiltersAudio, toneStates, channels, std::min (plan.channels, 2), plan.n);
}

void OutputStage::setLiveInput (const float* const* channels, int numChannels, int numSamples) noexcept
{
    inputCount = 0;
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || inputBuffer.getNumChannels() < 2)
        return;
    const bool listening = vocoderUsesMic() != 0 || state.autoTuneOn.load() != 0 || looperListens.load() != 0 ||
                           analyzerListens.load() != 0;
    if (!listening)
        return;
    const int c = std::min (inputBuffer.getNumSamples(), numSamples);
    const float* left = channels[0];
    const float* right = numChannels > 1 ? channels[1] : channels[0];
    if (left != nullptr)
        inputBuffer.copyFrom (0, 0, left, c);
    else
        inputBuffer.clear (0, 0, c);
    if (right != nullptr)
        inputBuffer.copyFrom (1, 0, right, c);
    else
        inputBuffer.clear (1, 0, c);
    inputCount = c;
    analyse (SourceKind::mic, inputBuffer, 0, c);
}

// The block pass never sees more than preparedBlock samples, for which every buffer is sized.
void OutputStage::makeWork (juce::AudioBuffer<float>& b, int n) noexcept
{
    juce::ignoreUnused (n);
    jassert (b.getNumChannels() >= 2 && b.getNumSamples() >= n);
    if (!b.hasBeenCleared())
        b.clear();
}

float OutputStage::blockPeak (const juce::AudioBuffer<float>& b, int start, int n) noexcept
{
    if (b.hasBeenCleared())
        return 0.0f;
    float w = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* p = b.getReadPointer (c, start);
        for (int i = 0; i < n; ++i)
        {
            const float a = std::fabs (p[i]);
            if (!(a <= w)) // keeps NaN and infinity so the caller can refuse them
                w = a;
        }
    }
    return w;
}

void OutputStage::meterBuffer (PeakMeterTap& tap, const juce::AudioBuffer<float>& b, int start, int n) noexcept
{
    if (b.getNumChannels() < 1 || b.hasBeenCleared())
        return;
    tap.addBlock (b.getReadPointer (0, start), b.getNumChannels() > 1 ? b.getReadPointer (1, start) : nullptr, n);
}

void OutputStage::analyse (SourceKind source, const juce::AudioBuffer<float>& b, int start, int n) noexcept
{
    if (auto* a = analyzer.load())
        a->write ((int)source, b, start, n);
}

void OutputStage::busStep (juce::AudioBuffer<float>& bus, int slot, int n, int start, juce::AudioBuffer<float>& out,
                           SourceKind xyKind, const XyFilterSettings& xy) noexcept
{
    const SourceKind kind = slotKinds[slot];
    if (busChains.isActive (slot))
        busChains.run (slot, bus, n, tempo.load());
    if (xyKind == kind)
        XyFilterUnit::process (state.xyFilter, bus, 0, n, xy);
    meterBuffer (taps[1 + slot], bus, 0, n);
    analyse (kind, bus, 0, n);
    if (bus.hasBeenCleared())
        return;
    const int channels = std::min (2, out.getNumChannels());
    for (int c = 0; c < channels; ++c)
        out.addFrom (c, start, bus, c, 0, n);
}

void OutputStage::busToVocoder (const juce::AudioBuffer<float>& bus, int slot, int n) noexcept
{
    meterBuffer (taps[1 + slot], bus, 0, n);
    analyse (slotKinds[slot], bus, 0, n);
}

void OutputStage::applyClipEnvelope (const juce::AudioSourceChannelInfo& info) noexcept
{
    const int length = clipLength.load();
    const int in = fadeIn.load(), out = fadeOut.load(), a = attack.load(), r = release.load();
    const float s = sustain.load();
    const bool adsr = a >= 1 || r >= 1 || s < 0.999f;
    if (!preview.hasSoundAudio() || length < 2 || !(in >= 1 || out >= 1 || adsr))
        return;
    const int n = info.numSamples;
    const juce::int64 first = preview.getReadPositionAudio() - n;
    const int d = decay.load();
    auto& block = *info.buffer;
    for (int i = 0; i < n; ++i)
    {
        const juce::int64 p = first + i;
        float g = 1.0f;
        if (in >= 1 && p >= 0 && p < in)
            g = (float)(p + 1) / (float)in;
        if (out >= 1 && p >= 0 && (length - p) < out)
            g = std::min (g, std::max (0.0f, (float)(length - p) / (float)out));
        if (adsr && p >= 0)
            g *= clipEnvelopeGain ((double)p, length, a, d, s, r);
        if (g < 0.999f)
            for (int c = 0; c < block.getNumChannels(); ++c)
                block.getWritePointer (c, info.startSample)[i] *= g;
    }
}

void OutputStage::runClipArp (const juce::AudioSourceChannelInfo& info) noexcept
{
    if (state.clipArpResetRequest.exchange (0) != 0)
        state.clipArp.reset();
    {
        // Adopt a new source every block (not only while the arp plays), so a replaced buffer
        // never waits long on this thread; ours goes back to the message thread.
        const juce::SpinLock::ScopedTryLockType sl (arpSourceLock);
        if (sl.isLocked() && arpGeneration != arpGenerationAudio)
        {
            if (retireQueue.retire (arpSourceAudio))
            {
                arpSourceAudio = arpSource;
                arpGenerationAudio = arpGeneration;
                arpRateAudio = arpSourceRate;
                arpRatioAudio = arpPitchRatio;
                arpStartAudio = arpStart;
                arpEndAudio = arpEnd;
            }
        }
    }
    const auto& arp = clipDevicesAudio.arp;
    if (!arp.on || !preview.isPlayingAudio())
        return;
    const auto* src = arpSourceAudio.get();
    if (src == nullptr || src->getNumSamples() < 2 || src->getNumChannels() < 1 || arpStartAudio + 1 >= arpEndAudio)
        return;
    auto& block = *info.buffer;
    const int n = info.numSamples;
    block.clear (info.startSample, n);
    float* outs[2]{};
    const int outCount = std::min (2, block.getNumChannels());
    for (int c = 0; c < outCount; ++c)
        outs[c] = block.getWritePointer (c, info.startSample);
    const float* ins[2] = {src->getReadPointer (0), src->getReadPointer (src->getNumChannels() > 1 ? 1 : 0)};
    ClipArpUnit::process (state.clipArp, outs, outCount, n, sampleRate.load(), tempo.load(), arp, ins, 2,
                          src->getNumSamples(), arpStartAudio, arpEndAudio, arpRateAudio, arpRatioAudio);
    const float g = previewGain.load() * outLevel.load();
    if (g < 0.999f)
        block.applyGain (info.startSample, n, g);
}

void OutputStage::runClipDevices (const juce::AudioSourceChannelInfo& info, const XyFilterSettings& xy,
                                  SourceKind xyKind) noexcept
{
    state.clipChain.process (*info.buffer, info.startSample, info.numSamples, clipDevicesAudio, tempo.load());
    if (xyKind == SourceKind::clip)
        XyFilterUnit::process (state.xyFilter, *info.buffer, info.startSample, info.numSamples, xy);
}

void OutputStage::runVocoder (const juce::AudioSourceChannelInfo& info, bool busRuns) noexcept
{
    const int n = info.numSamples;
    const Carrier carrier = carrierOf (vocoderCarrier.load());
    const double rate = sampleRate.load();
    if (carrier == Carrier::mic)
    {
        const int c = std::min (n, inputCount);
        for (int ch = 0; ch < 2; ++ch)
            if (c > 0)
                carrierBuffer.copyFrom (ch, 0, inputBuffer, ch, 0, c);
    }

    float* voice = vocoderScratch.getWritePointer (1);
    const float* vl = voiceBuffer.getReadPointer (0);
    const float* vr = voiceBuffer.getReadPointer (1);
    float voicePeak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        voice[i] = 0.5f * (vl[i] + vr[i]);
        voicePeak = std::fmax (voicePeak, std::fabs (voice[i]));
    }

    auto* synth = keyboardSynth.load();
    if (vocoderToSampler.load() == 0 && synth != nullptr)
    {
        bool held = false;
        float volume = 1.0f;
        synth->readHeldNotes (held, volume);
        const float target = !held && voicePeak <= 0.0005f ? 1.0f : 0.0f;
        if (target > 0.0f || fillLevel > 0.0001f)
        {
            float* fill = fillCarrier.getWritePointer (0);
            synth->renderVocoderCarrier (fill, n, rate);
            const float k = 1.0f - std::exp (-1.0f / (float)(rate * 0.04));
            for (int i = 0; i < n; ++i)
            {
                fillLevel += (target - fillLevel) * k;
                voice[i] += volume * 0.35f * fill[i] * fillLevel;
            }
        }
    }

    float* out = vocoderScratch.getWritePointer (0);
    VocoderUnit::process (state.vocoder, carrierBuffer.getReadPointer (0), carrierBuffer.getReadPointer (1), voice, out,
                          n, vocoderSharp.load(), vocoderSustain.load(), vocoderFill.load(), vocoderFormant.load());

    const float wet = juce::jlimit (0.0f, 1.0f, vocoderMix.load()) * juce::jlimit (0.0f, 1.0f, vocoderLevel.load());
    const float dry = carrier == Carrier::mic ? 0.0f : 1.0f - wet;
    auto& dest = busRuns ? vocoderBusBuffer : *info.buffer;
    const int destStart = busRuns ? 0 : info.startSample;
    const int channels = std::min (2, dest.getNumChannels());
    float wetPeak = 0.0f;
    float added[2]{};
    for (int c = 0; c < channels; ++c)
    {
        float* dst = dest.getWritePointer (c, destStart);
        const float* car = carrierBuffer.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            const float w = wet * out[i];
            const float v = w + dry * car[i];
            dst[i] += v;
            wetPeak = std::fmax (wetPeak, std::fabs (w));
            added[c] = std::fmax (added[c], std::fabs (v));
        }
    }
    vocoderWetPeak.store (wetPeak);
    taps[vocoderTap].addBlock (&added[0], channels > 1 ? &added[1] : nullptr, 1);

    if (carrier == Carrier::mic)
    {
        const int c = std::min ({n, inputCount, inputBuffer.getNumSamples()});
        for (int ch = 0; ch < 2; ++ch)
        {
            float* dst = inputBuffer.getWritePointer (ch);
            for (int i = 0; i < c; ++i)
                dst[i] = wet * out[i];
        }
        inputChannels[0] = inputBuffer.getReadPointer (0);
        inputChannels[1] = inputBuffer.getReadPointer (1);
        vocodedCount.store (c);
    }
}

void OutputStage::recordOutput (const juce::AudioSourceChannelInfo& info) noexcept
{
    auto* rec = outputRecorder.load();
    if (rec == nullptr || !rec->isRecordingUnpaused() || recordScratch.getNumSamples() < 1)
        return;
    auto& block = *info.buffer;
    const bool stereo = block.getNumChannels() > 1;
    const bool desktop = rec->desktopMixOn();
    for (int done = 0; done < info.numSamples;)
    {
        const int m = std::min (recordScratch.getNumSamples(), info.numSamples - done);
        recordScratch.copyFrom (0, 0, block, 0, info.startSample + done, m);
        if (stereo)
            recordScratch.copyFrom (1, 0, block, 1, info.startSample + done, m);
        else
            recordScratch.clear (1, 0, m);
        const float* l = recordScratch.getReadPointer (0);
        const float* r = recordScratch.getReadPointer (1);
        if (desktop)
            rec->writeInputWithDesktop (l, r, m);
        else
            rec->write (l, r, m, -1.0f);
        done += m;
    }
}

// Audio thread: the block pass, stage by stage.
void OutputStage::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    correctedCount.store (0);
    vocodedCount.store (0);
    if (info.buffer == nullptr || info.numSamples < 1)
        return;
    if (info.numSamples > preparedBlock)
    {
        // A device block above the prepared size plays as pieces the buffers hold.
        for (int done = 0; done < info.numSamples; done += preparedBlock)
            getNextAudioBlock (juce::AudioSourceChannelInfo (info.buffer, info.startSample + done,
                                                             std::min (preparedBlock, info.numSamples - done)));
        return;
    }

    BlockPlan plan;
    plan.start = info.startSample;
    plan.n = info.numSamples;
    plan.channels = info.buffer->getNumChannels();
    plan.rate = sampleRate.load();
    plan.bpm = tempo.load();

    // Sources: the previewed clip, shaped by its envelope, arpeggiator, width and pan.
    playPreview (info, plan);
    shapeClip (info, plan);
    runClipToneFilters (info, plan);
    // Clip devices (the XY filter when it targets the clip).
    takeXyFilter (plan);
    runClipDevices (info, xyAudio, plan.xyKind);
    planLiveTools (plan);
    meterClip (info);
    // Buses: the instruments, then the live input through the pitch corrector and vocoder.
    renderDrumRack (info, plan);
    renderKeyboard (info, plan);
    renderSampler (info, plan);
    correctPitch (info, plan);
    runVocoderBus (info, plan);
    // The arrangement, before the looper so that a layer can record it.
    if (auto* arrange = arrangement.load())
        arrange->render (*info.buffer, plan.start, plan.n, plan.rate, plan.bpm);
    runBeatAndLooper (info, plan);
    // Master: the output filter, the Resample take, the master volume and chain.
    runMaster (info, plan);
    // Taps and meters, then the clicks, which no meter or recording hears.
    meterOutput (info);
    addClicks (info, plan);

    // What runs on the blocks' time keeps the output awake through its silences.
    // The metronome counts only while it clicks (switched on, or on while a take records).
    const bool clicking = (BeatClock::runningMask().load (std::memory_order_relaxed) & BeatClock::metronomeBit) != 0;
    if (plan.playing || clicking || metronome.isCountInRunning() || looperBeat.getPlayer().isPlaying() ||
        vocoderUsesMic() != 0 || state.autoTuneOn.load() != 0 || looperListens.load() != 0 ||
        analyzerListens.load() != 0)
        platform::soundRest::holdAwake();

    BeatClock::step (plan.n, plan.rate, plan.bpm);
}

void OutputStage::playPreview (const juce::AudioSourceChannelInfo& info, BlockPlan& plan) noexcept
{
    auto& block = *info.buffer;
    plan.playing = preview.render (block, plan.start, plan.n, plan.rate, crossfade, 0.008);
    applyClipEnvelope (info);
    if (!plan.playing)
        return;
    transportClock.publish (preview.getSecondsAudio(), juce::Time::getMillisecondCounterHiRes());
    const float g = previewGain.load() * outLevel.load();
    if (g < 0.999f)
        block.applyGain (plan.start, plan.n, g);
}

void OutputStage::shapeClip (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept
{
    {
        const juce::SpinLock::ScopedTryLockType sl (clipLock);
        if (sl.isLocked())
            clipDevicesAudio = clipDevices;
    }
    runClipArp (info);

    if (!plan.playing || plan.channels < 2)
        return;
    auto& block = *info.buffer;
    const int start = plan.start, n = plan.n;
    const float w = width.load();
    if (std::fabs (w - 1.0f) >= 0.001f)
        StereoSpreadUnit::process (state.clipSpread, block.getWritePointer (0, start), block.getWritePointer (1, start),
                                   n, w);
    const float p = pan.load();
    if (std::fabs (p) >= 0.0005f)
    {
        block.applyGain (0, start, n, std::min (1.0f, 1.0f - p));
        block.applyGain (1, start, n, std::min (1.0f, 1.0f + p));
    }
}

void OutputStage::takeXyFilter (BlockPlan& plan) noexcept
{
    state.tryCopyXyFilter (xyAudio);
    xyAudio.tempo = plan.bpm;
    plan.xyKind = xyTargetKind (xyAudio.target);
    if (xyAudio.target != xyTargetSeen)
    {
        state.xyFilter.reset();
        xyTargetSeen = xyAudio.target;
    }
}

// Set-up for the rest of the block: the vocoder's routing and the buffers it fills.
void OutputStage::planLiveTools (BlockPlan& plan) noexcept
{
    if (state.vocoderResetRequest.exchange (0) != 0)
    {
        state.vocoder.reset();
        fillLevel = 1.0f;
    }
    plan.vocoder = vocoderOn.load() != 0;
    plan.carrier = carrierOf (vocoderCarrier.load());
    plan.toSampler = vocoderToSampler.load() != 0;
    if (plan.vocoder)
    {
        makeWork (carrierBuffer, plan.n);
        makeWork (voiceBuffer, plan.n);
    }
    plan.vocoderBusRuns = busChains.isActive (vocoderBus) || xyAudio.target == (int)XyTarget::vocoderBus;
    if (plan.vocoderBusRuns)
        makeWork (vocoderBusBuffer, plan.n);
}

void OutputStage::meterClip (const juce::AudioSourceChannelInfo& info) noexcept
{
    auto& block = *info.buffer;
    clipPeak.store (blockPeak (block, info.startSample, info.numSamples));
    meterBuffer (taps[clipTap], block, info.startSample, info.numSamples);
    analyse (SourceKind::clip, block, info.startSample, info.numSamples);
}

void OutputStage::renderDrumRack (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept
{
    auto* drums = drumRack.load();
    if (drums == nullptr)
        return;
    const int n = plan.n;
    const bool seqToCarrier = plan.vocoder && plan.carrier == Carrier::sequencer;
    auto& seq = seqToCarrier ? carrierBuffer : workA;
    if (!seqToCarrier)
        makeWork (workA, n);
    makeWork (workB, n);
    drums->renderDrumRack (seq, workB, n, plan.rate, plan.bpm);
    if (seqToCarrier)
        busToVocoder (carrierBuffer, seqBus, n);
    else
        busStep (workA, seqBus, n, plan.start, *info.buffer, plan.xyKind, xyAudio);
    busStep (workB, drumsBus, n, plan.start, *info.buffer, plan.xyKind, xyAudio);
}

void OutputStage::renderKeyboard (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept
{
    const int n = plan.n;
    const bool keysToVoice = plan.vocoder && !plan.toSampler;
    const bool rollToCarrier = plan.vocoder && plan.carrier == Carrier::pianoRoll;
    if (!keysToVoice)
        makeWork (workA, n);
    if (!rollToCarrier)
        makeWork (workB, n);
    auto& keys = keysToVoice ? voiceBuffer : workA;
    auto& roll = rollToCarrier ? carrierBuffer : workB;
    if (auto* synth = keyboardSynth.load())
        synth->renderKeyboardSynth (keys, roll, n, plan.rate, plan.bpm);
    if (keysToVoice)
        busToVocoder (voiceBuffer, synthBus, n);
    else
        busStep (workA, synthBus, n, plan.start, *info.buffer, plan.xyKind, xyAudio);
    if (rollToCarrier)
        busToVocoder (carrierBuffer, pianoRollBus, n);
    else
        busStep (workB, pianoRollBus, n, plan.start, *info.buffer, plan.xyKind, xyAudio);
}

void OutputStage::renderSampler (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept
{
    auto* piano = sampler.load();
    if (piano == nullptr)
        return;
    if (plan.vocoder && plan.toSampler)
    {
        piano->renderSamplePiano (voiceBuffer, plan.n, plan.rate, plan.bpm);
        busToVocoder (voiceBuffer, samplerBus, plan.n);
    }
    else
    {
        makeWork (workA, plan.n);
        piano->renderSamplePiano (workA, plan.n, plan.rate, plan.bpm);
        busStep (workA, samplerBus, plan.n, plan.start, *info.buffer, plan.xyKind, xyAudio);
    }
}

// The pitch-corrected input: into the mix, or in place of the input when it is the vocoder's carrier.
void OutputStage::correctPitch (const juce::AudioSourceChannelInfo& info, BlockPlan& plan) noexcept
{
    plan.correctedInOutput = false;
    if (state.autoTuneOn.load() == 0 || inputCount < 1)
        return;
    auto& block = *info.buffer;
    state.tryCopyAutoTune (autoTuneAudio, autoTuneScaleAudio);
    const int c = std::min ({plan.n, correctedBuffer.getNumSamples(), inputCount});
    AutoTuneUnit::process (state.autoTune, inputBuffer.getReadPointer (0), inputBuffer.getReadPointer (1),
                           correctedBuffer.getWritePointer (0), correctedBuffer.getWritePointer (1), c, autoTuneAudio,
                           autoTuneScaleAudio);
    if (plan.vocoder && plan.carrier == Carrier::mic)
    {
        inputBuffer.copyFrom (0, 0, correctedBuffer, 0, 0, c);
        inputBuffer.copyFrom (1, 0, correctedBuffer, 1, 0, c);
    }
    else
    {
        for (int ch = 0; ch < std::min (2, plan.channels); ++ch)
            block.addFrom (ch, plan.start, correctedBuffer, ch, 0, c);
        correctedChannels[0] = correctedBuffer.getReadPointer (0);
        correctedChannels[1] = correctedBuffer.getReadPointer (1);
        correctedCount.store (c);
        plan.correctedInOutput = true;
    }
}

void OutputStage::runVocoderBus (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept
{
    if (plan.vocoder)
        runVocoder (info, plan.vocoderBusRuns);
    else
        vocoderWetPeak.store (0.0f);
    if (!plan.vocoderBusRuns)
        return;
    const int n = plan.n;
    if (busChains.isActive (vocoderBus))
        busChains.run (vocoderBus, vocoderBusBuffer, n, plan.bpm);
    if (plan.xyKind == SourceKind::vocoder)
        XyFilterUnit::process (state.xyFilter, vocoderBusBuffer, 0, n, xyAudio);
    analyse (SourceKind::vocoder, vocoderBusBuffer, 0, n);
    if (!vocoderBusBuffer.hasBeenCleared())
        for (int ch = 0; ch < std::min (2, plan.channels); ++ch)
            info.buffer->addFrom (ch, plan.start, vocoderBusBuffer, ch, 0, n);
}

// The beat, and the looper fed with a copy of the mix so far and the input it listens to.
void OutputStage::runBeatAndLooper (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept
{
    auto& block = *info.buffer;
    const int n = plan.n, start = plan.start;

    // Looper input.
    const float* const* loopInput = nullptr;
    int loopCount = 0;
    bool inputInOutput = false;
    const float* rawInput[2] = {inputBuffer.getReadPointer (0), inputBuffer.getReadPointer (1)};
    if (plan.vocoder && plan.carrier == Carrier::mic && vocodedCount.load() >= 1)
    {
        loopInput = inputChannels;
        loopCount = vocodedCount.load();
        inputInOutput = true;
    }
    else if (plan.correctedInOutput)
    {
        loopInput = correctedChannels;
        loopCount = correctedCount.load();
        inputInOutput = true;
    }
    else if (inputCount >= 1)
    {
        loopInput = rawInput;
        loopCount = inputCount;
    }

    // Mix copy, beat, looper.
    if (block.hasBeenCleared())
        mixCopy.clear (0, n);
    else
    {
        mixCopy.copyFrom (0, 0, block, 0, start, n);
        mixCopy.copyFrom (1, 0, block, plan.channels > 1 ? 1 : 0, start, n);
    }
    makeWork (workA, n);
    looperBeat.getPlayer().render (workA, n, plan.bpm);
    if (auto* loop = looper.load())
    {
        const bool give = loopCount >= 1 && (loop->recordSource() == 1 || !inputInOutput);
        loop->process (mixCopy, give ? loopInput : nullptr, give ? loopCount : 0, workA, n);
    }
    busStep (workA, looperBus, n, start, block, plan.xyKind, xyAudio);
}

void OutputStage::runMaster (const juce::AudioSourceChannelInfo& info, BlockPlan& plan) noexcept
{
    auto& block = *info.buffer;
    if (plan.xyKind == SourceKind::output)
        XyFilterUnit::process (state.xyFilter, block, plan.start, plan.n, xyAudio);

    recordOutput (info);

    plan.masterGain = juce::jlimit (0.0f, maxGain, masterVolume.load());
    if (std::fabs (plan.masterGain - 1.0f) >= 0.0005f)
        block.applyGain (plan.start, plan.n, plan.masterGain);
    state.masterChain->process (block, plan.start, plan.n, plan.bpm);
}

void OutputStage::meterOutput (const juce::AudioSourceChannelInfo& info) noexcept
{
    auto& block = *info.buffer;
    const float w = blockPeak (block, info.startSample, info.numSamples);
    if (std::isfinite (w))
    {
        lastOutputPeak.store (std::max (w, 0.0f));
        if (w > 0.0f)
        {
            raisePeak (outputPeak, w);
            if (w >= 0.999f)
                outputClip.store (1);
        }
    }
    meterBuffer (taps[outputTap], block, info.startSample, info.numSamples);
    analyse (SourceKind::output, block, info.startSample, info.numSamples);
}

void OutputStage::addClicks (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept
{
    auto& block = *info.buffer;
    const int n = plan.n;
    if (metronomeSide.getNumChannels() >= 2 && metronomeSide.getNumSamples() >= n)
    {
        metronomeSide.clear(); // marks it silent (a no-op when it already is): an idle metronome adds nothing
        metronome.render (metronomeSide, 0, n, plan.rate, ClickReference::shared());
        if (!metronomeSide.hasBeenCleared())
            for (int ch = 0; ch < std::min (2, plan.channels); ++ch)
                block.addFrom (ch, plan.start, metronomeSide, ch, 0, n, plan.masterGain);
    }
    else
        metronome.render (block, plan.start, n, plan.rate, ClickReference::shared());
}
