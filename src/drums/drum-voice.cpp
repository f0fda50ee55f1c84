/*
 * Plays one drum pad sample into output channels, with pitch, envelope, short edge fades, filters
 * and balance, and also renders a pad to a buffer offline. For live playing, prepare turns the
 * pad's settings into voice state and renderRun then takes samples one by one: beginSample handles
 * the region's end, the gate and the envelope, sampleGain works out the gain, and the source is
 * read, filtered and added. That order matters, because the envelope and fades depend on counters
 * that the same sample moves. The offline render shares the region, envelope and filter helpers
 * but steps through the source by itself.
 */
#include "drums/drum-voice.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int maxChannels = DrumVoice::maxChannels;

// fitEnvelope turns seconds into samples with this, so a rate that is unset or absurdly low still
// gives stages of a sensible length.
double usableRate (double rate) noexcept
{
    return rate < 1000.0 ? 48000.0 : rate;
}

// Maps the 0..1 control to Hz on an exponential curve, where 0 means the filter is off. For 0.5 it
// gives 40 * 2^3.6, about 485 Hz, and for 1 about 5880 Hz.
float lowCutFor (float low) noexcept
{
    const float l = juce::jlimit (0.0f, 1.0f, low);
    return l < 0.001f ? 0.0f : 40.0f * std::pow (2.0f, 7.2f * l);
}

// Runs downwards, so a higher control value cuts more: 0.5 gives 16000 * 0.5^2.5, about 2828 Hz,
// and 1 gives 500 Hz. Again 0 stands for off.
float highCutFor (float high) noexcept
{
    const float h = juce::jlimit (0.0f, 1.0f, high);
    return h < 0.001f ? 0.0f : 16000.0f * std::pow (0.5f, 5.0f * h);
}

// The played part of a sample in source frames. `end` is exclusive and stays inside the buffer,
// while `frames` is the rounded length before that clamp and can be 0 for a tiny buffer.
struct Region
{
    int first = 0;
    double end = 0.0;
    int frames = 0;
};

// Needs n of at least 1, or the clamps have no valid range. With n = 1000, a start of 0.25 and a
// length of 1, the length is cut to 0.75, giving first 250, frames 750 and end 1000. The end is
// held at least one frame past the start, so the region is not empty even when `frames` rounds to
// 0.
Region regionOf (const DrumPadTone& pad, int n) noexcept
{
    Region r;
    const float start = juce::jlimit (0.0f, 0.95f, pad.regionStart);
    r.first = juce::jlimit (0, n - 1, (int)std::round (start * n));
    const float l = pad.length < 0.05f ? 0.05f : juce::jmin (pad.length, 1.0f - start);
    r.frames = (int)std::round (l * n);
    r.end = juce::jlimit (r.first + 1, n, r.first + r.frames);
    return r;
}

// The filter coefficients for the voice's current frequencies and rate.
void updateFilterCoefficients (DrumVoice& v) noexcept
{
    const float rate = (float)v.rate;
    // The exponentials are worked out again only when a frequency or the rate differs from the one
    // they were made for, which keeps this cheap enough to call per sample.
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
    // s1 tracks the lows of x and s2 the lows of what remains, so taking both away leaves the
    // highs. From zero state with a = 0.5 and x = 1, s1 becomes 0.5, s2 becomes 0.25 and the
    // result is 0.25.
    const float a = v.lowA;
    float& s1 = v.lowState[set][0];
    float& s2 = v.lowState[set][1];
    s1 += (x - s1) * (1.0f - a);
    s2 += ((x - s1) - s2) * (1.0f - a);
    return x - s1 - s2;
}

inline float highCutStep (DrumVoice& v, int set, float x) noexcept
{
    const float a = v.highA;
    float& s3 = v.highState[set][0];
    float& s4 = v.highState[set][1];
    s3 += (x - s3) * (1.0f - a);
    s4 += (s3 - s4) * (1.0f - a);
    return s4;
}

// One sample of a voice's filters for output channel c.
float filterSample (DrumVoice& v, int c, float x) noexcept
{
    // The voice holds two sets of filter state, so the channel's parity picks one and the index
    // stays in range.
    const int set = c & 1;
    const float rate = (float)v.rate;
    updateFilterCoefficients (v);
    if (v.lowCutHz >= 10.0f && rate >= 1000.0f)
        x = lowCutStep (v, set, x);
    // A cut close to half the rate is left out: at 22050 Hz the limit is 9922.5, so a 10000 Hz cut
    // does nothing.
    if (v.highCutHz >= 10.0f && v.highCutHz < 0.45f * rate)
        x = highCutStep (v, set, x);
    return x;
}

// Advances the envelope one sample; false once the voice has ended.
bool advanceEnvelope (DrumVoice& v) noexcept
{
    // A release overrides the stages. From level 0.8 over 4 samples, the calls give 0.6, 0.4 and
    // 0.2, and the fourth reaches 0 and ends the voice. A length of 0 ends it on the first call.
    if (v.releasing)
    {
        if (v.releaseLength > 0.0)
        {
            v.releaseCount += 1.0;
            v.level = (float)(1.0 - juce::jlimit (0.0, 1.0, v.releaseCount / v.releaseLength)) * v.releaseStartLevel;
            if (v.releaseCount < v.releaseLength)
                return true;
        }
        v.level = 0.0f;
        if (v.loops)
            return true; // silent until the region's end, where the next repeat begins
        v.active = false;
        return false;
    }
    // One stage is handled per call, and a stage of zero length uses its call to set its final
    // level and move on. With a sustain of 0.5 and a decay of 4 samples the levels run 0.875,
    // 0.75, 0.625, 0.5.
    switch (v.stage)
    {
    case 0:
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
    // Starts the note's own release early enough to finish with the note: with a note of 1000
    // samples and a release of 200, it begins when `elapsed` is 800. The level set above still
    // holds for this sample. The length is refitted to what is left, at least 1, so the division
    // in the release branch is sound.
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
    const double pos = juce::jlimit (0.0, (double)(frames - 1), position);
    if (mono && n > 1)
    {
        float sum = 0.0f;
        for (int m = 0; m < n; ++m)
            sum += interpolateCubic (src.getReadPointer (m), frames, pos);
        return sum / (float)n;
    }
    const int m = juce::jlimit (0, n - 1, c < n ? c : c % juce::jmax (n, 1));
    return interpolateCubic (src.getReadPointer (m), frames, pos);
}

// Fades from the level the voice has now, so a release during the attack or decay does not jump.
// Clearing the gate countdown keeps the gate from firing a second time.
void releaseVoice (DrumVoice& v, double length) noexcept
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
    // The end is checked before the envelope moves, so a loop's first new sample already runs on
    // the restarted envelope.
    if (v.position >= v.end)
    {
        if (!v.loops)
        {
            v.active = false;
            return false;
        }
        v.restartLoop();
    }
    // The gate counts down only while the voice is not releasing. When it runs out, the fade lasts
    // at least 240 samples (5 ms at 48 kHz), so a pad with no release is not chopped off.
    if (v.gateCountdown > 0.0 && !v.releasing)
    {
        v.gateCountdown -= 1.0;
        if (v.gateCountdown <= 0.0)
            releaseVoice (v, juce::jmax (240.0, v.releaseLength));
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
    if (v.rendered < v.fadeInLength)
        g *= (float)(v.rendered / v.fadeInLength);
    // Remaining source frames divided by the step give the output samples left. At 48 kHz the fade
    // spans 96 samples, so with 48 left the gain is halved.
    if (v.increment != 0.0 && v.rate >= 1000.0)
    {
        const double r = std::abs (v.end - v.position) / std::abs (v.increment);
        const double f = v.rate * 0.002;
        if (f > r)
            g *= (float)juce::jmax (r / f, 0.0);
    }
    // Counted after use, so the first sample of a fade in has a gain of 0. restartLoop sets the
    // count back, which fades each repeat in again.
    v.rendered += 1.0;
    return g;
}

// One sample the general way, for a source the run does not lay out (no frames, or more
// channels than a bus has).
void renderSampleSlow (DrumVoice& v, float* const* channels, int channelCount, int index, float drum, float sequence,
                       float& peak) noexcept
{
    if (!beginSample (v))
        return;

    const float g = sampleGain (v, juce::jlimit (0.0f, 1.0f, drum), juce::jlimit (0.0f, 1.0f, sequence));

    const auto& src = *v.buffer;
    for (int c = 0; c < channelCount; ++c)
    {
        if (channels[c] == nullptr)
            continue;
        // A balance, not a pan law: the centre leaves both sides at 1, and a pan of 0.5 halves the
        // left while the right stays at 1. Channels past the second are not touched.
        const float panGain = c == 0   ? juce::jmin (1.0f, 1.0f - v.pan)
                              : c == 1 ? juce::jmin (1.0f, 1.0f + v.pan)
                                       : 1.0f;
        const float value = filterSample (v, c, sourceValue (src, c, v.position, v.mono) * g * panGain);
        channels[c][index] += value;
        peak = juce::jmax (peak, std::abs (value));
    }
    v.position += v.increment;
}
} // namespace

void DrumVoice::resetKeepingBuffer() noexcept
{
    position = 0.0;
    increment = 1.0;
    end = 0.0;
    gain = velocity = level = sustain = 1.0f;
    releaseStartLevel = 0.0f;
    attackLength = decayLength = releaseLength = 0.0;
    attackCount = decayCount = releaseCount = 0.0;
    elapsed = noteLength = 0.0;
    stage = 2;
    backwards = releasing = active = fromSequencer = loops = false;
    loopFirst = 0;
    noteRelease = 0.0;
    gateCountdown = fadeInLength = rendered = 0.0;
    pan = 0.0f;
    mono = false;
    lowCutHz = highCutHz = 0.0f;
    rate = 48000.0;
    std::memset (lowState, 0, sizeof (lowState));
    std::memset (highState, 0, sizeof (highState));
    // A negative frequency matches no real cut, so the next filter use has to work the
    // coefficients out.
    lowAHz = highAHz = -1.0f;
    coefficientRate = 0.0;
}

// Shares the note's length out in a fixed order: release first, then attack, then decay, each
// taking at most what is left. A note of 4800 samples at 48 kHz with 0.05 s release, 0.03 s attack
// and 0.03 s decay gets 2400, 1440 and the remaining 960. `rate` and `noteLength` must be set
// before the call.
void DrumVoice::fitEnvelope (const DrumPadTone& pad, bool keepStage) noexcept
{
    auto& v = *this;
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
    v.noteRelease = release;
    // A sounding voice keeps its stage, level and counters, so the new lengths apply from where it
    // stands. A release under way owns `releaseLength`, which is therefore left alone.
    if (keepStage)
    {
        if (!v.releasing)
            v.releaseLength = release;
        return;
    }
    v.releaseLength = release;
    v.attackCount = v.decayCount = v.releaseCount = v.elapsed = 0.0;
    v.releasing = false;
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

// The loop flag, gate, rendered count and filter memory are not set here; resetKeepingBuffer
// clears them. Nor is the `buffer` member, which the parameter hides and without which renderRun
// plays nothing.
bool DrumVoice::prepare (const DrumPadTone& pad, const juce::AudioBuffer<float>& buffer, double sourceRate,
                         double outputRate, float velocityIn) noexcept
{
    auto& v = *this;
    float velocity = velocityIn;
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
    // Source frames per output sample, with pitch in semitones and fine in hundredths of one. A
    // 44100 Hz sample played at 48000 Hz and 12 semitones up steps by 0.91875 * 2 = 1.8375.
    v.increment = sourceRate / outputRate * std::pow (2.0, ((double)pad.fine / 100.0 + pad.pitch) / 12.0);
    v.backwards = false;
    v.active = v.increment != 0.0;
    v.position = region.first;
    v.loopFirst = region.first;
    v.end = region.end;
    v.lowCutHz = lowCutFor (pad.low);
    v.highCutHz = highCutFor (pad.high);
    // The fade in (72 samples at 48 kHz) is there to avoid a click when playback starts mid-sample
    // or on a loud first frame. A sample that begins near silence at frame 0 goes without it and
    // keeps its attack.
    float firstPeak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        firstPeak = juce::jmax (firstPeak, std::abs (buffer.getSample (c, region.first)));
    v.fadeInLength = (region.first > 0 || firstPeak > 0.02f) ? outputRate * 0.0015 : 0.0;
    // Measured in output samples, so a region of 1000 frames at a step of 2 lasts 500. fitEnvelope
    // reads it, so it has to come first.
    v.noteLength = std::abs (v.end - region.first) / std::abs (v.increment == 0.0 ? 1.0 : v.increment);
    fitEnvelope (pad, false);
    return v.active;
}

// Samples [from, to) of one voice. Everything that cannot change within the run (the pan
// gains, the source channels, the filter coefficients) is worked out once; what changes per
// sample is worked out in the order of one sample at a time, so the run gives those samples bit
// for bit.
void DrumVoice::renderRun (float* const* channels, int channelCount, int from, int to, float drum, float sequence,
                           float& peak) noexcept
{
    auto& v = *this;
    if (!v.active || v.buffer == nullptr || channelCount < 1 || from >= to)
        return;
    // The arrays below have a fixed size on the stack, which is why the output count is capped
    // here and a source with more channels takes the slow path.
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
    float panGain[maxChannels];
    int sourceOf[maxChannels];
    for (int c = 0; c < channelCount; ++c)
    {
        panGain[c] = c == 0 ? juce::jmin (1.0f, 1.0f - v.pan) : c == 1 ? juce::jmin (1.0f, 1.0f + v.pan) : 1.0f;
        sourceOf[c] = juce::jlimit (0, sourceCount - 1, c < sourceCount ? c : c % juce::jmax (sourceCount, 1));
    }
    updateFilterCoefficients (v);
    const float rate = (float)v.rate;
    const bool lowOn = v.lowCutHz >= 10.0f && rate >= 1000.0f;
    const bool highOn = v.highCutHz >= 10.0f && v.highCutHz < 0.45f * rate;
    // Limited to 0..1 here, so a stored level above 1 plays as 1.
    const float drumGain = juce::jlimit (0.0f, 1.0f, drum);
    const float sequenceGain = juce::jlimit (0.0f, 1.0f, sequence);

    for (int i = from; i < to; ++i)
    {
        // beginSample returns false only after it has made the voice inactive, so the rest of the
        // run has nothing to add.
        if (!beginSample (v))
            return;

        const float g = sampleGain (v, drumGain, sequenceGain);

        // The cubic read of every source channel at the position (the same arithmetic as
        // interpolateCubic, whose clamps a position inside the sample never reaches).
        const double pos = juce::jlimit (0.0, (double)(frames - 1), v.position);
        // Splits the position into a whole frame and a fraction: 12.25 gives k = 12 and t = 0.25.
        int k = (int)pos;
        if ((double)k > pos)
            --k;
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
            float x = (average ? mixed : read[sourceOf[c]]) * g * panGain[c];
            const int set = c & 1;
            if (lowOn)
                x = lowCutStep (v, set, x);
            if (highOn)
                x = highCutStep (v, set, x);
            channels[c][i] += x;
            // The peak is that of this voice's own output, not of the mix in the channel, and it
            // builds on the value the caller passed in.
            peak = juce::jmax (peak, std::abs (x));
        }
        v.position += v.increment;
    }
}

// The stored velocity is multiplied in again, so a volume edit keeps how hard the pad was hit.
// Position, step and region stay as prepare set them, and a voice already releasing keeps its
// fade.
void DrumVoice::followPad (const DrumPadTone& pad, double outputRate) noexcept
{
    gain = juce::jlimit (0.0f, 1.0f, pad.volume) * velocity;
    pan = juce::jlimit (-1.0f, 1.0f, pad.pan);
    mono = pad.mono;
    lowCutHz = lowCutFor (pad.low);
    highCutHz = highCutFor (pad.high);
    rate = outputRate;
    if (!releasing)
        fitEnvelope (pad, true);
}

void DrumVoice::startRelease (double samples) noexcept
{
    // Cleared first, because a looped voice that finishes a release waits in silence and then
    // starts again instead of ending.
    loops = false;
    releaseVoice (*this, samples);
}

void DrumVoice::restartLoop() noexcept
{
    const double span = end - loopFirst;
    const double over = position - end;
    // With a region from 100 to 200, a position of 203 restarts at 103. A step larger than the
    // region can overshoot by more than its length: 450 is 250 over, which fmod brings down to 50,
    // so play resumes at 150.
    position = loopFirst + (span > 0.0 && over >= span ? std::fmod (over, span) : over);
    releasing = false;
    // Starting a release overwrites `releaseLength`, so the repeat takes the note's own value
    // back.
    releaseLength = noteRelease;
    attackCount = decayCount = releaseCount = elapsed = rendered = 0.0;
    if (attackLength > 0.0)
    {
        stage = 0;
        level = 0.0f;
    }
    else if (decayLength > 0.0)
    {
        stage = 1;
        level = 1.0f;
    }
    else
    {
        stage = 2;
        level = sustain;
    }
}

// ---- Offline render of one pad ----

juce::AudioBuffer<float> renderDrumPadOffline (const DrumPadSound& pad)
{
    if (pad.sample == nullptr || pad.sample->getNumSamples() < 1 || pad.sampleRate < 1000.0)
        return {};
    const auto& src = *pad.sample;
    const auto region = regionOf (pad, src.getNumSamples());
    // No rate ratio here, since the result stays at the sample's own rate. Twelve semitones up
    // gives a step of 2 and half as many frames.
    const double increment = std::pow (2.0, ((double)pad.fine / 100.0 + pad.pitch) / 12.0);
    const int frames = juce::jmax (1, (int)std::round (juce::jmax (region.frames, 1) / increment));
    juce::AudioBuffer<float> result (src.getNumChannels(), frames);
    // If the envelope ends early the loop stops, and the frames after that stay silent because of
    // this clear.
    result.clear();

    DrumVoice v;
    v.rate = pad.sampleRate;
    // The envelope is fitted to the output length, so the release ends with the file.
    v.noteLength = frames;
    v.lowCutHz = lowCutFor (pad.low);
    v.highCutHz = highCutFor (pad.high);
    v.fitEnvelope (pad, false);
    v.active = true;
    const float volume = juce::jlimit (0.0f, 1.0f, pad.volume);
    for (int i = 0; i < frames; ++i)
    {
        if (!advanceEnvelope (v))
            break;
        const double position = region.first + i * increment;
        const float g = volume * juce::jlimit (0.0f, 1.0f, v.level);
        for (int c = 0; c < result.getNumChannels(); ++c)
            result.setSample (c, i, filterSample (v, c, sourceValue (src, c, position, pad.mono) * g));
    }

    const float p = juce::jlimit (-1.0f, 1.0f, pad.pan);
    // A pan this near the centre counts as none, so a one-channel pad stays one channel. Otherwise
    // it is doubled first, as a balance needs two sides.
    if (std::abs (p) >= 0.0005f)
    {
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
