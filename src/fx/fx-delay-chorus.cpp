/*
 * Adds echoes, granular echoes or a short modulated delay to a block, in place on at most two
 * channels. The delay path works out time, feedback and mix once per block, then takes the grain,
 * cross-fed or plain loop; the chorus path has its own lines and phase. Each loop reads a line
 * before writing to it, then advances the write position. Positions, filters and phases persist in
 * the unit, so sound carries on across blocks, and the lines must be sized beforehand.
 */
#include "fx/fx-device.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

// NaN and infinities become 0; std::clamp alone would let a NaN through into the lines, where
// feedback keeps it.
float unitValue (float v) noexcept
{
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
}

// Linear read at a delay behind the write position; index N wraps to 0.
float readLine (const std::vector<float>& line, int writePos, double delay) noexcept
{
    const int N = (int)line.size();
    double pos = writePos - delay;
    while (pos < 0.0)
        pos += N;
    // Adding N to a tiny negative position can round to N itself, so the index is held at N - 1.
    const int i0 = std::min ((int)pos, N - 1);
    const int i1 = i0 + 1 >= N ? 0 : i0 + 1;
    const float frac = (float)(pos - (int)pos);
    return line[(size_t)i0] + (line[(size_t)i1] - line[(size_t)i0]) * frac;
}
} // namespace

void FxUnit::processDelay (juce::AudioBuffer<float>& buffer, int start, int n, const FxSettings& s, double bpm) noexcept
{
    const int len = delayLength;
    // A unit prepared without the delay has length 0 and leaves the block untouched here.
    if (len < 4)
        return;

    const double rate = sampleRate;
    const float mix = unitValue (s.mix);
    const float dry = 1.0f - 0.35f * mix;
    const float g = std::clamp (0.88f * unitValue (s.b), 0.0f, 0.88f);
    // The free time runs exponentially from 1 ms to 2000 ms; 0.5 gives about 44.7 ms.
    const double seconds = s.delay.timeSync ? syncedDelaySeconds (s.a, bpm)
                                            : std::pow (2000.0, (double)unitValue (s.delay.freeTime)) * 0.001;
    // At least one sample, since the current slot is written only after the read; at most len - 2,
    // so both samples the interpolation uses are still in the line.
    const float t = (float)std::clamp (seconds * rate, 1.0, (double)len - 2.0);
    const int type = std::clamp (s.type, 0, 3);
    const int channels = std::min (buffer.getNumChannels(), 2);

    if (type == 3)
    {
        processGrainDelay (buffer, start, n, channels, t, g, mix, dry);
        return;
    }

    const bool tape = type == 2;
    const float C = (float)(1.0 - std::exp (-twoPi * (tape ? 3200.0 : 9000.0) / rate));

    // Type 1 on a single channel falls through to the plain loop below.
    if (type == 1 && channels == 2)
    {
        float* left = buffer.getWritePointer (0, start);
        float* right = buffer.getWritePointer (1, start);
        for (int i = 0; i < n; ++i)
        {
            const float l = readLine (delayLines[0], delayPos[0], t);
            const float r = readLine (delayLines[1], delayPos[1], t);
            delayFilter[0] += (r - delayFilter[0]) * C;
            delayFilter[1] += (l - delayFilter[1]) * C;
            const float xL = left[i], xR = right[i];
            // Both inputs enter the left line only, and each line is fed from the other's output:
            // a click returns left after t, right after 2t and left again after 3t, lowered by g
            // and the filter each time.
            delayLines[0][(size_t)delayPos[0]] = (xL + xR) * 0.5f + g * delayFilter[0];
            delayLines[1][(size_t)delayPos[1]] = g * delayFilter[1];
            left[i] = xL * dry + l * mix;
            right[i] = xR * dry + r * mix;
            for (int c = 0; c < 2; ++c)
                if (++delayPos[c] >= len)
                    delayPos[c] = 0;
        }
        return;
    }

    float* data[2] = {buffer.getWritePointer (0, start), channels > 1 ? buffer.getWritePointer (1, start) : nullptr};
    for (int i = 0; i < n; ++i)
    {
        double m = 0.0;
        if (tape)
        {
            tapePhase += 0.6 / rate;
            if (tapePhase >= 1.0)
                tapePhase -= 1.0;
            m = std::sin (twoPi * tapePhase) * rate * 0.0012;
        }
        // The swing of 1.2 ms either way can carry a short time below one sample, so the limits
        // are applied again.
        const double delay = std::clamp ((double)t + m, 1.0, (double)len - 2.0);
        for (int c = 0; c < channels; ++c)
        {
            const float x = data[c][i];
            const float read = readLine (delayLines[c], delayPos[c], delay);
            delayFilter[c] += (read - delayFilter[c]) * C;
            float f = delayFilter[c] * g;
            // For quiet sound 1.4 * 0.72 is about 1.008, so with g at most 0.88 the loop gain
            // stays below 1; loud sound is held within 0.72.
            if (tape)
                f = std::tanh (1.4f * f) * 0.72f;
            delayLines[c][(size_t)delayPos[c]] = x + f;
            data[c][i] = x * dry + read * mix;
            if (++delayPos[c] >= len)
                delayPos[c] = 0;
        }
    }
}

void FxUnit::processGrainDelay (juce::AudioBuffer<float>& buffer, int start, int n, int channels, float t, float g,
                                float mix, float dry) noexcept
{
    const double rate = sampleRate;
    // Grains last 90 ms and start every quarter length: 4320 and 1080 samples at 48000 Hz. About
    // four overlap, so eight slots are enough.
    const int G = std::max (64, (int)(0.09 * rate));
    const int I = std::max (16, G / 4);
    const float J = (float)(0.05 * rate);
    const float dMax = (float)(delayLength - 2);
    const float C7 = (float)(1.0 - std::exp (-twoPi * 7000.0 / rate));

    for (int c = 0; c < channels; ++c)
    {
        float* data = buffer.getWritePointer (c, start);
        auto& line = delayLines[c];
        for (int i = 0; i < n; ++i)
        {
            if (--grainCountdown[c] <= 0)
            {
                grainCountdown[c] = I;
                for (auto& grain : grains[c])
                {
                    if (grain.active)
                        continue;
                    grain.active = true;
                    grain.position = 0;
                    grain.length = G;
                    grain.reverse = random.nextFloat() < 0.25f;
                    const float u = random.nextFloat();
                    float delay = t + (2.0f * u - 1.0f) * J;
                    // A reverse grain's delay grows by nearly 2G over its life, so the start stays
                    // that far below dMax; forward grains share the limit.
                    grain.delay = delay < 1.0f ? 1.0f : std::min (delay, dMax - 2.0f * (float)G);
                    break;
                }
            }

            float sum = 0.0f;
            for (auto& grain : grains[c])
            {
                if (!grain.active)
                    continue;
                // The write position advances by one while this delay grows by two, so the read
                // point steps back one sample each time.
                float delay = grain.delay + (grain.reverse ? 2.0f * (float)grain.position : 0.0f);
                delay = std::clamp (delay, 1.0f, dMax);
                // The window starts at zero, which avoids a click. Four of them a quarter length
                // apart add up to 2, and the factor 0.5 on the sum brings that back to 1.
                const float window =
                    0.5f - 0.5f * std::cos ((float)twoPi * (float)grain.position / (float)grain.length);
                sum += readLine (line, delayPos[c], delay) * window;
                if (++grain.position >= grain.length)
                    grain.active = false;
            }

            const float x = data[i];
            delayFilter[c] += (0.5f * sum - delayFilter[c]) * C7;
            line[(size_t)delayPos[c]] = x + delayFilter[c] * g;
            data[i] = 0.5f * sum * mix + x * dry;
            if (++delayPos[c] >= delayLength)
                delayPos[c] = 0;
        }
    }
}

void FxUnit::processChorus (juce::AudioBuffer<float>& buffer, int start, int n, const FxSettings& s,
                            double bpm) noexcept
{
    const int len = chorusLength;
    if (len < 4 || sampleRate < 1000.0)
        return;

    const double rate = sampleRate;
    const int e = std::clamp (s.type, 0, 2);
    const float mix = unitValue (s.mix);
    const float B = unitValue (s.b);
    const float a = unitValue (s.a);

    struct ChorusType
    {
        double k, base;
    };
    constexpr ChorusType rates[3] = {{4.0, 0.15}, {4.0, 0.05}, {7.0, 0.15}};
    // When synced, one cycle lasts the chosen note: a 1/4 at 120 bpm is 0.5 s, so 2 Hz.
    const double lfoHz =
        s.delay.rateSync ? 1.0 / std::max (syncedDelaySeconds (a, bpm), 0.01) : a * rates[e].k + rates[e].base;

    // The sweep below runs from 0 to 1, so centre is the shortest delay and centre + depth the
    // longest. Type 0 at full B reaches 12 + 12.8 = 24.8 ms, inside the 50 ms lines; a much wider
    // sweep would need longer ones.
    double depth, centre;
    float feedback = 0.0f, dry = 1.0f - 0.25f * mix;
    if (e == 0)
    {
        depth = 0.012 * B + 0.0008;
        centre = 0.012;
    }
    else if (e == 1)
    {
        depth = 0.004 * B + 0.0002;
        centre = 0.001;
        feedback = 0.55f + 0.3f * B;
    }
    else
    {
        depth = 0.005 * B + 0.0003;
        centre = 0.006;
        dry = 1.0f - mix;
    }

    const int channels = std::min (buffer.getNumChannels(), 2);
    float* data[2] = {buffer.getWritePointer (0, start), channels > 1 ? buffer.getWritePointer (1, start) : nullptr};
    const float step = (float)(lfoHz / rate);

    for (int i = 0; i < n; ++i)
    {
        chorusPhase += step;
        if (chorusPhase >= 1.0f)
            chorusPhase -= std::floor (chorusPhase);
        for (int j = 0; j < channels; ++j)
        {
            // The second channel runs 0.37 of a cycle ahead, so the two sides sweep differently.
            const double delay =
                (std::sin (twoPi * (chorusPhase + 0.37 * j)) * 0.5 + 0.5) * depth * rate + centre * rate;
            const float y = readLine (chorusLines[j], chorusPos[j], std::clamp (delay, 1.0, (double)len - 2.0));
            const float x = data[j][i];
            chorusFeedback[j] = y * feedback;
            chorusLines[j][(size_t)chorusPos[j]] = x + chorusFeedback[j];
            data[j][i] = x * dry + y * mix;
            if (++chorusPos[j] >= len)
                chorusPos[j] = 0;
        }
    }
}
