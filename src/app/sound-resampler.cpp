#include "app/shared-audio.h"

#include <climits>
#include <cmath>
#include <numeric>
#include <vector>

namespace
{
constexpr int kernelPointsPerSample = 512;

// The windowed-sinc kernel sampled every 1/512 source sample, from the centre out.
std::vector<float> makeKernelTable (double cutoff, double halfWidth)
{
    const auto size = (size_t)std::ceil (halfWidth * kernelPointsPerSample) + 2;
    std::vector<float> table (size, 0.0f);

    for (size_t i = 0; i < size; ++i)
    {
        const double x = (double)i / kernelPointsPerSample;

        if (x >= halfWidth)
            continue;

        const double px = juce::MathConstants<double>::pi * cutoff * x;
        const double sinc = x < 1.0e-9 ? 1.0 : std::sin (px) / px;
        const double a = (x / halfWidth * 0.5 + 0.5) * juce::MathConstants<double>::twoPi;
        const double window =
            0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2.0 * a) - 0.01168 * std::cos (3.0 * a);
        table[i] = (float)(cutoff * sinc * window);
    }

    return table;
}

float kernelAt (const std::vector<float>& table, double distance) noexcept
{
    const double p = distance * kernelPointsPerSample;
    const auto n = (size_t)p;

    if (n + 1 >= table.size())
        return 0.0f;

    return table[n] + (float)(p - (double)n) * (table[n + 1] - table[n]);
}

// The weights of every output phase for rates that are whole numbers of hertz,
// whose ratio repeats after `up` outputs; none (phases 0) for other rates or when
// the table would be large.
struct PolyphaseTable
{
    long long up = 0, down = 0;
    int phases = 0;
    int stride = 0;             // taps per row: 2 * reach + 1, padded with zero weights to a multiple of 8
    std::vector<float> weights; // row r: the output r / up past its sample
};

PolyphaseTable makePolyphaseTable (const std::vector<float>& table, double sourceRate, double targetRate,
                                   long long reach)
{
    PolyphaseTable result;
    const auto from = (long long)std::llround (sourceRate);
    const auto to = (long long)std::llround (targetRate);

    if ((double)from != sourceRate || (double)to != targetRate)
        return result;

    const auto divisor = std::gcd (from, to);
    const auto up = to / divisor;
    const auto taps = 2 * reach + 1;

    if (up * taps > (1 << 20))
        return result;

    result.up = up;
    result.down = from / divisor;
    result.phases = (int)up;
    result.stride = (int)((taps + 7) / 8 * 8);
    result.weights.assign ((size_t)(up * result.stride), 0.0f);

    for (long long p = 0; p < up; ++p)
    {
        // Row p: the output sits p / up past its source sample h; tap k reads h - reach + k.
        const double fraction = (double)p / (double)up;

        for (long long k = 0; k < taps; ++k)
            result.weights[(size_t)(p * result.stride + k)] =
                kernelAt (table, std::abs (fraction + (double)(reach - k)));
    }

    return result;
}

// The weighted sum of count samples: eight float running sums (two or one vector registers),
// added in double at the end; their rounding stays far below the kernel's own error.
float innerProduct (const float* in, const float* w, int count) noexcept
{
    float sums[8] = {};
    int k = 0;

    for (; k + 8 <= count; k += 8)
        for (int lane = 0; lane < 8; ++lane)
            sums[lane] += in[k + lane] * w[k + lane];

    double rest = 0.0;
    for (; k < count; ++k)
        rest += (double)in[k] * (double)w[k];

    const double low = ((double)sums[0] + (double)sums[4]) + ((double)sums[1] + (double)sums[5]);
    const double high = ((double)sums[2] + (double)sums[6]) + ((double)sums[3] + (double)sums[7]);
    return (float)(rest + (low + high));
}
} // namespace

struct SoundResampler::Kernel
{
    std::vector<float> table;
    PolyphaseTable polyphase;
};

SoundResampler::SoundResampler (juce::int64 sourceFrames, double sourceRateHz, double targetRateHz)
    : inLength (sourceFrames)
{
    if (sourceFrames <= 0 || !(sourceRateHz >= 1000.0) || !(targetRateHz >= 1000.0) ||
        std::abs (sourceRateHz - targetRateHz) < 0.5)
        return;
    ratio = sourceRateHz / targetRateHz;
    outLength = juce::jmax ((long long)1, std::llround ((double)sourceFrames / ratio));

    // Cut-off as a fraction of the source's Nyquist frequency; the kernel reaches
    // 24 zero crossings of the sinc on each side (about 55 taps when up-sampling).
    const double cutoff = 0.92 * juce::jmin (1.0, targetRateHz / sourceRateHz);
    const double halfWidth = 24.0 / cutoff;
    kernel = std::make_shared<Kernel>();
    kernel->table = makeKernelTable (cutoff, halfWidth);
    reach = (long long)std::ceil (halfWidth);
    kernel->polyphase = makePolyphaseTable (kernel->table, sourceRateHz, targetRateHz, reach);
    weights.resize ((size_t)(2 * reach + 1));
}

juce::int64 SoundResampler::centreOf (juce::int64 j) const noexcept
{
    const auto& polyphase = kernel->polyphase;
    if (polyphase.phases > 0)
        return (long long)j * polyphase.down / polyphase.up;
    return (long long)std::floor (ratio * (double)j);
}

juce::Range<juce::int64> SoundResampler::sourceFramesFor (juce::int64 first, juce::int64 end) const noexcept
{
    if (kernel == nullptr || end <= first)
        return {first, first};
    // A whole kernel reads a row of `stride` taps from h - reach; one cut at the ends reads less.
    const auto stride = juce::jmax ((long long)kernel->polyphase.stride, 2 * reach + 1);
    return {juce::jmax ((juce::int64)0, centreOf (first) - reach),
            juce::jmin (inLength, centreOf (end - 1) - reach + stride)};
}

void SoundResampler::process (const float* const* source, juce::int64 sourceStart, int numChannels, float* const* out,
                              juce::int64 first, int count) noexcept
{
    const auto& table = kernel->table;
    const auto& polyphase = kernel->polyphase;

    for (int o = 0; o < count; ++o)
    {
        const auto j = first + o;
        const float* w = nullptr;
        double centre;
        long long h;

        if (polyphase.phases > 0)
        {
            // Whole-number rates: output j sits at j * down / up source samples, and
            // its weights repeat every `up` outputs.
            const auto scaled = (long long)j * polyphase.down;
            centre = (double)scaled / (double)polyphase.up;
            h = scaled / polyphase.up;

            if (h - reach >= 0 && h - reach + polyphase.stride <= (long long)inLength)
                w = polyphase.weights.data() + (size_t)(scaled % polyphase.up) * (size_t)polyphase.stride;
        }
        else
        {
            centre = ratio * (double)j;
            h = (long long)std::floor (centre);
        }

        auto firstTap = h - reach;
        int taps = polyphase.stride;

        // Near the ends the kernel is cut to the samples that exist.
        if (w == nullptr)
        {
            firstTap = juce::jmax (h - reach, (long long)0);
            const auto last = juce::jmin (h + reach, (long long)inLength - 1);
            taps = (int)(last - firstTap + 1);

            // The weights depend only on the position, so every channel shares them.
            for (int k = 0; k < taps; ++k)
                weights[(size_t)k] = kernelAt (table, std::abs (centre - (double)(firstTap + k)));
            w = weights.data();
        }

        for (int c = 0; c < numChannels; ++c)
            out[c][o] = innerProduct (source[c] + (firstTap - sourceStart), w, taps);
    }
}

juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate)
{
    const int inLength = source.getNumSamples();
    const int numChannels = source.getNumChannels();

    if (inLength <= 0 || numChannels <= 0 || !(sourceRate >= 1000.0) || !(targetRate >= 1000.0) ||
        std::abs (sourceRate - targetRate) < 0.5)
        return source;

    SoundResampler resampler (inLength, sourceRate, targetRate);

    // A length the buffer cannot hold gives no sound rather than a wrapped size.
    if (resampler.getOutputFrames() > (juce::int64)INT_MAX)
        return {};

    juce::AudioBuffer<float> result (numChannels, (int)resampler.getOutputFrames());
    resampler.process (source.getArrayOfReadPointers(), 0, numChannels, result.getArrayOfWritePointers(), 0,
                       result.getNumSamples());
    return result;
}

SharedAudioBuffer resampleShared (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate)
{
    if (source.getNumSamples() <= 0 || source.getNumChannels() <= 0 || !(sourceRate >= 1000.0) ||
        !(targetRate >= 1000.0))
        return {};

    if (std::abs (sourceRate - targetRate) < 1.0)
        return makeSharedBufferFrom (juce::AudioBuffer<float> (source));

    auto result = resampleBuffer (source, sourceRate, targetRate);

    if (result.getNumSamples() <= 0)
        return {};

    return makeSharedBufferFrom (std::move (result));
}

float interpolateCubic (const float* table, int length, double position) noexcept
{
    if (table == nullptr || length < 1)
        return 0.0f;

    // Past either end every point clamps to the edge, so a bounded position gives the
    // same value and keeps the index conversion defined (NaN reads the first entry).
    if (!(position >= -2.0))
        position = -2.0;
    else if (position > (double)length + 2.0)
        position = (double)length + 2.0;

    const int i = (int)std::floor (position);
    return cubicAt (table, length, i, (float)(position - (double)i));
}
