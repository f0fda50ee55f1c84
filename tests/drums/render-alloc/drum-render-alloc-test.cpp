#include "drums/drum-rack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

// Counts allocations and frees made by the thread flagged as the audio thread. This file is its
// own test program, so its operator new replaces no other test's.
namespace
{
thread_local bool onAudioThread = false;
std::atomic<long> audioAllocations{0}, audioFrees{0};
} // namespace

void* operator new (std::size_t size)
{
    if (onAudioThread)
        audioAllocations.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete (void* p) noexcept
{
    if (onAudioThread && p != nullptr)
        audioFrees.fetch_add (1);
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    if (onAudioThread && p != nullptr)
        audioFrees.fetch_add (1);
    std::free (p);
}

namespace
{
juce::AudioBuffer<float> noise (int frames, int channels)
{
    juce::AudioBuffer<float> b (channels, frames);
    juce::Random r (7);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, r.nextFloat() - 0.5f);
    return b;
}
} // namespace

TEST (DrumRenderAlloc, PlayingAllVoicesAllocatesAndFreesNothing)
{
    juce::ScopedJuceInitialiser_GUI juce;
    DrumRack rack;
    for (int p = 0; p < 16; ++p)
    {
        rack.setPadSample (p, noise (4800 + p * 100, 1 + p % 2), p % 3 == 0 ? 44100.0 : 48000.0, {}, {});
        auto s = rack.getPadSound (p);
        s.attack = 0.001f;
        s.decay = 0.01f;
        s.sustain = 0.5f;
        s.release = 0.02f;
        s.low = 0.3f;
        s.high = 0.4f;
        s.pan = 0.2f;
        rack.setPadSound (p, s);
        for (int st = 0; st < 16; st += 2)
            rack.setStep (p, 0, st, true, st % 4);
    }
    rack.setPlaying (true);
    juce::AudioBuffer<float> seq (2, 512), pads (2, 512);
    // A first block outside the count settles lazily made state.
    rack.renderDrumRack (seq, pads, 512, 48000.0, 120.0);

    onAudioThread = true;
    for (int block = 0; block < 400; ++block)
    {
        seq.clear();
        pads.clear();
        if (block % 7 == 0)
            rack.triggerPad (block % 16, 0.8f); // restarts hand the old sound to the tail voice
        if (block == 100)
        {
            onAudioThread = false;
            // The message thread replaces a sample that is playing.
            rack.setPadSample (3, noise (3000, 2), 48000.0, {}, {});
            onAudioThread = true;
        }
        rack.renderDrumRack (seq, pads, 512, 48000.0, 120.0);
    }
    onAudioThread = false;
    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_EQ (audioFrees.load(), 0);
    EXPECT_GT (seq.getMagnitude (0, 512) + pads.getMagnitude (0, 512), 0.0f);
}
