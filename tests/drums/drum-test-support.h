#pragma once

#include "drums/drum-rack.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace drumtest
{
// A decaying tone of the given frames, channels and rate.
inline juce::AudioBuffer<float> tone (int frames, int channels = 1, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, amplitude * std::sin ((float)i * 0.05f));
    return b;
}

// A constant level: easy to follow through the envelope.
inline juce::AudioBuffer<float> dc (int frames, int channels = 1, float value = 0.5f)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, frames);
    return b;
}

// A scratch folder of this test alone (made in one step, so parallel test processes never
// share one), removed at the end of the test.
struct TempFolder
{
    rig::TempFolder made;
    juce::File folder = made.get();
};

// Renders n samples of the rack, live and sequenced into separate stereo buffers.
struct Render
{
    juce::AudioBuffer<float> seq{2, 0}, pads{2, 0};
    void run (DrumRack& rack, int n, int block = 512, double rate = 48000.0, double bpm = 120.0)
    {
        seq.setSize (2, n);
        pads.setSize (2, n);
        seq.clear();
        pads.clear();
        juce::AudioBuffer<float> s (2, block), p (2, block);
        for (int done = 0; done < n; done += block)
        {
            const int now = juce::jmin (block, n - done);
            s.clear();
            p.clear();
            rack.renderDrumRack (s, p, now, rate, bpm);
            for (int c = 0; c < 2; ++c)
            {
                seq.copyFrom (c, done, s, c, 0, now);
                pads.copyFrom (c, done, p, c, 0, now);
            }
        }
    }
};
} // namespace drumtest
