/*
 * Cuts the input into tempo-timed slices and replays, repeats, reverses or mutes them, or else
 * crushes or gates it, in place. process() picks one kind per block, clears the running state when
 * the kind changes and reports meter values through two atomics. The slice kinds share one clock,
 * position within sliceLength: dry input goes into capture, and at the slice end it is copied to
 * previous for the next slice to play. prepare() must run first, since it sizes those buffers.
 * Offline rendering uses process() on a fresh unit, except for Reverse, which mirrors the whole
 * sound.
 */
#include "fx/glitch-unit.h"

#include <algorithm>
#include <cmath>

namespace
{
float unitValue (float v) noexcept
{
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
}
} // namespace

// Rounds to the nearest of six positions: 0.5 gives 2.5, which lround takes away from zero to 3.
// Non-finite input gives 0, so the result always fits a six-entry table.
int toSixStep (float x) noexcept
{
    return (int)std::lround (5.0f * unitValue (x));
}

void GlitchUnit::prepare (double rate)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    // Two seconds is the longest slice computeSliceLength() asks for, and 8 spare samples leave
    // room for rounding: 96008 in total at 48 kHz.
    const size_t size = (size_t)std::ceil (2.0 * sampleRate) + 8;
    for (int c = 0; c < 2; ++c)
    {
        capture[c].assign (size, 0.0f);
        previous[c].assign (size, 0.0f);
    }
    reset();
    prepared = true;
}

// Leaves lastKind and prepared alone; process() calls this on a change of kind and then records
// the new one itself.
void GlitchUnit::reset() noexcept
{
    stepIndex = position = sliceLength = 0;
    gateEnvelope = gateGain = 0.0f;
    holdCounter = 0;
    captured = false;
    crush.reset();
    for (int c = 0; c < 2; ++c)
    {
        std::fill (capture[c].begin(), capture[c].end(), 0.0f);
        std::fill (previous[c].begin(), previous[c].end(), 0.0f);
    }
}

void GlitchUnit::publish (float peak, float reduction) noexcept
{
    gateInputPeak.exchange (peak);
    gateReduction.exchange (reduction);
}

// Turns the size control into samples. With a = 0.5 the index is 3, one beat, so 120 BPM at 48 kHz
// gives 0.5 s or 24000 samples; four beats at 60 BPM would last 4 s and are held at 2 s.
int GlitchUnit::computeSliceLength (float a, double tempo) const noexcept
{
    static constexpr double beatsTable[6] = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0};
    // The negated comparison makes a NaN tempo take the 120 BPM default too.
    const double bpm = !(tempo > 0.0) ? 120.0 : std::clamp (tempo, 20.0, 300.0);
    const double seconds = std::clamp (beatsTable[toSixStep (a)] * 60.0 / bpm, 0.01, 2.0);
    const long long length = std::llround (seconds * sampleRate);
    const int maxLength = std::max ((int)capture[0].size() - 2, 32);
    return (int)std::clamp<long long> (length, 32, maxLength);
}

// previous still holds a slice of the old length, so captured drops until a full new one is
// recorded. stepIndex stays, and the step pattern keeps its place.
void GlitchUnit::restartSliceIfChanged (int n) noexcept
{
    if (n != sliceLength)
    {
        sliceLength = n;
        position = 0;
        captured = false;
    }
}

// Runs a pattern of 16 steps, one 4-bit code per slice, with step 0 in the lowest bits. Code 0 is
// dry, 1 replays the last slice, 2 to 4 repeat the first half, quarter or eighth of the current
// one, 5 plays the last slice backwards, 6 mutes, and the rest pass the input. Fades cross between
// wet and dry, so they land on the live input.
void GlitchUnit::stutter (juce::AudioBuffer<float>& buffer, int start, int count, const GlitchSettings& s,
                          int n) noexcept
{
    restartSliceIfChanged (n);
    const float mix = unitValue (s.glitchB);
    const int fade = (int)std::lround (sampleRate * 0.003);
    const int channels = std::min (buffer.getNumChannels(), 2);
    const auto steps = (uint64_t)s.glitchSteps;

    for (int i = 0; i < count; ++i)
    {
        // Wrapping before the sample is handled keeps position below n for the reads and writes
        // that follow.
        if (position >= n)
        {
            for (int c = 0; c < 2; ++c)
                std::copy (capture[c].begin(), capture[c].begin() + n, previous[c].begin());
            captured = true;
            position = 0;
            stepIndex = (stepIndex + 1) % 16;
        }

        const int step = (int)((steps >> (4 * stepIndex)) & 0xf);
        const bool repeat = step >= 2 && step <= 4;
        // With n = 24000, code 3 gives o = 6000: the first 6000 samples pass live and then sound
        // three more times.
        const int o = repeat ? std::max (1, n / (step == 2 ? 2 : step == 3 ? 4 : 8)) : n;
        // About 3 ms, but at most a quarter of the piece so the two fades cannot meet, and at
        // least 1 because it is a divisor.
        const int t = o / 4 < 1 ? 1 : std::min (std::max (fade, 1), o / 4);

        // A run of muted steps is one silence: it fades in and out only at the run's edges, so no
        // dry sound slips through between two of them. The first slice after a start fades in.
        const auto stepAt = [steps] (int index) { return (int)((steps >> (4 * (index & 15))) & 0xf); };
        const bool mute = step == 6;
        const bool fadeIn = !mute || !captured || stepAt (stepIndex + 15) != 6;
        const bool fadeOut = !mute || stepAt (stepIndex + 1) != 6;

        float u = 0.0f;
        if (step != 0)
        {
            const int v = repeat ? position % o : position;
            const int length = repeat ? o : n;
            if (v < t && fadeIn)
                u = (float)v / (float)t;
            else if (v > length - t && fadeOut)
                u = std::max ((float)(length - v) / (float)t, 0.0f);
            else
                u = 1.0f;
        }

        for (int c = 0; c < channels; ++c)
        {
            float* data = buffer.getWritePointer (c, start);
            const float w = data[i];
            capture[c][(size_t)position] = w;
            float wet = w;
            switch (step)
            {
            case 1:
                wet = captured ? previous[c][(size_t)position] : w;
                break;
            case 2:
            case 3:
            case 4:
                // After the first o samples the index points into the part of this slice already
                // recorded, so repeats work even before a previous slice exists.
                wet = position < o ? w : capture[c][(size_t)(position % o)];
                break;
            case 5:
                wet = captured ? previous[c][(size_t)(n - 1 - position)] : w;
                break;
            case 6:
                wet = 0.0f;
                break;
            default:
                break;
            }
            data[i] = w + (wet - w) * mix * u;
        }
        ++position;
    }
}

// Plays the last full slice while recording the next, and passes the input until the first one is
// complete. Unlike in stutter(), the window fades the wet sound to silence, so at full mix the
// output dips to zero at each seam.
void GlitchUnit::slicePlayer (juce::AudioBuffer<float>& buffer, int start, int count, float b, int n,
                              bool reverse) noexcept
{
    restartSliceIfChanged (n);
    const float mix = unitValue (b);
    const int h = n / 8 < 1 ? 1 : std::min (std::max ((int)std::lround (sampleRate * 0.004), 1), n / 8);
    const int channels = std::min (buffer.getNumChannels(), 2);
    const float pi = juce::MathConstants<float>::pi;

    for (int i = 0; i < count; ++i)
    {
        if (position >= n)
        {
            for (int c = 0; c < 2; ++c)
                std::copy (capture[c].begin(), capture[c].begin() + n, previous[c].begin());
            captured = true;
            position = 0;
        }

        float m = 1.0f;
        if (position < h)
            m = 0.5f - 0.5f * std::cos (pi * (float)position / (float)h);
        else if (position > n - h)
            m = 0.5f - 0.5f * std::cos (pi * (float)(n - position) / (float)h);

        for (int c = 0; c < channels; ++c)
        {
            float* data = buffer.getWritePointer (c, start);
            const float t = data[i];
            const float u = captured ? m * previous[c][(size_t)(reverse ? n - 1 - position : position)] : t;
            capture[c][(size_t)position] = t;
            data[i] = t + (u - t) * mix;
        }
        ++position;
    }
}

// Opens when the envelope reaches the threshold, and starts to close once the hold count has run
// out below a level 4 dB lower. One gain, taken from the louder channel, drives both and keeps the
// stereo balance.
void GlitchUnit::gate (juce::AudioBuffer<float>& buffer, int start, int count, const GlitchSettings& s) noexcept
{
    const double rate = sampleRate;
    const float d = unitValue (s.glitchA);
    // The control spans -80 to 0 dB: 0.5 is -40 dB, a linear level of 0.01.
    const float threshold = std::pow (10.0f, (80.0f * d - 80.0f) / 20.0f);
    const float closeLevel = threshold * std::pow (10.0f, -0.2f);
    // Exponential ranges: attack 0.1 to 100 ms, release 5 ms to 2 s. A release control of 0.5
    // gives 0.005 * 20 = 0.1 s.
    const double attack = 0.0001 * std::pow (1000.0, (double)unitValue (s.glitchC));
    const double release = 0.005 * std::pow (400.0, (double)unitValue (s.glitchB));
    const float ha = (float)std::exp (-1.0 / (attack * rate));
    const float hr = (float)std::exp (-1.0 / (release * rate));
    const float fall = (float)std::exp (-1.0 / (0.002 * rate));
    const int hold = (int)std::lround (0.01 * rate);
    const int channels = std::min (buffer.getNumChannels(), 2);

    float blockPeak = 0.0f;
    double sumReduced = 0.0, sumPeak = 0.0;
    for (int i = 0; i < count; ++i)
    {
        float p = 0.0f;
        for (int c = 0; c < channels; ++c)
            p = std::max (p, std::abs (buffer.getSample (c, start + i)));
        // An infinite peak would stay in gateEnvelope for good, so it is measured as silence.
        if (!std::isfinite (p))
            p = 0.0f;

        gateEnvelope = p > gateEnvelope ? p : gateEnvelope + (p - gateEnvelope) * (1.0f - fall);
        // Between closeLevel and threshold the counter neither refills nor runs down, so a level
        // hovering there does not close an open gate.
        if (gateEnvelope >= threshold)
            holdCounter = hold;
        else if (gateEnvelope < closeLevel && holdCounter > 0)
            --holdCounter;

        if (gateEnvelope >= threshold || holdCounter > 0)
            gateGain += (1.0f - gateGain) * (1.0f - ha);
        else
            gateGain += (0.0f - gateGain) * (1.0f - hr);

        for (int c = 0; c < channels; ++c)
            buffer.getWritePointer (c, start)[i] *= gateGain;

        blockPeak = std::max (blockPeak, p);
        sumReduced += (1.0 - gateGain) * p;
        sumPeak += p;
    }
    // The average is weighted by input peak, so silent samples do not count: a gain of 0.25
    // throughout reports 0.75. A nearly silent block reports 0.
    publish (blockPeak, sumPeak <= 1.0e-6 ? 0.0f : (float)(sumReduced / sumPeak));
}

void GlitchUnit::process (GlitchUnit& unit, juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                          const GlitchSettings& s, double tempo) noexcept
{
    const int kind = s.glitchKind;
    if (!s.glitchOn || kind < 1 || kind > 4 || numSamples < 1 || buffer.getNumChannels() < 1 || !unit.prepared)
    {
        unit.publish (0.0f, 0.0f);
        return;
    }
    juce::ScopedNoDenormals noDenormals;

    // The kinds share position, captured and the buffers, so what one kind left behind must be
    // cleared before another reads it.
    if (kind != unit.lastKind)
    {
        unit.reset();
        unit.lastKind = kind;
    }

    switch (kind)
    {
    case 2:
        unit.publish (0.0f, 0.0f);
        if (unit.liveBus)
            unit.slicePlayer (buffer, startSample, numSamples, s.glitchB, unit.computeSliceLength (s.glitchA, tempo),
                              true);
        break;
    case 3:
        crushBlock (unit.crush, buffer, startSample, numSamples, s.glitchA, s.glitchB, s.glitchStyle, s.glitchFilter,
                    s.glitchTone, s.glitchMix, unit.sampleRate);
        unit.publish (0.0f, 0.0f);
        break;
    case 4:
        unit.gate (buffer, startSample, numSamples, s);
        break;
    // Only kind 1 gets here. Without a step pattern it replays the last slice forwards, mixed by
    // glitchB.
    default:
    {
        const int n = unit.computeSliceLength (s.glitchA, tempo);
        if (s.glitchSteps != 0)
            unit.stutter (buffer, startSample, numSamples, s, n);
        else
            unit.slicePlayer (buffer, startSample, numSamples, s.glitchB, n, false);
        unit.publish (0.0f, 0.0f);
        break;
    }
    }
}

void GlitchUnit::renderOffline (juce::AudioBuffer<float>& buffer, double rate, const GlitchSettings& s, double tempo)
{
    if (isWholeSoundReverse (s))
        blendWithReverse (buffer, s.glitchB);
    else
        runOfflineStage (buffer, offlineStage (rate, s, tempo));
}

bool GlitchUnit::isWholeSoundReverse (const GlitchSettings& s) noexcept
{
    return s.glitchOn && s.glitchKind == 2;
}

// The stage takes ownership of its unit, and the lambda copies the settings and tempo, so neither
// depends on the caller's variables.
std::unique_ptr<OfflineStage> GlitchUnit::offlineStage (double rate, const GlitchSettings& s, double tempo)
{
    if (!s.glitchOn || s.glitchKind < 1 || s.glitchKind > 4 || s.glitchKind == 2)
        return nullptr;
    auto unit = std::make_unique<GlitchUnit>();
    unit->prepare (rate);
    return makeOfflineStage (std::move (unit), [s, tempo] (GlitchUnit& u, juce::AudioBuffer<float>& b, int start, int n)
                             { process (u, b, start, n, s, tempo); });
}

// The copy is needed because each output mixes two mirrored inputs, one of which may already be
// overwritten. With amount 0.25, 1 2 3 4 becomes 1.75 2.25 2.75 3.25.
void GlitchUnit::blendWithReverse (juce::AudioBuffer<float>& buffer, float amount)
{
    const float a = unitValue (amount);
    const int n = buffer.getNumSamples();
    if (a <= 0.0001f || n < 2)
        return;
    std::vector<float> copy ((size_t)n);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* data = buffer.getWritePointer (c);
        std::copy (data, data + n, copy.begin());
        for (int i = 0; i < n; ++i)
            data[i] = copy[(size_t)i] + (copy[(size_t)(n - 1 - i)] - copy[(size_t)i]) * a;
    }
}
