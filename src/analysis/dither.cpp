/*
 * Rounds samples in place to the grid of a bit depth, with random noise added first. The
 * constructor gives each channel its own generator, moved by stepsAhead to the draw where a
 * channel-after-channel pass would have reached it; process then carries that generator and the
 * error from block to block.
 */
#include "analysis/dither.h"

#include <cmath>

namespace
{
// juce::Random's generator stepped `steps` times at once: s -> a s + c modulo 2^48, composed by
// squaring, as its nextInt steps it one draw at a time.
juce::int64 stepsAhead (juce::int64 seed, juce::uint64 steps) noexcept
{
    // Unsigned products wrap at 2^64, a multiple of 2^48, so the masked low bits stay exact.
    constexpr juce::uint64 mask = 0xffffffffffffULL;
    juce::uint64 a = 0x5deece66dULL, c = 11, accA = 1, accC = 0;
    for (; steps > 0; steps >>= 1)
    {
        // a and c hold the map for 1, 2, 4... steps: 5 steps join the 1-step and 4-step maps.
        if ((steps & 1) != 0)
        {
            accA = (accA * a) & mask;
            accC = (accC * a + c) & mask;
        }
        // Needs the old a, so it comes before a is squared.
        c = ((a + 1) * c) & mask;
        a = (a * a) & mask;
    }
    return (juce::int64) ((accA * (juce::uint64)seed + accC) & mask);
}
} // namespace

Ditherer::Ditherer (int bitDepth, int ditherKind, int numChannels, juce::int64 frames, juce::int64 seed)
    : kind (ditherKind)
{
    if (bitDepth < 2 || bitDepth > 31 || kind < 1 || kind > 3 || numChannels < 1)
        return;
    active = true;
    scale = std::ldexp (1.0, bitDepth - 1);
    lsb = 1.0 / scale;
    juce::Random first;
    if (seed != 0)
        first.setSeed (seed);
    else
        first.setSeedRandomly();
    // The whole pass draws one number a sample (kind 1) or two, channel after channel.
    const auto drawsPerChannel = (juce::uint64)juce::jmax ((juce::int64)0, frames) * (kind == 1 ? 1u : 2u);
    // With 1000 frames of kind 2, channel 1 starts 2000 draws in.
    channels.resize ((size_t)numChannels);
    for (int c = 0; c < numChannels; ++c)
        channels[(size_t)c].random.setSeed (c == 0 ? first.getSeed()
                                                   : stepsAhead (first.getSeed(), drawsPerChannel * (juce::uint64)c));
}

void Ditherer::process (int channel, float* samples, int count) noexcept
{
    if (!active || channel < 0 || channel >= (int)channels.size())
        return;
    auto& state = channels[(size_t)channel];
    auto& random = state.random;
    const auto uniform = [&random] { return (double)(juce::uint32)random.nextInt() / 4294967296.0; };
    double error = state.error;
    for (int i = 0; i < count; ++i)
    {
        const double x = samples[i];
        double v;
        if (kind == 1)
            v = x + (uniform() - 0.5) * lsb;
        else
        {
            // Two statements fix which draw is subtracted.
            const double u1 = uniform();
            const double u2 = uniform();
            v = x + (u1 - u2) * lsb - (kind == 3 ? error : 0.0);
        }
        // At 16 bits the ends are -32768 and 32767 steps. The error is taken from the clamped v,
        // so clipping is not fed back.
        v = juce::jlimit (-1.0, 1.0 - lsb, v);
        const double q = std::round (v * scale) / scale;
        samples[i] = (float)q;
        if (kind == 3)
            error = q - v;
    }
    state.error = error;
}
