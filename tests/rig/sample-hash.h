#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>

namespace rig
{
// A 64-bit FNV-1a hash of the bit patterns of samples: equal exactly when every sample is
// bit for bit the same, so a render pinned by its hash shows that a rewrite kept the sound.
struct SampleHash
{
    uint64_t value = 1469598103934665603ull;

    void addBytes (const void* data, size_t size) noexcept
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (size_t b = 0; b < size; ++b)
            value = (value ^ bytes[b]) * 1099511628211ull;
    }
    void add (float x) noexcept { addBytes (&x, sizeof (x)); }
    void add (double x) noexcept { addBytes (&x, sizeof (x)); }
    void add (const float* samples, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            add (samples[i]);
    }
    void add (const juce::AudioBuffer<float>& buffer) noexcept
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            add (buffer.getReadPointer (c), buffer.getNumSamples());
    }
};

// True when both buffers hold as many channels and samples, every sample bit for bit the same.
inline bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) noexcept
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), (size_t)a.getNumSamples() * sizeof (float)) != 0)
            return false;
    return true;
}
} // namespace rig
