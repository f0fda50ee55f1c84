/*
 * Plays drum pads and a step pattern into audio buffers. Pad edits and commands gather in the
 * model behind a spin lock; each block tries that lock, takes the model over in takeModel and
 * renders from the player's own copy, so a block that misses the lock plays on with what it had.
 * render goes from step to step, starts voices there and renders a main and a tail voice for each
 * pad in between. Buffers given up while rendering go to a retire queue. Copies at the output rate
 * and the offline render of a pad are made outside the block.
 */
#include "drums/drum-rack.h"

#include <cmath>

namespace
{
using Lock = juce::SpinLock::ScopedLockType;
constexpr int maxChannels = 8;

double usableRate (double rate) noexcept
{
    // A rate below 1000, zero included, counts as 48000, so that lengths in seconds still turn
    // into usable sample counts.
    return rate < 1000.0 ? 48000.0 : rate;
}

float lowCutFor (float low) noexcept
{
    const float l = juce::jlimit (0.0f, 1.0f, low);
    // The result is in Hz, and 0 means no low cut. A setting of 0.5 gives 40 x 2^3.6, about 485
    // Hz, and 1 gives about 5881 Hz.
    return l < 0.001f ? 0.0f : 40.0f * std::pow (2.0f, 7.2f * l);
}

float highCutFor (float high) noexcept
{
    const float h = juce::jlimit (0.0f, 1.0f, high);
    // Runs downwards from 16000 Hz: 0.5 gives about 2828 Hz and 1 gives 16000 / 32 = 500 Hz. As
    // above, 0 means the filter is off.
    return h < 0.001f ? 0.0f : 16000.0f * std::pow (0.5f, 5.0f * h);
}

// The part of a sample that a pad plays, in source frames. end is exclusive and kept inside the
// sample; frames is the rounded length before that limit.
struct Region
{
    int first = 0;
    double end = 0.0;
    int frames = 0;
};

Region regionOf (const DrumPadTone& pad, int n) noexcept
{
    Region r;
    // Stopping the start at 0.95 leaves room for the shortest length, 0.05. With n = 1000, start
    // 0.95 and length 1, first is 950, frames is 50 and end is 1000.
    const float start = juce::jlimit (0.0f, 0.95f, pad.regionStart);
    r.first = juce::jlimit (0, n - 1, (int)std::round (start * n));
    const float l = pad.length < 0.05f ? 0.05f : juce::jmin (pad.length, 1.0f - start);
    r.frames = (int)std::round (l * n);
    // At least one frame is left, even when a short sample makes frames round to 0. The limits
    // need n to be 1 or more, which the callers check.
    r.end = juce::jlimit (r.first + 1, n, r.first + r.frames);
    return r;
}

// The filter coefficients for the voice's current frequencies and rate.
void updateFilterCoefficients (DrumVoice& v) noexcept
{
    const float rate = (float)v.rate;
    // The exponentials are worked out again only when the rate or a cut differs from the values
    // they were made for, so calling this for each sample costs little.
    if (v.coefficientRate != v.rate || v.lowAHz != v.lowCutHz || v.highAHz != v.highCutHz)
    {
        v.coefficientRate = v.rate;
        v.lowAHz = v.lowCutHz;
        v.highAHz = v.highCutHz;
        v.lowA = std::exp (-juce::MathConstants<float>::twoPi * v.lowCutHz / rate);
        v.highA = std::exp (-juce::MathConstants<float>::twoPi * v.highCutHz / rate);
    }
}

// One sample through a voice's low cut (two one-pole high passes) or high cut (two one-pole low
// passes), on the state of the channel set.
inline float lowCutStep (DrumVoice& v, int set, float x) noexcept
{
    const float a = v.lowA;
    float& s1 = v.lowState[set][0];
    float& s2 = v.lowState[set][1];
    // s1 follows the lows of x, and s2 the lows still left in x - s1. The output is what remains
    // after both, taken with the states already updated.
    s1 += (x - s1) * (1.0f - a);
    s2 += ((x - s1) - s2) * (1.0f - a);
    return x - s1 - s2;
}

inline float highCutStep (DrumVoice& v, int set, float x) noexcept
{
    const float a = v.highA;
    float& s3 = v.highState[set][0];
    float& s4 = v.highState[set][1];
    // The second stage reads s3 after its update, so swapping these two lines would delay it by a
    // sample and change the sound.
    s3 += (x - s3) * (1.0f - a);
    s4 += (s3 - s4) * (1.0f - a);
    return s4;
}

// One sample of a voice's filters for output channel c.
float filterSample (DrumVoice& v, int c, float x) noexcept
{
    // The voice has two sets of filter states: even output channels use set 0, odd ones set 1.
    const int set = c & 1;
    const float rate = (float)v.rate;
    updateFilterCoefficients (v);
    // A cut below 10 Hz counts as off, which covers the 0 that lowCutFor and highCutFor return.
    // The high cut is also skipped from 0.45 of the rate upwards: at 32000 that is 14400 Hz, so a
    // 16000 Hz cut does nothing.
    if (v.lowCutHz >= 10.0f && rate >= 1000.0f)
        x = lowCutStep (v, set, x);
    if (v.highCutHz >= 10.0f && v.highCutHz < 0.45f * rate)
        x = highCutStep (v, set, x);
    return x;
}

// Advances the envelope one sample; false once the voice has ended.
bool advanceEnvelope (DrumVoice& v) noexcept
{
    if (v.releasing)
    {
        // A release falls in a straight line from the level it started at. With length 4 and start
        // level 0.8 the samples get 0.6, 0.4 and 0.2, and the fourth call ends the voice. Length 0
        // ends it at once.
        if (v.releaseLength > 0.0)
        {
            v.releaseCount += 1.0;
            v.level = (float)(1.0 - juce::jlimit (0.0, 1.0, v.releaseCount / v.releaseLength)) * v.releaseStartLevel;
            if (v.releaseCount < v.releaseLength)
                return true;
        }
        v.level = 0.0f;
        v.active = false;
        return false;
    }
    switch (v.stage)
    {
    case 0:
        // With no attack the level is 1 on this very sample. Otherwise the count goes up first, so
        // an attack of 100 samples starts at 0.01 and not at silence.
        if (v.attackLength <= 0.0)
        {
            v.stage = 1;
            v.level = 1.0f;
        }
        else
        {
            v.attackCount += 1.0;
            v.level = (float)juce::jlimit (0.0, 1.0, v.attackCount / v.attackLength);
            if (v.attackCount >= v.attackLength)
            {
                v.level = 1.0f;
                v.stage = 1;
            }
        }
        break;
    case 1:
        if (v.decayLength <= 0.0)
        {
            v.stage = 2;
            v.level = v.sustain;
        }
        else
        {
            v.decayCount += 1.0;
            // Falls in a straight line from 1 to the sustain level: with sustain 0.5, halfway
            // through the decay the level is 0.75.
            v.level = 1.0f + (v.sustain - 1.0f) * (float)juce::jlimit (0.0, 1.0, v.decayCount / v.decayLength);
            if (v.decayCount >= v.decayLength)
            {
                v.level = v.sustain;
                v.stage = 2;
            }
        }
        break;
    default:
        v.level = v.sustain;
        break;
    }
    // Starts the release early enough for it to finish with the note: a note of 1000 samples with
    // a release of 200 begins to fade once 800 have elapsed. If less time is left than the release
    // wants, it is shortened to fit, but not below one sample. A release length of 0 never starts
    // one here, and the voice then runs to the end of its region.
    if (v.releaseLength > 0.0 && v.releaseLength >= v.noteLength - v.elapsed)
    {
        v.releaseStartLevel = v.level;
        v.releasing = true;
        v.releaseCount = 0.0;
        v.releaseLength = juce::jmax (v.noteLength - v.elapsed, 1.0);
    }
    v.elapsed += 1.0;
    return true;
}

// The source value for output channel c at the voice's position.
float sourceValue (const juce::AudioBuffer<float>& src, int c, double position, bool mono) noexcept
{
    const int n = src.getNumChannels();
    const int frames = src.getNumSamples();
    // Clamping repeats the last frame for a position past the end, so no read starts outside the
    // sample.
    const double pos = juce::jlimit (0.0, (double)(frames - 1), position);
    if (mono && n > 1)
    {
        float sum = 0.0f;
        for (int m = 0; m < n; ++m)
            sum += interpolateCubic (src.getReadPointer (m), frames, pos);
        return sum / (float)n;
    }
    // Output channels beyond the source's wrap round: a mono source feeds both sides, and with two
    // source channels output 3 reads channel 1.
    const int m = juce::jlimit (0, n - 1, c < n ? c : c % juce::jmax (n, 1));
    return interpolateCubic (src.getReadPointer (m), frames, pos);
}

// Fades from the level the envelope has now, so a release during the attack doesn't jump up to
// full level first. Clearing the gate keeps an old countdown from counting as still pending.
void startRelease (DrumVoice& v, double length) noexcept
{
    v.releasing = true;
    v.releaseStartLevel = v.level;
    v.releaseCount = 0.0;
    v.gateCountdown = 0.0;
    v.releaseLength = length;
}

// The start of one sample of a voice: its end, its gate and its envelope. False when the voice
// has nothing more to give in this block (it ended, or its envelope finished).
inline bool beginSample (DrumVoice& v) noexcept
{
    // Tested before anything else moves, so a voice that has reached its end adds no further
    // sample.
    if (v.position >= v.end)
    {
        v.active = false;
        return false;
    }
    if (v.gateCountdown > 0.0 && !v.releasing)
    {
        v.gateCountdown -= 1.0;
        // When the gate closes, the fade takes at least 240 samples, 5 ms at 48000, so a pad
        // without a release isn't cut off dead.
        if (v.gateCountdown <= 0.0)
            startRelease (v, juce::jmax (240.0, v.releaseLength));
    }
    return advanceEnvelope (v);
}

// The gain of this sample of a voice (level, the rack's and the sequencer's gain, the fade in at
// its start and the 2 ms fade out before its end), counting the sample as rendered.
inline float sampleGain (DrumVoice& v, float drumGain, float sequenceGain) noexcept
{
    float g = juce::jlimit (0.0f, 1.0f, v.level) * v.gain * drumGain;
    if (v.fromSequencer)
        g *= sequenceGain;
    // The first sample has rendered = 0 and so gets gain 0. The rise takes 72 samples at 48000.
    if (v.rendered < v.fadeInLength)
        g *= (float)(v.rendered / v.fadeInLength);
    if (v.increment != 0.0 && v.rate >= 1000.0)
    {
        // r is the number of output samples left before the end, whatever the pitch, and f is 96
        // at 48000. With 48 left the gain is halved, so a region that stops in the middle of a
        // sound doesn't click.
        const double r = std::abs (v.end - v.position) / std::abs (v.increment);
        const double f = v.rate * 0.002;
        if (f > r)
            g *= (float)juce::jmax (r / f, 0.0);
    }
    v.rendered += 1.0;
    return g;
}
} // namespace

// Fits the pad's times into the note, the release first, then the attack, then the decay, so
// together they can't be longer than the note. At 48000, a note of 10000 samples with a 0.1 s
// release and a 0.2 s attack gives 4800 to the release, the remaining 5200 to the attack and
// nothing to the decay. With keepStage the lengths change under a sounding voice, while its stage,
// counts and level go on.
void DrumRack::fitEnvelope (DrumVoice& v, const DrumPadTone& pad, bool keepStage)
{
    const double rate = usableRate (v.rate);
    double left = v.noteLength;
    const double release = juce::jmin (left, (double)juce::jmax (pad.release, 0.0f) * rate);
    left -= release;
    const double attack = juce::jmin (left, (double)juce::jmax (pad.attack, 0.0f) * rate);
    left -= attack;
    const double decay = juce::jmin (left, (double)juce::jmax (pad.decay, 0.0f) * rate);
    v.attackLength = attack;
    v.decayLength = decay;
    v.sustain = juce::jlimit (0.0f, 1.0f, pad.sustain);
    if (keepStage)
    {
        // A release under way keeps its length: startRelease may have set another one than the
        // pad's, and releaseCount is measured against it.
        if (!v.releasing)
            v.releaseLength = release;
        return;
    }
    v.releaseLength = release;
    v.attackCount = v.decayCount = v.releaseCount = v.elapsed = 0.0;
    v.releasing = false;
    // The voice begins in the first stage that has a length, with the level that stage starts
    // from.
    if (attack > 0.0)
    {
        v.stage = 0;
        v.level = 0.0f;
    }
    else if (decay > 0.0)
    {
        v.stage = 1;
        v.level = 1.0f;
    }
    else
    {
        v.stage = 2;
        v.level = v.sustain;
    }
}

bool DrumRack::replaceVoiceBuffer (DrumVoice& voice, const SharedAudioBuffer& next) noexcept
{
    return replaceRetiring (voice.buffer, next);
}

bool DrumRack::replaceRetiring (SharedAudioBuffer& slot, const SharedAudioBuffer& next) noexcept
{
    // The same buffer, or null on both sides, needs no place in the queue, so this succeeds even
    // when the queue is full.
    if (slot == next)
        return true;
    // The old buffer may hold the last reference to a sample the message thread replaced:
    // it goes to the retire queue, and stays here when the queue is full.
    if (slot != nullptr && !retired.retire (slot))
        return false;
    slot = next;
    return true;
}

// Sets up everything a fresh hit needs except the buffer, which the caller has already put on the
// voice. Returns false for an empty sample or a zero increment, and the voice must not be used
// then.
bool DrumRack::prepareVoice (DrumVoice& v, const DrumPadTone& pad, const juce::AudioBuffer<float>& buffer,
                             double sourceRate, double outputRate, float velocity) noexcept
{
    const int n = buffer.getNumSamples();
    if (n < 1)
        return false;
    const auto region = regionOf (pad, n);
    velocity = juce::jlimit (0.0f, 1.0f, velocity);
    v.rate = outputRate;
    v.velocity = velocity;
    v.gain = juce::jlimit (0.0f, 1.0f, pad.volume) * velocity;
    v.pan = juce::jlimit (-1.0f, 1.0f, pad.pan);
    v.mono = pad.mono;
    // Source frames per output sample: the ratio of the rates times the pitch in semitones, with
    // fine in hundredths of one. A 44100 sample at an output of 48000, pitched up 12, moves
    // 0.91875 x 2 = 1.8375 frames a sample.
    v.increment = sourceRate / outputRate * std::pow (2.0, ((double)pad.fine / 100.0 + pad.pitch) / 12.0);
    v.backwards = false;
    v.active = v.increment != 0.0;
    v.position = region.first;
    v.end = region.end;
    v.lowCutHz = lowCutFor (pad.low);
    v.highCutHz = highCutFor (pad.high);
    float firstPeak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        firstPeak = juce::jmax (firstPeak, std::abs (buffer.getSample (c, region.first)));
    // A start inside the sample, or on a first frame louder than 0.02, would click, so it is faded
    // in over 1.5 ms. A sample that begins near silence keeps its own attack.
    v.fadeInLength = (region.first > 0 || firstPeak > 0.02f) ? outputRate * 0.0015 : 0.0;
    // The note's length in output samples: 1000 frames at increment 2 last 500. The test for zero
    // just avoids a division by zero.
    v.noteLength = std::abs (v.end - region.first) / std::abs (v.increment == 0.0 ? 1.0 : v.increment);
    // Has to come after rate and noteLength are set, since it works out every stage from them.
    fitEnvelope (v, pad, false);
    return v.active;
}

// Starts a pad's main voice, for a live hit and a sequencer step alike. The sequencer's mark on
// the voice later decides its output and its gain. False means no new voice sounds.
bool DrumRack::startPadVoice (int padIndex, double rate, float velocity, bool fromSequencer) noexcept
{
    auto& pad = player.pads[(size_t)padIndex];
    auto& main = player.mainVoices[(size_t)padIndex];
    auto& tail = player.tailVoices[(size_t)padIndex];

    // A pad that is still sounding hands its voice to the tail, which fades over 4 ms (192 samples
    // at 48000) while the new hit starts in main. A tail still fading from an earlier hit is
    // replaced. If the retire queue can't take the tail's old buffer, the old sound stops without
    // that fade.
    if (main.active && main.buffer != nullptr && replaceVoiceBuffer (tail, main.buffer))
    {
        tail = main; // same buffer object, so no reference is let go here
        startRelease (tail, juce::jmax (1.0, usableRate (rate) * 0.004));
    }
    // The old buffer stays on the voice, so that replaceVoiceBuffer further down can pass it to
    // the retire queue.
    main.resetKeepingBuffer();
    if (pad.sample == nullptr || pad.sample->getNumSamples() < 1 || pad.sampleRate < 1000.0)
        return false;
    if (rate < 1000.0)
        rate = pad.sampleRate;

    // The copy counts only if it was made from the sample the pad holds now and for this rate,
    // within 0.5 Hz. Otherwise the sample itself is played and the increment makes up for the
    // difference in rate.
    const bool copyValid =
        pad.playback != nullptr && pad.playbackSource == pad.sample && std::abs (pad.playbackRate - rate) < 0.5;
    const auto& chosen = copyValid ? pad.playback : pad.sample;
    // With a full retire queue the hit is dropped rather than letting the old buffer go here.
    if (!replaceVoiceBuffer (main, chosen))
        return false;
    // A copy is already at the output rate, so both rates are equal and the increment comes from
    // the pitch alone.
    if (!prepareVoice (main, pad, *chosen, copyValid ? rate : pad.sampleRate, rate, velocity))
        return false;
    main.fromSequencer = fromSequencer;
    return true;
}

void DrumRack::renderPadVoice (DrumVoice& v, float* const* channels, int channelCount, int index, float& peak) noexcept
{
    // A run of a single sample, so it gives what renderVoiceRun gives for that index.
    renderVoiceRun (v, channels, channelCount, index, index + 1, drumLevel.load (std::memory_order_relaxed),
                    sequenceLevel.load (std::memory_order_relaxed), peak);
}

// Samples [from, to) of one voice. Everything that cannot change within the run (the pan
// gains, the source channels, the filter coefficients) is worked out once; what changes per
// sample is worked out in the order of one sample at a time, so the run gives those samples bit
// for bit.
void DrumRack::renderVoiceRun (DrumVoice& v, float* const* channels, int channelCount, int from, int to, float drum,
                               float sequence, float& peak) noexcept
{
    if (!v.active || v.buffer == nullptr || channelCount < 1 || from >= to)
        return;
    channelCount = juce::jmin (channelCount, maxChannels);
    const auto& src = *v.buffer;
    const int sourceCount = src.getNumChannels();
    const int frames = src.getNumSamples();
    const bool average = v.mono && sourceCount > 1;
    if (sourceCount < 1 || frames < 1 || sourceCount > maxChannels)
    {
        for (int i = from; i < to && v.active; ++i)
            renderSampleSlow (v, channels, channelCount, i, drum, sequence, peak);
        return;
    }
    const float* sourceData[maxChannels] = {};
    for (int m = 0; m < sourceCount; ++m)
        sourceData[m] = src.getReadPointer (m);
    // The gains for each output channel: pan 0.5 gives the left 0.5 and the right 1. The centre
    // leaves both at 1, and channels after the second aren't panned.
    float panGain[maxChannels];
    int sourceOf[maxChannels];
    for (int c = 0; c < channelCount; ++c)
    {
        panGain[c] = c == 0 ? juce::jmin (1.0f, 1.0f - v.pan) : c == 1 ? juce::jmin (1.0f, 1.0f + v.pan) : 1.0f;
        sourceOf[c] = juce::jlimit (0, sourceCount - 1, c < sourceCount ? c : c % juce::jmax (sourceCount, 1));
    }
    updateFilterCoefficients (v);
    const float rate = (float)v.rate;
    // These two tests repeat the ones in filterSample and have to stay the same, or the slow path
    // would filter differently.
    const bool lowOn = v.lowCutHz >= 10.0f && rate >= 1000.0f;
    const bool highOn = v.highCutHz >= 10.0f && v.highCutHz < 0.45f * rate;
    const float drumGain = juce::jlimit (0.0f, 1.0f, drum);
    const float sequenceGain = juce::jlimit (0.0f, 1.0f, sequence);

    for (int i = from; i < to; ++i)
    {
        // On false the voice is finished, and the rest of the run keeps whatever other voices
        // wrote there.
        if (!beginSample (v))
            return;

        const float g = sampleGain (v, drumGain, sequenceGain);

        // The cubic read of every source channel at the position (the same arithmetic as
        // interpolateCubic, whose clamps a position inside the sample never reaches).
        const double pos = juce::jlimit (0.0, (double)(frames - 1), v.position);
        int k = (int)pos;
        if ((double)k > pos)
            --k;
        // k is the frame at or before the position and t the part beyond it: position 10.25 gives
        // 10 and 0.25.
        const float t = (float)(pos - (double)k);
        float read[maxChannels];
        for (int m = 0; m < sourceCount; ++m)
            read[m] = cubicAt (sourceData[m], frames, k, t);
        float mixed = 0.0f;
        if (average)
        {
            for (int m = 0; m < sourceCount; ++m)
                mixed += read[m];
            mixed /= (float)sourceCount;
        }

        for (int c = 0; c < channelCount; ++c)
        {
            if (channels[c] == nullptr)
                continue;
            // Gain and pan come before the filters, as in renderSampleSlow. Changing the order in
            // one place would make the two paths differ.
            float x = (average ? mixed : read[sourceOf[c]]) * g * panGain[c];
            const int set = c & 1;
            if (lowOn)
                x = lowCutStep (v, set, x);
            if (highOn)
                x = highCutStep (v, set, x);
            channels[c][i] += x;
            // The peak is taken from this voice alone after its filters, so it follows the loudest
            // single voice and not the sum in the channel.
            peak = juce::jmax (peak, std::abs (x));
        }
        // Moves on once per sample, after every output channel has read the same position.
        v.position += v.increment;
    }
}

// One sample the general way, for a source the run does not lay out (no frames, or more
// channels than a bus has).
void DrumRack::renderSampleSlow (DrumVoice& v, float* const* channels, int channelCount, int index, float drum,
                                 float sequence, float& peak) noexcept
{
    // Uses the same helpers in the same order as the run: beginSample, then sampleGain, which
    // counts the sample as rendered, then the channels, then the position.
    if (!beginSample (v))
        return;

    const float g = sampleGain (v, juce::jlimit (0.0f, 1.0f, drum), juce::jlimit (0.0f, 1.0f, sequence));

    const auto& src = *v.buffer;
    for (int c = 0; c < channelCount; ++c)
    {
        if (channels[c] == nullptr)
            continue;
        const float panGain = c == 0   ? juce::jmin (1.0f, 1.0f - v.pan)
                              : c == 1 ? juce::jmin (1.0f, 1.0f + v.pan)
                                       : 1.0f;
        const float value = filterSample (v, c, sourceValue (src, c, v.position, v.mono) * g * panGain);
        channels[c][index] += value;
        peak = juce::jmax (peak, std::abs (value));
    }
    v.position += v.increment;
}

void DrumRack::renderDrumRack (juce::AudioBuffer<float>& sequencer, juce::AudioBuffer<float>& padsOut, int numSamples,
                               double rate, double tempo) noexcept
{
    // Sequencer voices go into their own buffer, and hits played by hand into padsOut.
    render (padsOut, 0, numSamples, rate, tempo, &sequencer, &padsOut);
}

void renderDrumRack (DrumRack& rack, juce::AudioBuffer<float>& out, int startSample, int numSamples, double rate,
                     double bpm, juce::AudioBuffer<float>* seqTarget, juce::AudioBuffer<float>* drumTarget) noexcept
{
    rack.render (out, startSample, numSamples, rate, bpm, seqTarget, drumTarget);
}

void DrumRack::queueCommand (const PlayCommand& command) noexcept
{
    // The queue is emptied by takeModel, so it fills up only while no block takes the model. A
    // command that finds it full is dropped.
    if (commandCount < maxCommands)
        commands[(size_t)commandCount++] = command;
}

bool DrumRack::copyPad (DrumPadPlay& to, const DrumPad& from) noexcept
{
    // A buffer the retire queue cannot take yet stays for a later block; a voice plays the copy
    // at the output rate only when it was made from the sample it stands beside.
    const bool buffers = replaceRetiring (to.sample, from.sample) && replaceRetiring (to.playback, from.playback) &&
                         replaceRetiring (to.playbackSource, from.playbackSource);
    // The plain values are taken over even when a buffer had to stay, so a full queue holds back
    // just the sound. The && chain also stops at the first refusal: if sample can't be replaced,
    // playback and playbackSource stay old too, and the test for a valid copy in startPadVoice
    // then decides what is played.
    to.playbackRate = from.playbackRate;
    to.sampleRate = from.sampleRate;
    to.volume = from.volume;
    to.pitch = from.pitch;
    to.fine = from.fine;
    to.reverse = from.reverse;
    to.regionStart = from.regionStart;
    to.length = from.length;
    to.attack = from.attack;
    to.decay = from.decay;
    to.sustain = from.sustain;
    to.release = from.release;
    to.low = from.low;
    to.high = from.high;
    to.pan = from.pan;
    to.mono = from.mono;
    return buffers;
}

// Carries the model over to the player. Must run with the lock held, because the message thread
// writes the same pads, pattern and commands.
void DrumRack::takeModel() noexcept
{
    auto& p = player;
    // The pattern ran out in an earlier block, and the model's flag is brought up to date now that
    // the lock is held. This comes before the commands, so a start given since then isn't undone.
    if (endedItself.load())
    {
        playing = false;
        endedItself.store (false);
    }
    // The commands act on the pads as they were when they were given.
    for (int i = 0; i < commandCount; ++i)
        applyCommand (commands[(size_t)i]);
    commandCount = 0;

    for (int i = 0; i < padCount; ++i)
        copyPad (p.pads[(size_t)i], pads[(size_t)i]);
    p.gridDivision = gridDivision;
    p.patternLength = patternLength;
    p.stepsPerBar = stepsPerBar;
    p.loop = loop;
    // Tested after the commands, so a start taken in this block gets its pattern before the first
    // step plays. While stopped, the copying is saved.
    if (p.playing)
    {
        // Only the bars that play, each row as far as a bar has steps.
        const int bars = juce::jlimit (1, barCount, patternLength);
        const int steps = juce::jlimit (1, stepCount, stepsPerBar);
        for (int pad = 0; pad < padCount; ++pad)
            for (int b = 0; b < bars; ++b)
            {
                std::memcpy (p.pattern->stepOn[pad][b], live->stepOn[pad][b], (size_t)steps);
                std::memcpy (p.pattern->stepLength[pad][b], live->stepLength[pad][b],
                             sizeof (uint16_t) * (size_t)steps);
                std::memcpy (p.pattern->stepVelocity[pad][b], live->stepVelocity[pad][b], (size_t)steps);
            }
    }
}

void DrumRack::applyCommand (const PlayCommand& c) noexcept
{
    auto& p = player;
    const double rate = usableRate (outputRate.load());
    switch (c.kind)
    {
    case PlayCommand::hit:
    case PlayCommand::addedHit:
        // A hit plays the pad's sound as the model has it now, even before the copy below.
        copyPad (p.pads[(size_t)c.pad], pads[(size_t)c.pad]);
        // The rate is the one the previous block stored. Below 1000, startPadVoice uses the
        // sample's own rate.
        startPadVoice (c.pad, outputRate.load(), c.velocity, false);
        // The value is the place of a step that recordHit has just written ahead of the playhead,
        // as bar x 64 + step. The sequencer leaves that step out once, since this hit already
        // sounds.
        if (c.kind == PlayCommand::hit && c.value >= 0)
            p.skipMarker[(size_t)c.pad] = c.value;
        break;
    case PlayCommand::stop:
        // Fades both voices over 5 ms, 240 samples at 48000, whatever the pad's release is.
        for (auto* v : {&p.mainVoices[(size_t)c.pad], &p.tailVoices[(size_t)c.pad]})
            if (v->active)
                startRelease (*v, rate * 0.005);
        break;
    case PlayCommand::release:
    {
        auto& v = p.mainVoices[(size_t)c.pad];
        if (!v.active || v.releasing)
            break;
        // A pad without a release ends at once; the others fade over the length the envelope
        // already holds.
        if (v.releaseLength <= 0.0)
        {
            v.level = 0.0f;
            v.active = false;
            break;
        }
        startRelease (v, v.releaseLength);
        break;
    }
    case PlayCommand::start:
    case PlayCommand::halt:
        // The model's flag and the player's change together. A halt leaves sounding voices alone
        // and just stops new steps from starting them.
        p.playing = playing = c.kind == PlayCommand::start;
        p.finished = false;
        p.syncStart = p.playing;
        // A marker left from an earlier run would silence a step in this one.
        p.skipMarker.fill (-1);
        if (p.playing)
        {
            p.seqBar = p.seqStep = 0;
            // Makes the first step due on the block's first sample, unless the sync in render puts
            // a wait here.
            p.toNextStep = 0.0;
        }
        break;
    case PlayCommand::rewind:
        p.seqBar = p.seqStep = 0;
        p.finished = false;
        p.skipMarker.fill (-1);
        // The clock is set back only when nothing besides the sequencer runs on it. Otherwise the
        // current wait goes on, and the first step plays when the next one would have been due.
        if (p.playing && (BeatClock::runningMask().load() & ~BeatClock::sequencerBit) == 0)
        {
            p.toNextStep = 0.0;
            BeatClock::beats().store (0.0);
        }
        break;
    // Here pad carries the old number of steps a bar. Going from 16 to 12, step 8 becomes 12 x 8 /
    // 16 = 6.
    case PlayCommand::rescale:
        // From c.pad steps a bar to c.value; without the old count the place only wraps.
        if (c.pad > 0)
            p.seqStep = juce::jlimit (0, c.value - 1, c.value * p.seqStep / c.pad);
        else if (p.seqStep >= c.value)
            p.seqStep = 0;
        break;
    }
}

// Writes a hit into the pattern at the nearest step and returns the marker for applyCommand, or -1
// when the sequencer needn't leave anything out. It changes the model's pattern, so it is called
// with the lock held.
int DrumRack::recordHit (int pad, float velocity) noexcept
{
    if (!(recording.load() && playingNow()))
        return -1;
    int step = shownStep.load(), bar = shownBar.load();
    const int len = juce::jlimit (1, barCount, patternLength);
    if (step < 0 || step >= stepsPerBar || bar < 0 || bar >= len)
        return -1;
    bool early = false;
    const double perStep = samplesPerStep.load(), toNext = toNextStep.load();
    // A hit in the second half of a step belongs to the next one. With 6000 samples a step, one
    // that comes 2000 before the next step is early; one that comes 4000 before it goes on the
    // current step.
    if (perStep > 0.0 && toNext > 0.0 && toNext < perStep * 0.5)
    {
        early = true;
        if (++step >= stepsPerBar)
        {
            step = 0;
            // An early hit at the end of the last bar goes to the start of the pattern.
            bar = bar + 1 < len ? bar + 1 : 0;
        }
    }
    // A step that is already set keeps its length and velocity, and no marker is given for it.
    if (step >= stepCount || live->stepOn[pad][bar][step] != 0)
        return -1;
    live->stepOn[pad][bar][step] = 1;
    // Length 0 means no gate, so the hit plays out as it does by hand.
    live->stepLength[pad][bar][step] = 0;
    // 0.8 gives 101.6 and is stored as 102. The lower limit of 1 keeps a very soft hit from being
    // stored as silent.
    live->stepVelocity[pad][bar][step] = (uint8_t)juce::jlimit (1, 127, (int)std::nearbyint (velocity * 127.0f));
    recordedHits.store (true);
    // An early hit's step is still to come and would sound a second time. The current step has
    // already been played, so it needs no marker.
    return early ? bar * 64 + step : -1;
}

void DrumRack::render (juce::AudioBuffer<float>& out, int startSample, int numSamples, double rate, double bpm,
                       juce::AudioBuffer<float>* seqTarget, juce::AudioBuffer<float>* drumTarget) noexcept
{
    if (numSamples < 1 || rate < 1000.0)
        return;
    {
        // Trying without waiting keeps the block from being held up by a thread that has the lock.
        const juce::SpinLock::ScopedTryLockType tryLock (lock);
        if (tryLock.isLocked())
            takeModel();
        else
            busyBlocks.fetch_add (1, std::memory_order_relaxed); // the message thread is storing: play on
    }
    const juce::ScopedNoDenormals noDenormals;
    auto& pl = player;
    // Hides the member of the same name: from here on the block reads the player's copy of the
    // pattern, which needs no lock.
    auto* const live = pl.pattern.get();

    // Commands in the next block and refreshPlaybackCopies take their rate from here.
    outputRate.store (rate);
    float* outCh[maxChannels] = {};
    float* seqCh[maxChannels] = {};
    float* drumCh[maxChannels] = {};
    const int outCount = juce::jmin (maxChannels, out.getNumChannels());
    for (int c = 0; c < outCount; ++c)
        outCh[c] = out.getWritePointer (c, startSample);
    int seqCount = 0, drumCount = 0;
    // A target shorter than the block is passed over. The targets are written from their first
    // sample, while out is written from startSample.
    if (seqTarget != nullptr && seqTarget->getNumSamples() >= numSamples)
    {
        seqCount = juce::jmin (maxChannels, seqTarget->getNumChannels());
        for (int c = 0; c < seqCount; ++c)
            seqCh[c] = seqTarget->getWritePointer (c);
    }
    if (drumTarget != nullptr && drumTarget->getNumSamples() >= numSamples)
    {
        drumCount = juce::jmin (maxChannels, drumTarget->getNumChannels());
        for (int c = 0; c < drumCount; ++c)
            drumCh[c] = drumTarget->getWritePointer (c);
    }
    // Live hits go to the drum target, or to out without one. The sequencer goes to its own
    // target, or else wherever the live hits go.
    float* const* liveCh = drumCount > 0 ? drumCh : outCh;
    const int liveCount = drumCount > 0 ? drumCount : outCount;
    float* const* seqOut = seqCount > 0 ? seqCh : liveCh;
    const int seqOutCount = seqCount > 0 ? seqCount : liveCount;

    bpm = juce::jlimit (20.0, 300.0, bpm);
    // At 48000, 120 bpm and a grid of 16, a step is 24000 x 4 / 16 = 6000 samples.
    pl.samplesPerStep = rate * 60.0 / bpm * 4.0 / juce::jmax (pl.gridDivision, 1);
    // At least one sample, so the count to the next step gets above zero again after a step.
    const double stepAdvance = juce::jmax (pl.samplesPerStep, 1.0);

    if (pl.playing && pl.syncStart)
    {
        pl.syncStart = false;
        // Something else already runs on the beat clock, so the start waits for the next grid
        // point and joins the pattern at the place that belongs to it. Alone, the sequencer sets
        // the clock to zero and starts at once.
        if ((BeatClock::runningMask().load() & ~BeatClock::sequencerBit) != 0)
        {
            int64_t index = 0;
            double wait = 0.0;
            BeatClock::nextGridStart (4.0 / juce::jmax (pl.gridDivision, 1), rate, bpm, index, wait);
            pl.toNextStep = wait;
            const int64_t total = juce::jlimit (1, barCount, pl.patternLength) * juce::jmax (pl.stepsPerBar, 1);
            // The remainder of a negative index is negative, so total is added before the second
            // one. With two bars of 16 steps, index 37 gives 5, bar 0 step 5, and index -1 gives
            // 31, bar 1 step 15.
            const int64_t position = (total + index % total) % total;
            pl.seqBar = (int)(position / juce::jmax (pl.stepsPerBar, 1));
            pl.seqStep = (int)(position % juce::jmax (pl.stepsPerBar, 1));
        }
        else
            BeatClock::beats().store (0.0);
    }

    float drumBlockPeak = 0.0f, seqBlockPeak = 0.0f;
    uint16_t hits = 0;
    const float drum = drumLevel.load (std::memory_order_relaxed);
    const float sequence = sequenceLevel.load (std::memory_order_relaxed);
    // The block goes in runs from one sequencer step to the next; within a run every voice
    // renders on its own, a voice that is not sounding costs one test.
    for (int i = 0; i < numSamples;)
    {
        if (pl.playing && pl.toNextStep <= 0.0)
        {
            const int len = juce::jlimit (1, barCount, pl.patternLength);
            // finished is set on the last step, but the pattern stops when the step after it would
            // be due, so the last step keeps its full time.
            if (pl.finished)
            {
                pl.playing = pl.finished = false;
                endedItself.store (true);
                BeatClock::runningMask().fetch_and (~BeatClock::sequencerBit);
            }
            else
            {
                // The bar can lie outside the pattern after it was made shorter. A loop then goes
                // on from the start; otherwise the end is set for one step later.
                if (pl.seqBar < 0 || pl.seqBar >= len)
                {
                    if (pl.loop)
                        pl.seqBar = pl.seqStep = 0;
                    else
                    {
                        pl.finished = true;
                        pl.toNextStep += stepAdvance;
                    }
                }
                if (!pl.finished)
                {
                    // recordHit reads these two as the current step, so they are stored before the
                    // place moves on.
                    shownBar.store (pl.seqBar, std::memory_order_relaxed);
                    shownStep.store (pl.seqStep, std::memory_order_relaxed);
                    if (pl.seqStep >= 0 && pl.seqStep < stepCount)
                        for (int p = 0; p < padCount; ++p)
                        {
                            if (live->stepOn[p][pl.seqBar][pl.seqStep] == 0)
                                continue;
                            // This step was recorded from a hit played just ahead of it. The
                            // marker is cleared here, so the step sounds the next time round.
                            if (pl.skipMarker[(size_t)p] == pl.seqBar * 64 + pl.seqStep)
                            {
                                pl.skipMarker[(size_t)p] = -1;
                                continue;
                            }
                            if (startPadVoice (p, rate, live->stepVelocity[p][pl.seqBar][pl.seqStep] / 127.0f, true))
                            {
                                const int stepLen = live->stepLength[p][pl.seqBar][pl.seqStep];
                                // Set after the start, because startPadVoice resets the voice. A
                                // step length of 2 at 6000 samples a step closes the gate after
                                // 12000; 0 leaves it open.
                                pl.mainVoices[(size_t)p].gateCountdown = stepLen == 0 ? 0.0 : stepLen * stepAdvance;
                            }
                            // Marked even when the pad started no voice, for instance because it
                            // has no sample.
                            hits |= (uint16_t)(1u << p);
                        }
                    if (++pl.seqStep >= pl.stepsPerBar)
                    {
                        if (pl.seqBar < len - 1)
                        {
                            ++pl.seqBar;
                            pl.seqStep = 0;
                        }
                        else if (pl.loop)
                            pl.seqBar = pl.seqStep = 0;
                        else
                        {
                            pl.finished = true;
                            // The place stays on the last step, inside the bar, while the pattern
                            // waits for its end.
                            pl.seqStep = pl.stepsPerBar - 1;
                        }
                    }
                    // Adding keeps the part of a sample left over, so the steps don't drift. At
                    // 44100 and 120 bpm a step of 5512.5 samples lasts 5513 and 5512 in turn.
                    pl.toNextStep += stepAdvance;
                }
            }
        }

        // The run lasts until the sample at which the next step is due (the count goes down one
        // a sample, as the step test expects it).
        int runEnd = numSamples;
        if (pl.playing)
        {
            // A run has at least one sample. With toNextStep at 3 the count goes 2, 1, 0 and the
            // run is three samples long, so the next step starts on the right sample. While
            // stopped, the run takes the rest of the block.
            runEnd = i + 1;
            pl.toNextStep -= 1.0;
            while (runEnd < numSamples && pl.toNextStep > 0.0)
            {
                pl.toNextStep -= 1.0;
                ++runEnd;
            }
        }

        for (int p = 0; p < padCount; ++p)
        {
            auto& main = pl.mainVoices[(size_t)p];
            auto& tail = pl.tailVoices[(size_t)p];
            if (!main.active && !tail.active)
                continue;
            auto& pad = pl.pads[(size_t)p];
            // Live edits act on sounding hits. The copy of the pads is the block's own, so the values
            // are taken at the block's first sample and at a new start.
            if (main.active && (i == 0 || main.elapsed == 0.0))
            {
                // Only the main voice follows edits; the tail fades out with the values it had.
                main.gain = juce::jlimit (0.0f, 1.0f, pad.volume) * main.velocity;
                main.pan = juce::jlimit (-1.0f, 1.0f, pad.pan);
                main.mono = pad.mono;
                main.lowCutHz = lowCutFor (pad.low);
                main.highCutHz = highCutFor (pad.high);
                main.rate = rate;
                // A voice in its release keeps the envelope it has.
                if (!main.releasing)
                    fitEnvelope (main, pad, true);
            }
            for (auto* v : {&main, &tail})
            {
                // The voice's origin picks its output. Without a sequencer target its sound is in
                // the live output, so its peak counts there and sequencePeak is stored as 0.
                if (v->fromSequencer)
                    renderVoiceRun (*v, seqOut, seqOutCount, i, runEnd, drum, sequence,
                                    seqCount > 0 ? seqBlockPeak : drumBlockPeak);
                else
                    renderVoiceRun (*v, liveCh, liveCount, i, runEnd, drum, sequence, drumBlockPeak);
            }
        }
        i = runEnd;
    }
    // Added to the bits already there, so hits from earlier blocks that nobody has read yet aren't
    // lost.
    if (hits != 0)
        hitMask.fetch_or (hits);
    // A step of -1 also makes recordHit refuse to record.
    if (!pl.playing)
        shownStep.store (-1);
    toNextStep.store (pl.toNextStep, std::memory_order_relaxed);
    samplesPerStep.store (pl.samplesPerStep, std::memory_order_relaxed);
    drumPeak.store (drumBlockPeak);
    sequencePeak.store (seqBlockPeak);

    for (int p = 0; p < padCount; ++p)
    {
        auto& main = pl.mainVoices[(size_t)p];
        const int frames = main.buffer != nullptr ? main.buffer->getNumSamples() : 0;
        // The position is a fraction of the whole sample, not of the pad's region. An idle pad
        // stores -1.
        playPositions[(size_t)p].store (
            main.active && frames > 0 ? juce::jlimit (0.0f, 1.0f, (float)(main.position / frames)) : -1.0f,
            std::memory_order_relaxed);
        // An idle voice gives its buffer back, so a replaced sample is freed on the message thread.
        for (auto* v : {&main, &pl.tailVoices[(size_t)p]})
            if (!v->active && v->buffer != nullptr)
                retired.retire (v->buffer);
    }
}

void DrumRack::triggerPad (int pad, float velocity)
{
    if (pad < 0 || pad >= padCount)
        return;
    {
        const Lock sl (lock);
        // recordHit and the queue share one lock, so a block can't take the new step without the
        // hit and its marker, and play both.
        queueCommand ({PlayCommand::hit, pad, recordHit (pad, velocity), velocity});
    }
    hitMask.fetch_or ((uint16_t)(1u << pad));
}

void DrumRack::stopPad (int pad)
{
    if (pad < 0 || pad >= padCount)
        return;
    const Lock sl (lock);
    queueCommand ({PlayCommand::stop, pad, 0, 0.0f});
}

void DrumRack::releasePad (int pad)
{
    if (pad < 0 || pad >= padCount)
        return;
    const Lock sl (lock);
    queueCommand ({PlayCommand::release, pad, 0, 0.0f});
}

// ---- MIDI pad notes ----

int DrumRack::padForMidiNote (int note, int base, bool defaultMap) const noexcept
{
    // Notes assigned to a pad come first. The default map is used only when no pad has the note,
    // and then only for a pad without a note of its own: with base 36, note 38 plays pad 2 if that
    // pad has none.
    for (int p = 0; p < padCount; ++p)
        if (padNotes[(size_t)p].load() == note)
            return p;
    if (defaultMap && note >= base && note < base + padCount && padNotes[(size_t)(note - base)].load() < 0)
        return note - base;
    return -1;
}

int DrumRack::getPadMidiNote (int pad) const noexcept
{
    return pad >= 0 && pad < padCount ? padNotes[(size_t)pad].load() : -1;
}

void DrumRack::setPadMidiNote (int pad, int note)
{
    if (pad < 0 || pad >= padCount)
        return;
    if (note < 0)
        padNotes[(size_t)pad].store (-1);
    else
    {
        note = juce::jmin (note, 127);
        // A note belongs to one pad, so the pad that had it loses it.
        for (int p = 0; p < padCount; ++p)
            if (p != pad && padNotes[(size_t)p].load() == note)
                padNotes[(size_t)p].store (-1);
        padNotes[(size_t)pad].store (note);
    }
    if (onPadNotesChanged)
        onPadNotesChanged();
    refreshViews();
}

void DrumRack::setPadMidiNotesFromText (const juce::String& text)
{
    juce::StringArray items;
    items.addTokens (text, ",", {});
    for (int p = 0; p < padCount; ++p)
    {
        // Pads beyond the end of the list, and empty items, get no note: "36,,40" sets pads 0 and
        // 2 and clears the others. Nothing is notified here.
        const auto item = p < items.size() ? items[p].trim() : juce::String();
        if (item.isEmpty())
            padNotes[(size_t)p].store (-1);
        else
            padNotes[(size_t)p].store (
                juce::jlimit (-1, 127, (int)juce::jlimit<juce::int64> (-1, 127, item.getLargeIntValue())));
    }
}

juce::String DrumRack::getPadMidiNotesText() const
{
    // Lists every pad in order, -1 included, so setPadMidiNotesFromText gives the same notes back.
    juce::StringArray items;
    for (auto& n : padNotes)
        items.add (juce::String (n.load()));
    return items.joinIntoString (",");
}

// ---- Playback copies ----

void DrumRack::refreshPlaybackCopies()
{
    const double rate = outputRate.load();
    // Without an output rate there is nothing to convert to, and while a copy is being made no
    // second one is started.
    if (rate < 1000.0 || copyRunning)
        return;
    for (int p = 0; p < padCount; ++p)
    {
        SharedAudioBuffer sample;
        double sampleRate;
        {
            const Lock sl (lock);
            auto& pad = pads[(size_t)p];
            // A sample within 0.5 Hz of the output rate needs no copy.
            if (pad.sample == nullptr || pad.sampleRate < 1000.0 || std::abs (pad.sampleRate - rate) < 0.5)
                continue;
            if (pad.playback != nullptr && pad.playbackSource == pad.sample && std::abs (pad.playbackRate - rate) < 0.5)
                continue;
            // Samples longer than 20 seconds get no copy and are played from the original with a
            // matching increment.
            if (pad.sample->getNumSamples() > pad.sampleRate * 20.0)
                continue;
            // Taking a shared reference keeps the sample alive, so the slow resampling can run
            // without the lock.
            sample = pad.sample;
            sampleRate = pad.sampleRate;
        }
        // The copy is made on the work pool and goes on the pad only while the pad still holds the
        // sample it was made from.
        if (workPool == nullptr)
        {
            installPlaybackCopy (p, sample, resampleShared (*sample, sampleRate, rate), rate);
            return; // one copy per tick
        }
        copyRunning = true;
        ++pendingJobs;
        // The job may finish after the rack is gone. The callback holds a weak pointer and gives
        // up when it can't be locked, before it touches any member.
        std::weak_ptr<DrumRack*> rack = self;
        workPool->addJob (
            [rack, sample, sampleRate, rate, p]
            {
                auto copy = resampleShared (*sample, sampleRate, rate);
                juce::MessageManager::callAsync (
                    [rack, copy = std::move (copy), sample, rate, p]
                    {
                        auto alive = rack.lock();
                        if (alive == nullptr)
                            return;
                        auto& me = **alive;
                        // Cleared before the copy is installed, and even if the pad turns it down,
                        // so the next call can go on with another pad.
                        me.copyRunning = false;
                        --me.pendingJobs;
                        me.installPlaybackCopy (p, sample, copy, rate);
                    });
            });
        return; // one copy at a time
    }
}

void DrumRack::installPlaybackCopy (int p, const SharedAudioBuffer& from, SharedAudioBuffer copy, double rate)
{
    // Locals are destroyed in reverse order, so standing before the lock makes these outlive it
    // and keeps a large release out of the locked part.
    SharedAudioBuffer dropped[2]; // let go after the lock
    const Lock sl (lock);
    auto& pad = pads[(size_t)p];
    // The pad was given another sample while the copy was being made, so the copy is thrown away.
    if (pad.sample != from)
        return;
    dropped[0] = std::move (pad.playback);
    dropped[1] = std::move (pad.playbackSource);
    pad.playback = std::move (copy);
    pad.playbackSource = from;
    pad.playbackRate = rate;
}

bool DrumRack::hasPlaybackCopy (int pad) const
{
    if (pad < 0 || pad >= padCount)
        return false;
    const Lock sl (lock);
    auto& p = pads[(size_t)pad];
    // The same test as in startPadVoice: a copy for an earlier sample or output rate doesn't
    // count.
    return p.playback != nullptr && p.playbackSource == p.sample && std::abs (p.playbackRate - outputRate.load()) < 0.5;
}

// ---- Offline render of one pad ----

juce::AudioBuffer<float> DrumRack::renderPadOffline (const DrumPadSound& pad)
{
    if (pad.sample == nullptr || pad.sample->getNumSamples() < 1 || pad.sampleRate < 1000.0)
        return {};
    const auto& src = *pad.sample;
    const auto region = regionOf (pad, src.getNumSamples());
    // The rates play no part here, so the result is at the sample's own rate. Pitch 12 gives
    // increment 2, and a region of 1000 frames becomes 500.
    const double increment = std::pow (2.0, ((double)pad.fine / 100.0 + pad.pitch) / 12.0);
    const int frames = juce::jmax (1, (int)std::round (juce::jmax (region.frames, 1) / increment));
    juce::AudioBuffer<float> result (src.getNumChannels(), frames);
    result.clear();

    DrumVoice v;
    v.rate = pad.sampleRate;
    // Makes the envelope's release end with the last frame of the result. Of the gains a live
    // voice gets, velocity, the rack's levels and the short fades are left out.
    v.noteLength = frames;
    v.lowCutHz = lowCutFor (pad.low);
    v.highCutHz = highCutFor (pad.high);
    fitEnvelope (v, pad, false);
    v.active = true;
    const float volume = juce::jlimit (0.0f, 1.0f, pad.volume);
    for (int i = 0; i < frames; ++i)
    {
        // The frames after an early end stay at the zeros set above.
        if (!advanceEnvelope (v))
            break;
        // Worked out from i each time and not added up, so rounding errors don't grow over a long
        // sample.
        const double position = region.first + i * increment;
        const float g = volume * juce::jlimit (0.0f, 1.0f, v.level);
        for (int c = 0; c < result.getNumChannels(); ++c)
            result.setSample (c, i, filterSample (v, c, sourceValue (src, c, position, pad.mono) * g));
    }

    const float p = juce::jlimit (-1.0f, 1.0f, pad.pan);
    // A pan this close to the centre changes nothing, so a mono sample stays mono.
    if (std::abs (p) >= 0.0005f)
    {
        // Panning needs two sides, so a mono result is copied to both before the gains are
        // applied. Pan 0.5 then leaves the left at 0.5 and the right at 1.
        if (result.getNumChannels() == 1)
        {
            juce::AudioBuffer<float> stereo (2, frames);
            stereo.copyFrom (0, 0, result, 0, 0, frames);
            stereo.copyFrom (1, 0, result, 0, 0, frames);
            result = std::move (stereo);
        }
        result.applyGain (0, 0, frames, juce::jmin (1.0f, 1.0f - p));
        result.applyGain (1, 0, frames, juce::jmin (1.0f, 1.0f + p));
    }
    return result;
}
