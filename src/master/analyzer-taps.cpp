/*
 * Keeps the latest mono samples of each sound source in a ring that the audio thread fills and the
 * message thread reads without a lock. write stores the samples first and then publishes the new
 * count with release order; read and writeCount load it with acquire order, so the samples it
 * covers are visible to them. The count runs on and its low bits give the ring position, which
 * needs ringSize to be a power of two.
 */
#include "master/analyzer-taps.h"

#include "fx/vector-math.h"

#include <algorithm>
#include <cstdint>

juce::StringArray analyzerSourceNames()
{
    return {"Clip", "Synth", "Sampler", "Sequencer", "Piano roll", "Drums", "Looper", "Vocoder", "Mic", "Output"};
}

void AnalyzerTaps::write (int source, const juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    // A block that fails a check is dropped whole and the count stays as it was.
    if (buffer.getNumChannels() < 1 || n <= 0 || source < 0 || source >= sources || start < 0 ||
        start + n > buffer.getNumSamples())
        return;
    auto& ring = rings[source];
    // Relaxed order is enough here, because only the writing thread changes this count.
    const uint32_t base = ring.count.load (std::memory_order_relaxed);
    const float* l = buffer.getReadPointer (0, start);
    const float* r = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1, start) : nullptr;
    // Infinity and NaN are written as silence.
    const auto finite = [] (float v) noexcept
    { return ((std::uint32_t)vecmath::floatBits (v) & 0x7f800000u) == 0x7f800000u ? 0.0f : v; };
    // In runs that do not wrap, so that each is one vector loop.
    for (int done = 0; done < n;)
    {
        const int at = (int)((base + (uint32_t)done) & (ringSize - 1));
        // With base at 16380 and n at 10, the first run writes 4 samples at the end and the second
        // writes 6 from index 0.
        const int run = std::min (n - done, ringSize - at);
        float* __restrict dest = ring.samples + at;
        const float* left = l + done;
        if (r != nullptr)
        {
            const float* right = r + done;
            for (int i = 0; i < run; ++i)
                dest[i] = finite ((left[i] + right[i]) * 0.5f);
        }
        else
        {
            for (int i = 0; i < run; ++i)
                dest[i] = finite (left[i]);
        }
        done += run;
    }
    ring.count.store (base + (uint32_t)n, std::memory_order_release);
}

uint32_t AnalyzerTaps::writeCount (AnalyzerSource source) const noexcept
{
    return source >= 0 && source < sources ? rings[source].count.load (std::memory_order_acquire) : 0u;
}

int AnalyzerTaps::read (AnalyzerSource source, float* dest, int wanted) const noexcept
{
    if (source < 0 || source >= sources || dest == nullptr || wanted <= 0)
        return 0;
    const auto& ring = rings[source];
    const uint32_t count = ring.count.load (std::memory_order_acquire);
    const uint32_t n = std::min ({(uint32_t)wanted, (uint32_t)ringSize, count});
    // The unsigned subtraction stays right when the count wraps, because 2^32 is a multiple of the
    // ring size.
    for (uint32_t i = 0; i < n; ++i)
        dest[i] = ring.samples[(count - n + i) & (ringSize - 1)];
    return (int)n;
}
